// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A local file opened for reading only when it is a regular file, so that a
// FIFO, a device or a directory is never read and cannot block the caller.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace quorvel {

class RegularFile
{
public:
    explicit RegularFile(const QByteArray &path);
    ~RegularFile();
    Q_DISABLE_COPY(RegularFile)

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }

private:
    void close();

    int m_descriptor = -1;
};

} // namespace quorvel
