// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Captures what the process writes to standard output (or to another stream,
// such as stderr) while it lives, through a pipe read on a thread of its own.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <thread>

class StdoutCapture
{
public:
    explicit StdoutCapture(std::FILE *stream = stdout);
    ~StdoutCapture();
    Q_DISABLE_COPY(StdoutCapture)

    // Stops capturing and returns everything written since the start.
    QByteArray finish();

private:
    std::FILE *m_stream;
    int m_streamFd = -1;
    int m_savedStdout = -1;
    int m_readEnd = -1;
    QByteArray m_data;
    std::thread m_reader;
    bool m_finished = false;
};
