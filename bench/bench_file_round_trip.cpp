// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A file's round trip through the service: sendC2CFile of a 1 GiB file in
// the page cache to "echo", echo's answer and its download into sigRecFile.
// The call's time, and that of its SendMsg alone, is set against the same
// call in manual mode, which is the library's count alone
// (BM_FileCountSend); the memory is what the process takes above its start
// for the whole trip, and what it keeps after it.
#include "figures.h"
#include "large_file.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>

#include <tim.h>
#include <tim_emulator.h>

#include <QObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

using bench::kLargeFileSize;

// A session on the emulator's service in which files go to echo and come
// back whole.
class RoundTrip
{
public:
    explicit RoundTrip(const bench::LargeFile &file)
        : m_path(QString::fromStdString(file.path()))
    {
        timemu::reset();
        timemu::setJournalEnabled(false);
        Quorvel *facade = Quorvel::getInstance();
        facade->initIM();
        m_received = QObject::connect(facade, &Quorvel::sigRecFile,
            [this](const QString &, const char *, uint32_t length) { m_length = length; });
        facade->login(1400, QStringLiteral("bench"), 0, QStringLiteral("signature"));
        timemu::waitIdle();
    }
    ~RoundTrip()
    {
        QObject::disconnect(m_received);
        timemu::reset();
    }

    void send() { Quorvel::getInstance()->sendC2CFile(QStringLiteral("echo"), m_path); }
    const QString &path() const { return m_path; }
    // Waits for the answer, echo's message and its download; true when the
    // download brought the whole file.
    bool finish()
    {
        timemu::waitIdle();
        return m_length.exchange(0) == kLargeFileSize;
    }

private:
    const QString m_path;
    QMetaObject::Connection m_received;
    std::atomic<uint32_t> m_length {0};
};

void BM_FileRoundTripSend(benchmark::State &state)
{
    const bench::LargeFile *file = bench::readyFile(state);
    if (!file)
        return;
    RoundTrip trip(*file);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        trip.send();
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(taken.count());
        if (!trip.finish()) {
            state.SkipWithError("the file did not come back whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeFileSize));
}
BENCHMARK(BM_FileRoundTripSend)->Unit(benchmark::kMillisecond)->UseManualTime();

// The SendMsg of the same send, made through the SDK, and timed alone.
void BM_FileRoundTripSendMsg(benchmark::State &state)
{
    const bench::LargeFile *file = bench::readyFile(state);
    if (!file)
        return;
    RoundTrip trip(*file);
    static const CompletionCallbacks ignored {[](void *) {}, [](int32_t, const char *, void *) {}, nullptr};
    const QByteArray path = trip.path().toUtf8();
    for (auto _ : state) {
        TIMConversationHandle conversation = CreateConversation();
        TIMGetConversation(conversation, kCnvC2C, "echo");
        TIMMessageHandle message = CreateTIMMessage();
        TIMElemHandle element = CreateFileElemHandle();
        SetFileElemFilePath(element, path.constData(), uint32_t(path.size()));
        SetFileElemFileName(element, path.constData(), uint32_t(path.size()));
        AddElem(message, element);
        const auto start = std::chrono::steady_clock::now();
        SendMsg(conversation, message, &ignored);
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(taken.count());
        DestroyConversation(conversation);
        DestroyTIMMessage(message);
        DestroyElem(element);
        if (!trip.finish()) {
            state.SkipWithError("the file did not come back whole");
            break;
        }
    }
}
// A fixed count: each call takes microseconds, but its round trip a read of
// the whole file.
BENCHMARK(BM_FileRoundTripSendMsg)->Unit(benchmark::kMicrosecond)->Iterations(8)->UseManualTime();

void BM_FileRoundTripMemory(benchmark::State &state)
{
    const bench::LargeFile *file = bench::readyFile(state);
    if (!file)
        return;
    RoundTrip trip(*file);
    long long peak = 0;
    long long kept = 0;
    for (auto _ : state) {
        if (!bench::resetPeakMemory()) {
            state.SkipWithError("cannot reset the peak of resident memory (/proc/self/clear_refs)");
            break;
        }
        const long long before = bench::statusBytes("VmRSS");
        trip.send();
        if (!trip.finish()) {
            state.SkipWithError("the file did not come back whole");
            break;
        }
        peak = std::max(peak, bench::statusBytes("VmHWM") - before);
        kept = std::max(kept, bench::statusBytes("VmRSS") - before);
    }
    state.counters["peak_added_bytes"] = static_cast<double>(peak);
    state.counters["kept_bytes"] = static_cast<double>(kept);
}
BENCHMARK(BM_FileRoundTripMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr double kMiB = 1024.0 * 1024.0;

const int g_figures = [] {
    bench::addTimeRatio(22, "File round trip: SendMsg of a send to echo vs the library's count alone, 1 GiB",
        "BM_FileRoundTripSendMsg", "BM_FileCountSend", 1.5);
    bench::addTimeRatio(23, "  the whole sendC2CFile (count and SendMsg) vs the count alone",
        "BM_FileRoundTripSend", "BM_FileCountSend", 1.5);
    bench::addTarget(
        24, "File round trip: peak memory above the start, 1 GiB", bench::Unit::MiB,
        [](const bench::Results &r) { return r.counter("BM_FileRoundTripMemory", "peak_added_bytes"); },
        bench::Goal::AtMost, static_cast<double>(kLargeFileSize) + 64 * kMiB);
    return bench::addTarget(
        25, "File round trip: memory kept after it", bench::Unit::MiB,
        [](const bench::Results &r) { return r.counter("BM_FileRoundTripMemory", "kept_bytes"); },
        bench::Goal::AtMost, 64 * kMiB);
}();

} // namespace
