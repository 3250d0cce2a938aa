// The process's standard output, taken over for as long as this object
// lives. The library prints its trace of received messages there from the
// SDK's threads; read back through a pipe, those lines reach the chat's one
// writer whole, in their place among the chat's own lines, and never over
// the prompt.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <mutex>
#include <thread>

class CapturedStdout : public QObject
{
    Q_OBJECT

public:
    // Without a pipe, standard output stays as it is.
    explicit CapturedStdout(QObject *parent = nullptr);
    ~CapturedStdout() override;

    // Where the chat writes its own lines: the standard output the process
    // was started with.
    int outputFd() const;

    // Emits the whole lines printed so far. Whatever the calling thread has
    // printed before is among them, so a thread that calls it before it
    // hands an event on has the event come after its own lines.
    void flush();
    // Gives standard output back, and emits what is left, a last line
    // without its newline included.
    void finish();

Q_SIGNALS:
    // Emitted on the thread that reads, in the order the lines were
    // printed: connect it queued.
    void linesCaptured(const QStringList &lines);

private:
    void readAvailable(); // lock held
    void readUntilClosed();

    int m_originalFd = -1;
    int m_readFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::mutex m_mutex;
    QByteArray m_pending;
    std::thread m_reader;
};
