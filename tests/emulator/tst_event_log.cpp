// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The event file of an embedded run: every line a JSON object, every request
// with exactly one outcome, and what the service did in order.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Runs the host program once as a child process and checks the event file it leaves behind. The
// path goes to the host through its environment; when the host has ended, the file is kept twice,
// as raw bytes and as parsed objects in file order. The tests then read these two copies without
// changing them, so they don't depend on each other's order. Checks of meaning and sequence use
// the parsed objects, and checks of how the text is written use the bytes.
class TestEventLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void everyLineIsAnEventObject();
    void everyRequestHasExactlyOneOutcome();
    void serviceEventsInOrder();
    void signaturesStayOut();
    void identifiersHoldingAQuoteStayWhole();

private:
    // The values of the keys, joined by spaces, of the events of one kind.
    QStringList eventsOf(const QString &kind, const QStringList &keys) const;

    QTemporaryDir m_dir;
    QByteArray m_file;
    QList<QJsonObject> m_events;
};

// Qt Test calls this before the test slots and skips them all when a check here fails, so they may
// rely on a loaded, fully parsed file.
void TestEventLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath("events.jsonl");
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_EMULATOR_EVENTS", path);
    // Makes a group quit fail by design: 6014 and "network down" come back in the fault event and
    // 6014 in the outcome of TIMQuitGroup, which serviceEventsInOrder() expects.
    env.insert("QUORVEL_EMULATOR_FAULTS", "TIMQuitGroup:1:6014:network down");
    env.insert("QT_LOGGING_RULES", "quorvel.debug=false");
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(EVENT_HOST), QStringList());
    // Waits for the end of the process before reading, so the file is complete. A host that could
    // not start fails here too.
    QVERIFY(host.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_file = file.readAll();
    // A last line without its newline would be a record cut short. The newline also makes split()
    // return an empty last piece, which the loop skips.
    QVERIFY(m_file.endsWith('\n'));
    for (const QByteArray &line : m_file.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line.constData());
        m_events.append(document.object());
    }
}

// Keeps the file's order, so comparing the returned list checks sequence as well as content.
QStringList TestEventLog::eventsOf(const QString &kind, const QStringList &keys) const
{
    QStringList out;
    for (const QJsonObject &event : m_events) {
        if (event.value("event") != kind)
            continue;
        QStringList values;
        for (const QString &key : keys) {
            const QJsonValue value = event.value(key);
            // A missing key is undefined rather than null, so it falls through to toString() and
            // its default, "<absent>". An empty string stays empty and shows as two spaces in a
            // row, as in "SendMsg alice  <absent> 70005".
            values.append(value.isDouble() ? QString::number(value.toVariant().toLongLong())
                    : value.isNull()       ? QStringLiteral("null")
                                           : value.toString(QStringLiteral("<absent>")));
        }
        out.append(values.join(' '));
    }
    return out;
}

void TestEventLog::everyLineIsAnEventObject()
{
    static const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));
    static const QStringList kinds {"request", "outcome", "delivery", "session", "fault"};
    // Keeps the loop below from passing on an empty or nearly empty file.
    QVERIFY(m_events.size() > 20);
    for (const QJsonObject &event : m_events) {
        const QString line = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
        QVERIFY2(time.match(event.value("time").toString()).hasMatch(), qPrintable(line));
        QVERIFY2(kinds.contains(event.value("event").toString()), qPrintable(line));
        // A missing or non-numeric process becomes 0 and fails here.
        QVERIFY2(event.value("process").toVariant().toLongLong() > 0, qPrintable(line));
        QVERIFY2(event.value("host").isString(), qPrintable(line));
        // Asks for the key alone, so a null user passes.
        QVERIFY2(event.contains("user"), qPrintable(line));
    }
}

