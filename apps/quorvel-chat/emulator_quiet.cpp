// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "emulator_quiet.h"

#include <tim_emulator.h>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kPollInterval {10};

} // namespace

EmulatorQuiet::EmulatorQuiet(QObject *parent)
    : QObject(parent)
{ }

EmulatorQuiet::~EmulatorQuiet()
{
    // Seen between rounds; it does not interrupt waitIdle() itself.
    m_stop = true;
    if (m_waiter.joinable())
        m_waiter.join();
}

void EmulatorQuiet::start()
{
    if (m_waiter.joinable())
        return;
    m_waiter = std::thread([this] {
        while (!m_stop) {
            // An answer being delivered can start a download, and the shared
            // service hands over what it holds on threads of its own, so
            // the three are checked in turn until all hold.
            timemu::waitIdle();
            if (pendingDownloads().isEmpty() && timemu::undeliveredMessages() == 0) {
                QMetaObject::invokeMethod(this, &EmulatorQuiet::quiet, Qt::QueuedConnection);
                return;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    });
}

QStringList EmulatorQuiet::pendingDownloads()
{
    QStringList names;
    for (const timemu::PendingRequest &request : timemu::pendingRequests()) {
        if (request.operation == "GetFileFromFileElem")
            names.append(QString::fromStdString(request.target));
    }
    return names;
}
