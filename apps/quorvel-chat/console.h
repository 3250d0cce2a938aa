// The chat's terminal or pipe: commands come from standard input line by
// line, results go to standard output one line each. On a terminal a prompt
// shows when the chat is ready for the next command.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTextStream>

class Console : public QObject
{
    Q_OBJECT

public:
    explicit Console(QObject *parent = nullptr);

    void printLine(const QString &line);
    void showPrompt();

Q_SIGNALS:
    void lineRead(const QString &line);
    void inputEnded();

private:
    void readInput();
    void emitLine(QByteArray bytes);

    QSocketNotifier m_input;
    QByteArray m_partialLine;
    QTextStream m_output;
    bool m_interactive = false;
    bool m_promptShown = false;
};
