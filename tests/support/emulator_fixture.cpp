// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "emulator_fixture.h"

#include <future>
#include <memory>
#include <thread>

namespace fixture {

// Drives the emulator through `timemu` and turns what it journals into Qt types that tests can
// compare. A test calls resetManual() first, so that no lines or settings of an earlier case
// remain, and then compares journal() or journalOf() with lists such as initJournal(). The
// emulator holds all the state; these functions keep none.
void resetManual()
{
    timemu::reset();
    timemu::setRequestMode(timemu::RequestMode::Manual);
}

bool waitIdle(std::chrono::milliseconds bound)
{
    // A thread of its own, left behind if it never returns.
    auto done = std::make_shared<std::promise<bool>>();
    // Taken from a promise, the future does not join the thread when it is destroyed, as one from
    // std::async would. The lambda's share keeps the promise alive after a timeout.
    std::future<bool> idle = done->get_future();
    std::thread([done] { done->set_value(timemu::waitIdle()); }).detach();
    // get() runs only once the result is ready, so it cannot block past the bound.
    return idle.wait_for(bound) == std::future_status::ready && idle.get();
}

QStringList initJournal()
{
    return {
        "TIMSetMessageCallBack @MessageObserver",
        "TIMSetConnCallBack @ConnectionObserver",
        "TIMSetKickOfflineCallBack @KickOfflineObserver",
        "TIMDisableStorage",
        "TIMInit",
        "TIMDisableRecentContact",
        "TIMDisableRecentContactNotify",
    };
}

QJsonObject resultObject(bool success, const QString &kind, int code)
{
    return QJsonObject {{"Success", success}, {"RequstType", kind}, {"ErrorCode", code}};
}

QStringList journal()
{
    QStringList lines;
    for (const std::string &line : timemu::journal())
        lines.append(QString::fromStdString(line));
    return lines;
}

QStringList journalOf(const QStringList &operations)
{
    QStringList lines;
    for (const QString &line : journal()) {
        // Compares the whole first word, so "TIMInit" does not also pick a line whose operation
        // merely begins with it.
        const QString operation = line.section(QLatin1Char(' '), 0, 0);
        if (operations.contains(operation))
            lines.append(line);
    }
    return lines;
}

} // namespace fixture
