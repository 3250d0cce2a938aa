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

    // The whole lines printed so far, in order. Whatever a thread has
    // printed before the call is among them.
    QStringList takeLines();
    // Gives standard output back, and returns what is left, a last line
    // without its newline included.
    QStringList finish();

Q_SIGNALS:
    // Whole lines wait to be taken; emitted on this object's thread.
    void linesReady();

private:
    void readAvailable(); // lock held
    QStringList takeWholeLines(); // lock held
    void readUntilClosed();

    int m_originalFd = -1;
    int m_readFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::mutex m_mutex;
    QByteArray m_pending;
    std::thread m_reader;
};
