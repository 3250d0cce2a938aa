// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Commands from a pipe or a file, one a line, and no prompt.
#pragma once

#include "console.h"

#include <QByteArray>
#include <QSocketNotifier>

class PipedInput : public Console
{
    Q_OBJECT

public:
    PipedInput(int outputFd, int errorFd);

    void stopInput() override;

private:
    void readInput();
    void emitLine(QByteArray bytes);

    QSocketNotifier m_input;
    QByteArray m_partialLine;
};
