// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "file_sends.h"

#include "bench_support.h"
#include <quorvel/quorvel.h>

namespace bench {

// The emulator is prepared before the first send(), and the destructor completes the requests as
// succeeded, so that a loop over send() holds no completions.
FileSends::FileSends(const LargeFile &file)
    : m_path(QString::fromStdString(file.path()))
{
    prepareEmulator();
}

FileSends::~FileSends()
{
    timemu::completeAll(timemu::Outcome::succeeded());
}

void FileSends::send()
{
    Quorvel::getInstance()->sendC2CFile(m_peer, m_path);
}

} // namespace bench
