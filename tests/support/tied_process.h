// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A QProcess whose child ends with the test process, also when ctest kills a
// test that ran out of time: no redis-server or peer is left behind.
#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

class TiedProcess : public QProcess
{
public:
    TiedProcess()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        setChildProcessModifier([] { tieToParent(); });
#endif
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override
    {
        tieToParent();
    }
#endif

private:
    static void tieToParent()
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    }
};