// Pairs the events by their "request" number, in one pass over the file and then a count for each
// request.
void TestEventLog::everyRequestHasExactlyOneOutcome()
{
    QMap<qint64, QJsonObject> requests;
    QMap<qint64, int> outcomes;
    for (const QJsonObject &event : m_events) {
        const qint64 id = event.value("request").toVariant().toLongLong();
        if (event.value("event") == "request") {
            QVERIFY(!requests.contains(id));
            QVERIFY(outcomes.value(id) == 0);
            requests.insert(id, event);
        } else if (event.value("event") == "outcome") {
            // Must come before requests[id], which would insert an empty object for an unknown
            // number and spoil the size check below.
            QVERIFY2(requests.contains(id), "an outcome before its request");
            const QJsonObject &request = requests[id];
            // A key missing on both sides compares equal; one missing on a single side fails.
            for (const char *key : {"operation", "user", "peer", "group"})
                QCOMPARE(event.value(key), request.value(key));
            ++outcomes[id];
        }
    }
    // The same 15 calls whose outcomes serviceEventsInOrder() lists. A call added to the host
    // changes both places.
    QCOMPARE(requests.size(), 15);
    // Walks the requests, not the outcomes, so a request that got none is found as 0 and one
    // answered twice as 2.
    for (auto it = requests.cbegin(); it != requests.cend(); ++it)
        QCOMPARE(outcomes.value(it.key()), 1);
}

void TestEventLog::serviceEventsInOrder()
{
    const QStringList keys {"operation", "user", "peer", "group", "code"};
    QCOMPARE(eventsOf("outcome", keys),
        QStringList({
            "TIMLogin alice <absent> <absent> 0",
            "SendMsg alice echo <absent> 0",
            "SendMsg alice  <absent> 70005",
            QString::fromUtf8("SendMsg alice ren\u00e9e <absent> 0"),
            "SendMsg alice say \"hi\" <absent> 0",
            "TIMApplyJoinGroup alice <absent> a\\b\"c 70009",
            "TIMCreateGroupV2 alice <absent> team 0",
            "SendMsg alice <absent> lobby 70012",
            "TIMApplyJoinGroup alice <absent> lobby 0",
            "SendMsg alice <absent> lobby 0",
            "TIMQuitGroup alice <absent> lobby 6014",
            "TIMGetGroupMembers alice <absent> lobby 0",
            "TIMLogout alice <absent> <absent> 0",
            "TIMLogin bob <absent> <absent> 0",
            "SendMsg bob echo <absent> 70001",
        }));
    QCOMPARE(eventsOf("fault", {"operation", "user", "group", "code", "description"}),
        QStringList({"TIMQuitGroup alice lobby 6014 network down"}));
    // Each user goes online and then offline. Bob has no log-out call, so his last event has the
    // reason "shutdown" and names no operation.
    QCOMPARE(eventsOf("session", {"user", "state", "reason", "operation"}),
        QStringList({
            "alice online login TIMLogin",
            "alice offline logout TIMLogout",
            "bob online login TIMLogin",
            "bob offline shutdown <absent>",
        }));
    QCOMPARE(eventsOf("delivery", {"user", "peer", "group", "elements"}),
        QStringList({"alice echo <absent> 1", "alice <absent> lobby 1"}));
    // A delivery names the request that sent it.
    QMap<qint64, QString> operations;
    // Relies on file order: a delivery written before its request finds an empty operation and
    // fails.
    for (const QJsonObject &event : m_events) {
        if (event.value("event") == "request")
            operations.insert(
                event.value("request").toVariant().toLongLong(), event.value("operation").toString());
        else if (event.value("event") == "delivery")
            QCOMPARE(operations.value(event.value("request").toVariant().toLongLong()), "SendMsg");
    }
}

void TestEventLog::signaturesStayOut()
{
    // Searches the raw bytes, so the word may appear neither as a key nor within a value, at any
    // depth.
    QVERIFY(!m_file.contains("signature"));
}

void TestEventLog::identifiersHoldingAQuoteStayWhole()
{
    const QList<QByteArray> lines = m_file.split('\n');
    // Counts lines, not occurrences. The kind is part of the test because a request and its
    // outcome hold the same pair. The text must match byte for byte, so a space after a colon
    // would break it.
    const auto linesWith = [&lines](const QByteArray &event, const QByteArray &pair) {
        int count = 0;
        for (const QByteArray &line : lines)
            count += line.contains("\"event\":\"" + event + '"') && line.contains(pair) ? 1 : 0;
        return count;
    };
    // Written out as JSON escapes them, once for the request and once for its outcome.
    QCOMPARE(linesWith("request", "\"peer\":\"say \\\"hi\\\"\""), 1);
    QCOMPARE(linesWith("outcome", "\"peer\":\"say \\\"hi\\\"\""), 1);
    // In the file this reads "group":"a\\b\"c", the JSON form of the identifier a\b"c.
    QCOMPARE(linesWith("request", "\"group\":\"a\\\\b\\\"c\""), 1);
    QCOMPARE(linesWith("outcome", "\"group\":\"a\\\\b\\\"c\""), 1);
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_event_log.moc"
