// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Send overhead: sendC2CMsg against the same SDK calls and conversions
// written inline, in alternating rounds. Each batch's requests are completed
// afterwards in bulk, outside the time measured.
#include "bench_support.h"
#include "figures.h"
#include "paired_rounds.h"
#include "request_kinds.h"
#include "result_reporting.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <chrono>

namespace {

constexpr int kBatchSize = 1000;
constexpr int kRounds = 200;

const QString &peer()
{
    // Built on the first call and then shared, so the sends that follow do not pay for making the
    // string.
    static const QString id = QStringLiteral("peer-0001");
    return id;
}

const QString &text()
{
    static const QString hundredCharacters = QString(100, QLatin1Char('x'));
    return hundredCharacters;
}

// What a text send has to do, written inline.
void sendInline(const QString &peerId, const QString &message)
{
    // Kept in a named variable because constData points into it and must stay valid through the
    // call below.
    const QByteArray target = peerId.toUtf8();
    TIMConversationHandle conversation = CreateConversation();
    TIMGetConversation(conversation, kCnvC2C, target.constData());
    TIMMessageHandle timMessage = CreateTIMMessage();
    TIMElemHandle element = CreateMsgTextElem();
    const QByteArray bytes = message.toUtf8();
    SetContent(element, bytes.constData());
    AddElem(timMessage, element);
    // The request is still pending when the handles are destroyed below. It completes only when
    // runSends calls completeAll.
    SendMsg(conversation, timMessage, &quorvel::genericCompletion<quorvel::kKindC2C>);
    DestroyConversation(conversation);
    DestroyTIMMessage(timMessage);
    DestroyElem(element);
}

// A template, so the lambda is called directly and can be inlined, with no function pointer adding
// to the cost of a send.
template <typename Send>
void runSends(benchmark::State &state, Send send)
{
    bench::prepareEmulator();
    for (auto _ : state) {
        for (int i = 0; i < kBatchSize; ++i)
            send();
        // Completing here keeps the callbacks out of the measured time and stops pending requests
        // from piling up beyond one batch.
        state.PauseTiming();
        timemu::completeAll(timemu::Outcome::succeeded());
        state.ResumeTiming();
    }
    // The reported time is for a whole batch: 2 ms per iteration means 2 us per send.
    state.SetItemsProcessed(state.iterations() * kBatchSize);
}

// One batch of sends, timed; its requests are completed after the time.
template <typename Send>
double timedBatch(Send send)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatchSize; ++i)
        send();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timemu::completeAll(timemu::Outcome::succeeded());
    return seconds;
}

void BM_SendPaired(benchmark::State &state)
{
    bench::prepareEmulator();
    Quorvel *facade = Quorvel::getInstance();
    bench::runPaired(
        state, kRounds, [facade] { return timedBatch([facade] { facade->sendC2CMsg(peer(), text()); }); },
        [] { return timedBatch([] { sendInline(peer(), text()); }); });
}
BENCHMARK(BM_SendPaired)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SendC2CMsg(benchmark::State &state)
{
    // Fetched once, before the loop, so the lookup is not part of the measured sends.
    Quorvel *facade = Quorvel::getInstance();
    runSends(state, [facade] { facade->sendC2CMsg(peer(), text()); });
}
BENCHMARK(BM_SendC2CMsg)->Unit(benchmark::kMillisecond);

const int g_figures = [] {
    bench::addPairedRatio(30, "Send overhead: sendC2CMsg vs inline SDK calls", "BM_SendPaired", 1.2);
    return bench::addQuantity(31, "  sendC2CMsg, sends/s", bench::Unit::PerSecond,
        [](const bench::Results &r) { return r.counter("BM_SendC2CMsg", "items_per_second"); });
}();

} // namespace
