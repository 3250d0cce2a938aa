// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sends of the large file on the emulator, whose requests complete when the
// sends are over: what the library's own count of a file costs.
#pragma once

#include "large_file.h"

#include <QString>

namespace bench {

class FileSends
{
public:
    explicit FileSends(const LargeFile &file);
    ~FileSends();
    FileSends(const FileSends &) = delete;
    FileSends &operator=(const FileSends &) = delete;

    void send();

private:
    const QString m_peer = QStringLiteral("peer-0001");
    const QString m_path;
};

} // namespace bench
