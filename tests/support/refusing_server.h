// A loopback server that speaks just enough of Redis's protocol to answer
// every command with one error reply, as Redis does while it loads its data
// ("LOADING ..."): a state that a real server holds too briefly to test.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

class RefusingServer
{
public:
    // error: the reply's text, without the leading '-' and the line end.
    explicit RefusingServer(QByteArray error);
    ~RefusingServer();
    RefusingServer(const RefusingServer &) = delete;
    RefusingServer &operator=(const RefusingServer &) = delete;

    // Listens on a free loopback port. False, with *error, when it cannot.
    bool start(QString *error);
    int port() const { return m_port; }

private:
    void run();

    const QByteArray m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};
