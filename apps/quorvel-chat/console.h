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
    // Line editing when standard input and output are both a terminal,
    // plain lines otherwise. Standard output lines go to outputFd.
    static std::unique_ptr<Console> create(int outputFd);
    ~Console() override;

    void printLine(const QString &line);
    void printLines(const QStringList &lines);
    // A line on standard error: the library's debug lines.
    void printError(const QString &line);

    // Takes no more input; a prompt no longer shows.
    virtual void stopInput() = 0;

Q_SIGNALS:
    void lineRead(const QString &line);
    // After the last line: the end of input, or Ctrl-D on a terminal.
    void inputEnded();

protected:
    explicit Console(int outputFd);

    int outputFd() const { return m_outputFd; }

    // Writes the bytes, whole lines, to the file descriptor.
    virtual void write(int fd, const QByteArray &lines);
    static void writeAll(int fd, const QByteArray &bytes);

private:
    int m_outputFd;
};
