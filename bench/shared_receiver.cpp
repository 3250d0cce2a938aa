// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The receiving process of the shared-service benchmarks. It takes COUNT
// texts "SEQUENCE STAMP" (STAMP: the sender's steady clock in nanoseconds,
// which every process of a machine shares), through the facade on the shared
// service or straight from a Redis stream, and prints
// "result FIRST LAST P50 P99": the steady clock at the first and the last
// text, and the percentiles of the texts' latencies, in nanoseconds.
//
// shared_receiver facade|raw URL COUNT
// It prints "ready" once it can receive. "raw" reads the stream
// "NAMESPACE:raw", NAMESPACE from QUORVEL_EMULATOR_NAMESPACE.
#include <quorvel/quorvel.h>
#include <tim_emulator.h>

#include <hiredis/hiredis.h>

#include <QCoreApplication>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Latencies
{
public:
    explicit Latencies(std::size_t count) { m_values.reserve(count); }

    // True once count texts have come.
    bool add(const char *text, std::size_t count)
    {
        const int64_t now = nowNs();
        const char *space = std::strchr(text, ' ');
        if (!space)
            return false;
        if (m_values.empty())
            m_first = now;
        m_last = now;
        m_values.push_back(now - std::atoll(space + 1));
        return m_values.size() >= count;
    }

    void print()
    {
        std::sort(m_values.begin(), m_values.end());
        const auto at = [this](double share) {
            return m_values[std::min(m_values.size() - 1, std::size_t(share * double(m_values.size())))];
        };
        std::printf("result %lld %lld %lld %lld\n", static_cast<long long>(m_first),
            static_cast<long long>(m_last), static_cast<long long>(at(0.5)),
            static_cast<long long>(at(0.99)));
        std::fflush(stdout);
    }

private:
    std::vector<int64_t> m_values;
    int64_t m_first = 0;
    int64_t m_last = 0;
};

int receiveRaw(const char *host, int port, const std::string &stream, std::size_t count)
{
    redisContext *context = redisConnect(host, port);
    if (!context || context->err)
        return 1;
    Latencies latencies(count);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string last = "0-0";
    for (;;) {
        auto *reply = static_cast<redisReply *>(
            redisCommand(context, "XREAD COUNT 512 BLOCK 0 STREAMS %s %s", stream.c_str(), last.c_str()));
        if (!reply)
            return 1;
        const redisReply *entries = reply->element[0]->element[1];
        for (std::size_t i = 0; i < entries->elements; ++i) {
            last.assign(entries->element[i]->element[0]->str, entries->element[i]->element[0]->len);
            const redisReply *fields = entries->element[i]->element[1];
            if (latencies.add(fields->element[1]->str, count)) {
                latencies.print();
                freeReplyObject(reply);
                redisFree(context);
                return 0;
            }
        }
        freeReplyObject(reply);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4)
        return 2;
    const std::string mode = argv[1];
    const std::string url = argv[2];
    const std::size_t count = std::strtoul(argv[3], nullptr, 10);
    if (mode == "raw") {
        // redis://127.0.0.1:PORT
        const std::size_t colon = url.rfind(':');
        const char *nameSpace = std::getenv("QUORVEL_EMULATOR_NAMESPACE");
        return receiveRaw("127.0.0.1", std::atoi(url.c_str() + colon + 1),
            std::string(nameSpace ? nameSpace : "bench") + ":raw", count);
    }

    QCoreApplication app(argc, argv);
    timemu::setService(url);
    timemu::setServiceDelay(std::chrono::milliseconds(0));
    Quorvel *facade = Quorvel::getInstance();
    Latencies latencies(count);
    QObject::connect(
        facade, &Quorvel::sigRecMsg, facade,
        [&](const QString &, const QString &info) {
            if (latencies.add(info.toLatin1().constData(), count)) {
                latencies.print();
                std::_Exit(0);
            }
        },
        Qt::DirectConnection);
    QObject::connect(facade, &Quorvel::sigResult, &app, [](const QJsonObject &result) {
        if (result.value(QLatin1String("RequstType")).toString() == QLatin1String("Login")) {
            std::printf(result.value(QLatin1String("Success")).toBool() ? "ready\n" : "failed\n");
            std::fflush(stdout);
        }
    });
    facade->initIM();
    facade->login(0, QStringLiteral("receiver"), 0, QStringLiteral("signature"));
    return app.exec();
}
