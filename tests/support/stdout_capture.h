// Captures what the process writes to standard output while it lives,
// through a pipe read on a thread of its own.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <thread>

class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    Q_DISABLE_COPY(StdoutCapture)

    // Stops capturing and returns everything written since the start.
    QByteArray finish();

private:
    int m_savedStdout = -1;
    int m_readEnd = -1;
    QByteArray m_data;
    std::thread m_reader;
    bool m_finished = false;
};
