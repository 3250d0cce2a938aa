// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The chat's terminal or pipe: commands come from standard input line by
// line, and every line the chat shows goes out through here, whole, with
// its control characters escaped. On a terminal the input line is edited
// with history, and lines that arrive meanwhile appear above the prompt.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class Console : public QObject
{
    Q_OBJECT

public:
    // Whether standard input and outputFd are both a terminal.
    static bool isTerminal(int outputFd);
    // Line editing on a terminal, plain lines otherwise. Standard output's
    // lines go to outputFd, standard error's to errorFd.
    static std::unique_ptr<Console> create(int outputFd, int errorFd);
    ~Console() override;

    void printLine(const QString &line);
    void printLines(const QStringList &lines);
    // Lines on standard error: the library's debug lines, the emulator's
    // notices.
    void printError(const QString &line);
    void printErrors(const QStringList &lines);

    // Takes no more input; a prompt no longer shows.
    virtual void stopInput() = 0;

Q_SIGNALS:
    void lineRead(const QString &line);
    // After the last line: the end of input, or Ctrl-D on a terminal.
    void inputEnded();

protected:
    Console(int outputFd, int errorFd);

    int outputFd() const { return m_outputFd; }
    int errorFd() const { return m_errorFd; }

    // Writes the bytes, whole lines, to the file descriptor.
    virtual void write(int fd, const QByteArray &lines);
    static void writeAll(int fd, const QByteArray &bytes);

private:
    static QByteArray visibleLines(const QStringList &lines);

    int m_outputFd;
    int m_errorFd;
};
