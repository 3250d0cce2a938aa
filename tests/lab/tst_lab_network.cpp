// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The hosts lab itself: each kind of cut stops exactly the directions it
// names and a heal restores them, seen by datagrams between the hosts; and
// a run killed mid-way leaves no namespace that outlives the next start.
#include "child_process.h"
#include "lab_network.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Puts three hosts on one lab network and, for each row of a table, makes one kind of cut, lets
// every host send datagrams to the other two, and compares the pairs that got through with the
// row's list. The rows share the running network, so each ends by healing it and checking that all
// six pairs are heard again; the next row counts on that. The last test works apart from them: it
// kills a helper process that holds hosts of its own, then starts a second network and looks for
// what the helper left.
constexpr int kHosts = 3;
constexpr int kPort = 9999;

// Listens on the host's address for a second and prints, one a line, the
// number that each datagram carries (its sender).
constexpr char kListener[] = R"(
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
print('listening', flush=True)
heard = set()
end = time.time() + 1.0
while time.time() < end:
    s.settimeout(max(0.01, end - time.time()))
    try:
        heard.add(s.recv(100).decode())
    except socket.timeout:
        pass
for sender in sorted(heard):
    print(sender)
)";

// Looks for the process id in the namespaces' names. The hyphen after the number ends it, so that
// pid 123 does not match a name that begins with qvlab1234-. If ip cannot be run the output is
// empty and the answer is false, which is why the test first asks for a true answer while the
// holder lives.
bool hasNamespacesOf(qint64 pid)
{
    QProcess list;
    list.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    list.waitForFinished(10000);
    return list.readAllStandardOutput().contains(QStringLiteral("qvlab%1-").arg(pid).toUtf8());
}

bool hasFolderOf(qint64 pid)
{
    return !QDir::temp().entryList({QStringLiteral("quorvel-lab-%1-*").arg(pid)}, QDir::Dirs).isEmpty();
}

enum class Cut { None, BothWays, OneWay, Isolate };

} // namespace

// Lets a Cut be stored in a test table's column and fetched again. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Cut)

class TestLabNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cutsStopWhatTheyName_data();
    void cutsStopWhatTheyName();
    void aRunKilledMidWayLeavesNothingBehind();

private:
    // "A>B" for each pair in which B heard a datagram from A.
    QStringList hearing();

    LabNetwork m_network;
};

void TestLabNetwork::initTestCase()
{
    QUORVEL_REQUIRE_LAB();
    QString error;
    QVERIFY2(m_network.start(kHosts, LinkShape {1, 0.5, 0}, &error), qPrintable(error));
}

// Starts a listener on every host before the first datagram is sent, sends, then reads what each
// listener printed at its end. A listener's second runs from its own start, so the start of the
// later listeners and all the sending have to fit into the first one's second.
QStringList TestLabNetwork::hearing()
{
    std::vector<std::unique_ptr<ChildProcess>> listeners;
    for (int host = 0; host < kHosts; ++host) {
        listeners.push_back(std::make_unique<ChildProcess>(m_network.runner(),
            m_network.onHost(host, QStringLiteral(QUORVEL_PYTHON),
                {"-c", kListener, m_network.address(host), QString::number(kPort)}),
            QProcessEnvironment::systemEnvironment()));
        // The line is printed after the bind, so a datagram sent from here on finds an open
        // socket. A failure only warns, because QVERIFY cannot return from a function with a
        // result; the pairs that are then missing fail the caller's comparison.
        if (!listeners.back()->waitForLine(QStringLiteral("listening"), 10000))
            qWarning("a listener did not start: %s", listeners.back()->report().constData());
    }
    // A few datagrams each way, so that the first, which waits for ARP, is no
    // matter.
    for (int round = 0; round < 5; ++round) {
        for (int from = 0; from < kHosts; ++from) {
            for (int to = 0; to < kHosts; ++to) {
                // The redirection to /dev/udp is bash's own, so another shell would not do. With
                // -n the datagram is the bare number; a newline in it would make the listener
                // print an empty line too.
                if (from != to)
                    m_network.run(from, QStringLiteral("bash"),
                        {"-c",
                            QStringLiteral("echo -n %1 > /dev/udp/%2/%3")
                                .arg(from)
                                .arg(m_network.address(to))
                                .arg(kPort)});
            }
        }
        QTest::qWait(50);
    }
    QStringList heard;
    for (int host = 0; host < kHosts; ++host) {
        if (!listeners[host]->waitForExit(10000))
            qWarning("a listener did not end: %s", listeners[host]->report().constData());
        // Sender 0 heard on host 2 becomes "0>2". The listener keeps a set, so five datagrams from
        // one sender still give one line.
        for (const QString &line : listeners[host]->lines()) {
            if (line != QLatin1String("listening"))
                heard.append(line + QLatin1Char('>') + QString::number(host));
        }
    }
    // The pairs are gathered by receiver, "1>0" before "0>1"; sorting brings them into the order
    // in which the expected lists are written.
    heard.sort();
    return heard;
}

