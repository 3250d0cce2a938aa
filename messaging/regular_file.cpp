// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

RegularFile::RegularFile(const QByteArray &path)
{
    // A path holding a NUL names no file; opening the part before it would
    // read another file than the one sent.
    if (path.contains('\0'))
        return;
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    m_descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_descriptor < 0)
        return;
    struct stat status;
    if (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        close();
}

RegularFile::~RegularFile()
{
    close();
}

void RegularFile::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace quorvel
