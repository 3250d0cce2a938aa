// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Member lists: every member's identifier read through a 100-byte buffer and
// reported in one result object under "ids".
#include "concurrent_results.h"
#include "emulator_fixture.h"
#include "log_capture.h"
#include <quorvel/quorvel.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using timemu::MemberId;
using Members = std::vector<MemberId>;

// Lets the list of optional identifiers travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(Members)

namespace {

// The object expected for a successful list. The ids key is present even for an empty list, where
// it holds an empty array.
QJsonObject memberListResult(const QStringList &ids)
{
    return QJsonObject {{"Success", true}, {"RequstType", "MemberList"}, {"ErrorCode", 0},
        {"ids", QJsonArray::fromStringList(ids)}};
}

// Sets nothing but the members, as a default Outcome already counts as a success.
timemu::Outcome withMembers(Members members)
{
    timemu::Outcome outcome;
    outcome.members = std::move(members);
    return outcome;
}

// count identifiers that differ from each other and from another prefix's.
Members numberedMembers(const std::string &prefix, int count)
{
    Members members;
    for (int i = 0; i < count; ++i)
        members.emplace_back(prefix + std::to_string(i));
    return members;
}

// Builds the same identifiers as numberedMembers, so prefix a and count 2000 give a0 to a1999 in
// both lists.
QStringList numberedIds(const QString &prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(prefix + QString::number(i));
    return ids;
}

} // namespace

// Queries a member list, completes it with chosen identifiers and compares the single result
// object that comes back. The rows concentrate on the edges of the read buffer and on leftovers
// from the previous read.
class TestMemberList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { fixture::resetManual(); }

    void membersArriveInOneResult_data();
    void membersArriveInOneResult();
    void failedListHasNoIds();
    void twoListsAtOnceOnTwoThreads();
};

void TestMemberList::membersArriveInOneResult_data()
{
    QTest::addColumn<bool>("unterminated");
    QTest::addColumn<Members>("members");
    QTest::addColumn<QStringList>("ids");

    // Exactly as long as the buffer, with a different second half so that a shortened or shifted
    // read would show.
    const std::string hundred = std::string(60, 'a') + std::string(40, 'b');
    // Each row twice: with a NUL after every identifier that leaves room for
    // one, and with none, so that only the length written back ends it.
    for (const bool unterminated : {false, true}) {
        // Starts a row with its first column filled and returns the row, so that each use below
        // adds the other two columns. The reference stays valid because QtTest owns the row.
        const auto row = [unterminated](const char *name) -> QTestData & {
            return QTest::addRow("%s%s", name, unterminated ? ", no NUL written" : "") << unterminated;
        };
        row("three, order and duplicates kept") << Members {std::string("u2"), std::string("u1"),
            std::string("u2")} << QStringList {"u2", "u1", "u2"};
        row("none is still a success") << Members {} << QStringList {};
        // A full buffer has no room for a NUL, so the length has to end the identifier. The short
        // one after it shows that nothing of the long one remains.
        row("100 bytes without NUL") << Members {hundred, std::string("x")}
                                     << QStringList {QString::fromStdString(hundred), "x"};
        // 108 bytes are offered and the first 100 are reported; the rest is cut off without
        // failing the list.
        row("longer than the buffer")
            << Members {hundred + "overflow"} << QStringList {QString::fromStdString(hundred)};
        row("non-ASCII UTF-8") << Members {std::string("caf\xc3\xa9"),
            std::string("\xe4\xb8\xad\xe6\x96\x87"), std::string("\xf0\x9f\x98\x80")}
                               << QStringList {QString::fromUtf8("caf\u00e9"),
                                      QString::fromUtf8("\u4e2d\u6587"), QString::fromUtf8("\U0001F600")};
        // A failed read gives an empty string at its position, so the later identifiers keep their
        // places.
        row("failed read in the middle")
            << Members {std::string("u1"), std::nullopt, std::string("u3")} << QStringList {"u1", "", "u3"};
        row("failed read first") << Members {std::nullopt, std::string("u2")} << QStringList {"", "u2"};
        // Bytes left in the buffer would turn the second identifier into xycdef, above all in the
        // row where no NUL is written.
        row("shorter after longer") << Members {std::string("abcdef"), std::string("xy")}
                                    << QStringList {"abcdef", "xy"};
        row("empty after longer") << Members {std::string("abcdef"), std::string()}
                                  << QStringList {"abcdef", ""};
        // The explicit length of 5 keeps the embedded NUL and the cd after it in the string; the
        // identifier still ends at ab.
        row("NUL ends the identifier") << Members {std::string("ab\0cd", 5)} << QStringList {"ab"};
    }
}

void TestMemberList::membersArriveInOneResult()
{
    QFETCH(bool, unterminated);
    QFETCH(Members, members);
    QFETCH(QStringList, ids);
    // Set before the completion, because the identifiers are read while the list is being
    // delivered.
    timemu::setUnterminatedReads(unterminated);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->queryGroupMemberList("g1");
    LogCapture log;

    QVERIFY(timemu::completeNext(withMembers(members)));

    QCOMPARE(log.lines(), QStringList {});
    QCOMPARE(results.count(), 1);
    const QJsonObject result = results.at(0).at(0).value<QJsonObject>();
    QCOMPARE(result, memberListResult(ids));
    // Every read is offered the whole buffer, whatever the previous one took.
    const QStringList reads = fixture::journalOf({"GetGroupMemberID"});
    // There is one read for each member, including those that fail, and none for an empty list.
    QCOMPARE(reads.size(), int(members.size()));
    for (const QString &read : reads)
        QVERIFY2(read.endsWith(" out 100"), qPrintable(read));
}

// A failure leaves the ids key out altogether instead of giving an empty array, so it cannot be
// mistaken for an empty group.
void TestMemberList::failedListHasNoIds()
{
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->queryGroupMemberList("g1");
    LogCapture log;

    QVERIFY(timemu::completeNext(timemu::Outcome::failed(10007, std::string("no such group"))));

    QCOMPARE(log.lines(), QStringList {R"("Error! code = <10007> desc = <no such group>")"});
    QCOMPARE(results.count(), 1);
    const QJsonObject expected {{"Success", false}, {"RequstType", "MemberList"}, {"ErrorCode", 10007}};
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), expected);
}

void TestMemberList::twoListsAtOnceOnTwoThreads()
{
    // Enough members that reads through a shared buffer would interleave.
    constexpr int kCount = 2000;
    ConcurrentResults results(2);
    Quorvel::getInstance()->queryGroupMemberList("g1");
    Quorvel::getInstance()->queryGroupMemberList("g2");
    const auto pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(2));
    QVERIFY(timemu::complete(
        pending[0].id, withMembers(numberedMembers("a", kCount)), timemu::emulatorThread(0)));
    QVERIFY(timemu::complete(
        pending[1].id, withMembers(numberedMembers("b", kCount)), timemu::emulatorThread(1)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QVERIFY(results.overlapped());
    QVERIFY(results.ranOnSeparateThreads());
    const QList<QJsonObject> objects = results.objects();
    QVERIFY(objects.contains(memberListResult(numberedIds("a", kCount))));
    QVERIFY(objects.contains(memberListResult(numberedIds("b", kCount))));
}

QTEST_GUILESS_MAIN(TestMemberList)
#include "tst_member_list.moc"
