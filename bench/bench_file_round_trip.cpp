// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A file's round trip through the service: sendC2CFile of a 1 GiB file in
// the page cache to "echo", echo's answer and its download into sigRecFile.
// The call's time, and that of its SendMsg alone, is set against the same
// call in manual mode, which is the library's count alone, in alternating
// rounds; the memory is what the process takes above its start
// for the whole trip, and what it keeps after it.
#include "figures.h"
#include "file_sends.h"
#include "large_file.h"
#include "paired_rounds.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>

#include <tim.h>
#include <tim_emulator.h>

#include <QObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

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

// One send to echo and its round trip: the seconds of what timed() took of
// it, or a negative number when the file did not come back whole.
double roundTripTaking(const bench::LargeFile &file, const std::function<double(RoundTrip &)> &timed)
{
    RoundTrip trip(file);
    const double taken = timed(trip);
    return trip.finish() ? taken : -1;
}

// The SendMsg of the same send, made through the SDK, and timed alone.
double sendMsgAlone(RoundTrip &trip)
{
    static const CompletionCallbacks ignored {[](void *) {}, [](int32_t, const char *, void *) {}, nullptr};
    const QByteArray path = trip.path().toUtf8();
    TIMConversationHandle conversation = CreateConversation();
    TIMGetConversation(conversation, kCnvC2C, "echo");
    TIMMessageHandle message = CreateTIMMessage();
    TIMElemHandle element = CreateFileElemHandle();
    SetFileElemFilePath(element, path.constData(), uint32_t(path.size()));
    SetFileElemFileName(element, path.constData(), uint32_t(path.size()));
    AddElem(message, element);
    const double taken = bench::timed([&] { SendMsg(conversation, message, &ignored); });
    DestroyConversation(conversation);
    DestroyTIMMessage(message);
    DestroyElem(element);
    return taken;
}

// Each against the library's count of the file alone, in alternating rounds;
// a round trip of 1 GiB takes a second, so few rounds.
void pairedWithTheCount(benchmark::State &state, const std::function<double(RoundTrip &)> &timed)
{
    const bench::LargeFile *file = bench::readyFile(state);
    if (!file)
        return;
    bool whole = true;
    bench::runPaired(
        state, 7,
        [&] {
            const double taken = roundTripTaking(*file, timed);
            whole = whole && taken >= 0;
            return std::max(taken, 0.0);
        },
        [file] {
            bench::FileSends sends(*file);
            return bench::timed([&sends] { sends.send(); });
        });
    if (!whole)
        state.SkipWithError("the file did not come back whole");
}

void BM_FileRoundTripSendMsgPaired(benchmark::State &state)
{
    pairedWithTheCount(state, sendMsgAlone);
}
BENCHMARK(BM_FileRoundTripSendMsgPaired)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileRoundTripSendPaired(benchmark::State &state)
{
    pairedWithTheCount(state, [](RoundTrip &trip) { return bench::timed([&trip] { trip.send(); }); });
}
BENCHMARK(BM_FileRoundTripSendPaired)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    bench::addPairedRatio(22,
        "File round trip: SendMsg of a send to echo vs the library's count alone, 1 GiB",
        "BM_FileRoundTripSendMsgPaired", 1.5);
    bench::addPairedRatio(23, "  the whole sendC2CFile (count and SendMsg) vs the count alone",
        "BM_FileRoundTripSendPaired", 1.5);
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
