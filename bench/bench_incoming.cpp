// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Incoming dispatch: batches of 1,000 text messages of 100 bytes through
// onNewMessages to a directly connected receiver, against the minimal loop
// written inline that makes the same SDK reads, UTF-8 decodes, emissions and
// standard-output lines, in alternating rounds. Both run as the registered
// message observer, with the debug category off and standard output on
// /dev/null (bench_main.cpp).
#include "bench_support.h"
#include "figures.h"
#include "incoming_dispatch.h"
#include "logging.h"
#include "paired_rounds.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Delivers one prepared batch through whichever observer is registered and counts the emissions
// that reach a lambda on the shared facade object. The paired run swaps two observers over the
// same batch and receiver to get a ratio, while the plain run times the library's observer alone
// for an absolute rate. Both compare the count with batch size times deliveries, so a lost or
// doubled message fails the run instead of flattering it. The figures at the end find these runs
// by name.
constexpr int kBatchSize = 1000;
constexpr std::size_t kTextBytes = 100;
constexpr int kRounds = 100;

// Senders repeat every 100 messages while texts stay distinct: i = 250 gives "peer-0050" and
// "message 250 ", 12 characters that resize pads with 88 x's to 100 bytes.
std::vector<timemu::Message> textBatch()
{
    std::vector<timemu::Message> batch;
    batch.reserve(kBatchSize);
    for (int i = 0; i < kBatchSize; ++i) {
        char peer[16];
        std::snprintf(peer, sizeof peer, "peer-%04d", i % 100);
        std::string text = "message " + std::to_string(i) + ' ';
        text.resize(kTextBytes, 'x');
        batch.push_back({peer, kCnvC2C, {{kElemText, text, {}}}});
    }
    return batch;
}

// The minimal loop: what the dispatch of a text element needs, and no more.
void inlineLoop(TIMMessageHandle *messages, uint32_t count, void *)
{
    static int32_t number = 0;
    char content[8000];
    char peer[100];
    for (uint32_t i = 0; i < count; ++i) {
        std::printf("new message %d\n", number++);
        TIMConversationHandle conversation = CreateConversation();
        GetConversationFromMsg(conversation, messages[i]);
        // The count is read again on each pass, so a message with one element costs two
        // GetElemCount calls.
        for (int32_t e = 0; e < GetElemCount(messages[i]); ++e) {
            TIMElemHandle element = GetElem(messages[i], e);
            const int32_t type = GetElemType(element);
            std::printf("type = <%d>\n", type);
            if (type != kElemText)
                continue;
            // Passed by address, so it is set to the capacity of the buffer in use before each
            // call; peer holds far less than content.
            uint32_t length = sizeof content;
            GetContent(element, content, &length);
            // qstrnlen stops at the first NUL or at the end of the buffer, so the decode never
            // reads past content.
            const QString text
                = QString::fromUtf8(content, static_cast<int>(qstrnlen(content, sizeof content)));
            length = sizeof peer;
            GetConversationPeer(conversation, peer, &length);
            const QString peerId = QString::fromUtf8(peer, static_cast<int>(qstrnlen(peer, sizeof peer)));
            Q_EMIT Quorvel::getInstance()->sigRecMsg(peerId, text);
            // With the category off, the macro skips the whole stream expression, text.size()
            // included.
            qCDebug(lcQuorvel) << "new message____kElemText:::" << text.size();
        }
        DestroyConversation(conversation);
    }
}

void runBatches(benchmark::State &state, TIMNewMessagesFunction observerFunction)
{
    bench::prepareEmulator();
    MessageObserver observer {observerFunction, nullptr};
    TIMSetMessageCallBack(&observer);
    int64_t received = 0;
    QObject receiver;
    // receiver is declared after received and so is destroyed first, which drops the connection
    // before the counter it writes to goes away.
    QObject::connect(
        Quorvel::getInstance(), &Quorvel::sigRecMsg, &receiver,
        [&received](const QString &, const QString &) { ++received; }, Qt::DirectConnection);
    const std::vector<timemu::Message> batch = textBatch();

    for (auto _ : state)
        timemu::deliverMessages(batch);

    std::fflush(stdout);
    if (received != state.iterations() * kBatchSize)
        state.SkipWithError("a message was not received");
    state.SetItemsProcessed(state.iterations() * kBatchSize);
    bench::prepareEmulator();
}

void BM_IncomingPaired(benchmark::State &state)
{
    bench::prepareEmulator();
    int64_t received = 0;
    QObject receiver;
    QObject::connect(
        Quorvel::getInstance(), &Quorvel::sigRecMsg, &receiver,
        [&received](const QString &, const QString &) { ++received; }, Qt::DirectConnection);
    const std::vector<timemu::Message> batch = textBatch();
    MessageObserver library {&quorvel::onNewMessages, nullptr};
    MessageObserver inlined {&inlineLoop, nullptr};
    // Registration comes before the clock starts, so switching observers is not part of either
    // side's time.
    const auto timedBatch = [&batch](MessageObserver &observer) {
        TIMSetMessageCallBack(&observer);
        const auto start = std::chrono::steady_clock::now();
        timemu::deliverMessages(batch);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    bench::runPaired(
        state, kRounds, [&] { return timedBatch(library); }, [&] { return timedBatch(inlined); });

    std::fflush(stdout);
    // One iteration of 100 rounds with two sides expects 1 * 2 * 100 * 1,000 = 200,000 messages;
    // an extra untimed round would break this equality.
    if (received != state.iterations() * 2 * kRounds * kBatchSize)
        state.SkipWithError("a message was not received");
    bench::prepareEmulator();
}
BENCHMARK(BM_IncomingPaired)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IncomingDispatch(benchmark::State &state)
{
    runBatches(state, &quorvel::onNewMessages);
}
BENCHMARK(BM_IncomingDispatch)->Unit(benchmark::kMillisecond);

// The initializer registers the figures as a side effect. "items_per_second" exists because
// runBatches calls SetItemsProcessed.
const int g_figures = [] {
    bench::addPairedRatio(
        20, "Incoming dispatch: onNewMessages vs inline loop, 1,000 texts", "BM_IncomingPaired", 1.5);
    return bench::addQuantity(21, "  onNewMessages, messages/s", bench::Unit::PerSecond,
        [](const bench::Results &r) { return r.counter("BM_IncomingDispatch", "items_per_second"); });
}();

} // namespace
