// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "incoming_fixture.h"

#include "emulator_fixture.h"
#include "log_capture.h"
#include "stdout_capture.h"
#include <quorvel/quorvel.h>

#include <QRegularExpression>

namespace incoming {

timemu::Element text(std::optional<std::string> content)
{
    return {kElemText, std::move(content), {}};
}

timemu::Element custom(std::optional<std::string> data)
{
    return {kElemCustom, std::move(data), {}};
}

timemu::Element file(std::optional<std::string> name, std::string bytes)
{
    return {kElemFile, std::move(name), std::move(bytes)};
}

timemu::Element ofType(int32_t type)
{
    return {type, std::string("payload"), {}};
}

void resetAndRegister()
{
    {
        // Downloads that an earlier case left pending fail at the reset;
        // their lines belong to no case.
        LogCapture leftovers;
        fixture::resetManual();
    }
    Quorvel::getInstance()->initIM();
    timemu::clearJournal();
}

QList<int> messageNumbers(const QByteArray &trace)
{
    // Multiline matching anchors ^ and $ at each line, so the "type = <...>" lines between the
    // numbers are skipped.
    static const QRegularExpression line(
        QStringLiteral("^new message (-?\\d+)$"), QRegularExpression::MultilineOption);
    QList<int> numbers;
    auto matches = line.globalMatch(QString::fromLatin1(trace));
    while (matches.hasNext())
        numbers.append(matches.next().captured(1).toInt());
    return numbers;
}

QByteArray traceOf(int number, const QList<int> &types)
{
    QByteArray trace = "new message " + QByteArray::number(number) + '\n';
    for (int type : types)
        trace += "type = <" + QByteArray::number(type) + ">\n";
    return trace;
}

Receiver::Receiver()
{
    Quorvel *facade = Quorvel::getInstance();
    // The facade is the context object, so the connection does not end with the receiver. The
    // destructor has to cut it, or a later emission would run the lambda with a dangling this.
    m_connections << QObject::connect(
        facade, &Quorvel::sigRecMsg, facade,
        [this](const QString &peer, const QString &info) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.append({peer, info});
        },
        Qt::DirectConnection);
    m_connections << QObject::connect(
        facade, &Quorvel::sigRecFile, facade,
        [this](const QString &name, const char *bytes, uint32_t length) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The explicit length keeps NUL bytes in the copy; without it the copy would end at
            // the first one.
            m_files.append({name, QByteArray(bytes, static_cast<int>(length)), bytes, length});
        },
        Qt::DirectConnection);
    m_connections << QObject::connect(
        facade, &Quorvel::sigResult, facade,
        [this](const QJsonObject &result) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results.append(result);
        },
        Qt::DirectConnection);
}

Receiver::~Receiver()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        QObject::disconnect(connection);
}

QList<QPair<QString, QString>> Receiver::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

QList<Receiver::File> Receiver::files() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files;
}

Delivery deliver(const std::vector<timemu::Message> &batch)
{
    Receiver receiver;
    LogCapture log;
    StdoutCapture trace;
    timemu::deliverMessages(batch);
    // Braced initializers run left to right, so the trace is finished before the log and the
    // messages are read.
    return {trace.finish(), log.lines(), receiver.messages()};
}

QList<QJsonObject> Receiver::results() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_results;
}

} // namespace incoming