void TestLabNetwork::cutsStopWhatTheyName_data()
{
    QTest::addColumn<Cut>("kind");
    QTest::addColumn<QList<int>>("hosts");
    QTest::addColumn<QStringList>("heard");
    const QStringList everyone {"0>1", "0>2", "1>0", "1>2", "2>0", "2>1"};
    QTest::newRow("none") << Cut::None << QList<int>() << everyone;
    QTest::newRow("0 and 1, both ways")
        << Cut::BothWays << QList<int> {0, 1} << QStringList {"0>2", "1>2", "2>0", "2>1"};
    // The order of the hosts matters here: the first is the sender that is silenced, so "0>1" goes
    // and "1>0" stays.
    QTest::newRow("0 to 1, one way") << Cut::OneWay << QList<int> {0, 1}
                                     << QStringList {"0>2", "1>0", "1>2", "2>0", "2>1"};
    QTest::newRow("2 isolated") << Cut::Isolate << QList<int> {2} << QStringList {"0>1", "1>0"};
    // Hosts isolated as a group still hear each other. With three hosts this leaves the same pairs
    // as isolating host 2 alone.
    QTest::newRow("0 and 1 isolated together")
        << Cut::Isolate << QList<int> {0, 1} << QStringList {"0>1", "1>0"};
}

void TestLabNetwork::cutsStopWhatTheyName()
{
    QFETCH(Cut, kind);
    QFETCH(QList<int>, hosts);
    QFETCH(QStringList, heard);
    // Stays true for Cut::None, whose row shows that all six pairs are heard before anything is
    // cut.
    bool made = true;
    if (kind == Cut::BothWays)
        made = m_network.cut(hosts.at(0), hosts.at(1));
    else if (kind == Cut::OneWay)
        made = m_network.cutOneWay(hosts.at(0), hosts.at(1));
    else if (kind == Cut::Isolate)
        made = m_network.isolate(hosts);
    QVERIFY(made);
    QCOMPARE(hearing(), heard);
    QVERIFY(m_network.heal());
    QCOMPARE(hearing(), QStringList({"0>1", "0>2", "1>0", "1>2", "2>0", "2>1"}));
}

void TestLabNetwork::aRunKilledMidWayLeavesNothingBehind()
{
    ChildProcess holder(QStringLiteral(LAB_HOLDER), {}, QProcessEnvironment::systemEnvironment());
    QVERIFY2(holder.waitForLine(QStringLiteral("ready"), 30000), holder.report().constData());
    const qint64 pid = holder.processId();
    // Shows that both lookups find the holder's traces while it runs; without this, finding
    // nothing at the end would prove nothing.
    QVERIFY2(hasNamespacesOf(pid) && hasFolderOf(pid), "the killed run's hosts were never there");
    holder.kill();
    QVERIFY(!holder.waitForExit(10000));
    // The namespaces have to outlive the kill, or their absence later could not be put down to the
    // next start.
    QVERIFY2(hasNamespacesOf(pid), "a killed run's namespaces stay until the next start");
    LabNetwork next;
    QString error;
    QVERIFY2(next.start(1, LinkShape(), &error), qPrintable(error));
    QVERIFY2(!hasNamespacesOf(pid), "the next start left a killed run's namespaces");
    QVERIFY2(!hasFolderOf(pid), "the next start left a killed run's folder");
}

QTEST_GUILESS_MAIN(TestLabNetwork)
#include "tst_lab_network.moc"
