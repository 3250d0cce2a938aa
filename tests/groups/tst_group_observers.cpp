// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The group observer functions, called as the SDK would call them, and their
// registration by the facade's private setGroupCallBack.
#include "emulator_fixture.h"
#include "group_observers.h"
#include "log_capture.h"
#include "scoped_connection.h"
#include <quorvel/quorvel.h>

#include <QThread>
#include <QtTest>

using timemu::GroupEvent;
using timemu::MemberId;
using Members = std::vector<MemberId>;

// QtTest data columns and QFETCH need these types known to the metatype system.
Q_DECLARE_METATYPE(GroupEvent)
Q_DECLARE_METATYPE(Members)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// setGroupCallBack is private and nothing in the library calls it. An
// explicit instantiation may name a private member, which lets this test
// reach it without touching the class.
using Registration = void (Quorvel::*)();
// Declared at namespace scope because a friend defined inside a class template is not found by
// ordinary lookup. With no parameters, the function could not be found through its arguments
// either.
Registration setGroupCallBackMember();

// Carries a member pointer as a template argument and hands it out through the friend function
// below.
template <Registration Member>
struct RegistrationAccess {
    // Instantiating the template defines this function. Its signature does not depend on Member,
    // so a second instantiation with another member would define the same function twice.
    friend Registration setGroupCallBackMember() { return Member; }
};
// This line produces the definition that registerGroupObserver calls; without it the function
// would be declared but not defined.
template struct RegistrationAccess<&Quorvel::setGroupCallBack>;

// Fetches the member pointer and calls it on the one facade, just as a direct call would.
void registerGroupObserver()
{
    (Quorvel::getInstance()->*setGroupCallBackMember())();
}

// The pointer is borrowed from the optional, so the optional must outlive its use. An empty string
// gives a pointer to an empty text, and only a missing value gives null.
const char *textOf(const std::optional<std::string> &text)
{
    return text ? text->c_str() : nullptr;
}

// Calls the observer function for the event as the SDK does: null texts as
// null pointers, and no member array at all when there are no members.
void callObserver(GroupEvent event, const std::optional<std::string> &groupId, const Members &members = {})
{
    // Holds pointers into the strings of members, which stay valid for the length of the call
    // because the caller owns them.
    std::vector<const char *> ids;
    for (const MemberId &id : members)
        ids.push_back(textOf(id));
    const char **array = ids.empty() ? nullptr : ids.data();
    const auto count = static_cast<uint32_t>(ids.size());
    const char *group = textOf(groupId);
    // The three member events pass the group, the array and the count. The three group events pass
    // the group alone, so any members given are ignored.
    switch (event) {
    case GroupEvent::MemberJoined:
        return quorvel::onMemberJoin(group, array, count);
    case GroupEvent::MemberQuit:
        return quorvel::onMemberQuit(group, array, count);
    case GroupEvent::MemberUpdated:
        return quorvel::onMemberUpdate(group, array, count);
    case GroupEvent::GroupAdded:
        return quorvel::onGroupAdd(group);
    case GroupEvent::GroupDeleted:
        return quorvel::onGroupDelete(group);
    case GroupEvent::GroupUpdated:
        return quorvel::onGroupUpdate(group);
    }
}

// Copies up to the first NUL, so bytes must not be null. A missing text is written as an empty
// optional instead.
std::optional<std::string> text(const char *bytes)
{
    return std::string(bytes);
}

} // namespace

// Calls the observer functions directly, except in the registration test, which goes through the
// emulator. Direct calls keep the log line and the signal apart from any SDK traffic, so each can
// be checked exactly.
class TestGroupObservers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { fixture::resetManual(); }

    void eachEventWritesOneLine_data();
    void eachEventWritesOneLine();
    void joinAndQuitCarryTheGroupAndItsMembers_data();
    void joinAndQuitCarryTheGroupAndItsMembers();
    void lineIsWrittenBeforeTheSignal();
    void registrationHandsTheSixFunctionsToTheSdk();
};

// A member line holds the group without quotes, the member count, and the first member in quotes.
// Members u1 and u2 of g1 therefore end the line with g1 2 == "u1".
void TestGroupObservers::eachEventWritesOneLine_data()
{
    QTest::addColumn<GroupEvent>("event");
    QTest::addColumn<std::optional<std::string>>("groupId");
    QTest::addColumn<Members>("members");
    QTest::addColumn<QString>("line");

    const Members two {text("u1"), text("u2")};
    QTest::newRow("join") << GroupEvent::MemberJoined << text("g1") << two
                          << R"(MemberJoin! callback:%x g1 2 == "u1")";
    QTest::newRow("quit") << GroupEvent::MemberQuit << text("g1") << two
                          << R"(MemberQuit! callback:%x g1 2 == "u1")";
    QTest::newRow("update names only the first")
        << GroupEvent::MemberUpdated << text("g1") << Members {text("u3"), text("u1"), text("u2")}
        << R"(MemberUpdate! callback:%x g1 3 == "u3")";
    // With no members there is no first one to name, so the line stops right after the == and has
    // no trailing space.
    QTest::newRow("join of none ends with ==")
        << GroupEvent::MemberJoined << text("g1") << Members {} << "MemberJoin! callback:%x g1 0 ==";
    QTest::newRow("quit of none ends with ==")
        << GroupEvent::MemberQuit << text("g1") << Members {} << "MemberQuit! callback:%x g1 0 ==";
    QTest::newRow("update of none ends with ==")
        << GroupEvent::MemberUpdated << text("g1") << Members {} << "MemberUpdate! callback:%x g1 0 ==";
    // The null group still takes its place in the line, which leaves two spaces before the count.
    QTest::newRow("null group is an empty item")
        << GroupEvent::MemberJoined << std::optional<std::string>() << Members {text("u1")}
        << R"(MemberJoin! callback:%x  1 == "u1")";
    // The first entry is named even when it is null: the count stays 2 and u2 is not used in its
    // place.
    QTest::newRow("null first member is empty")
        << GroupEvent::MemberJoined << text("g1") << Members {std::nullopt, text("u2")}
        << R"(MemberJoin! callback:%x g1 2 == "")";
    QTest::newRow("UTF-8 group unquoted, member quoted")
        << GroupEvent::MemberQuit << text("caf\xc3\xa9") << Members {text("\xe4\xb8\xad\xe6\x96\x87")}
        << QString::fromUtf8("MemberQuit! callback:%x caf\u00e9 1 == \"\u4e2d\u6587\"");
    QTest::newRow("group added") << GroupEvent::GroupAdded << text("g1") << Members {}
                                 << "GroupAdd! callback:%x g1";
    QTest::newRow("group deleted") << GroupEvent::GroupDeleted << text("g1") << Members {}
                                   << "GroupDelete! callback:%x g1";
    QTest::newRow("group updated") << GroupEvent::GroupUpdated << text("g1") << Members {}
                                   << "GroupUpdate! callback:%x g1";
    QTest::newRow("group line, UTF-8 unquoted")
        << GroupEvent::GroupAdded << text("\xe4\xb8\xad") << Members {}
        << QString::fromUtf8("GroupAdd! callback:%x \u4e2d");
    // The trailing space is part of the expected line, as the separator is written before an empty
    // group.
    QTest::newRow("group line, null group") << GroupEvent::GroupDeleted << std::optional<std::string>()
                                            << Members {} << "GroupDelete! callback:%x ";
}

void TestGroupObservers::eachEventWritesOneLine()
{
    QFETCH(GroupEvent, event);
    QFETCH(std::optional<std::string>, groupId);
    QFETCH(Members, members);
    QFETCH(QString, line);
    Quorvel *facade = Quorvel::getInstance();
    QSignalSpy joined(facade, &Quorvel::sigJoinGroup);
    QSignalSpy quit(facade, &Quorvel::sigQuitGroup);
    QSignalSpy results(facade, &Quorvel::sigResult);
    // Starts after the facade has been fetched, so the exact comparison covers what the observer
    // function writes.
    LogCapture log;

    callObserver(event, groupId, members);

    QCOMPARE(log.lines(), QStringList {line});
    QVERIFY(log.contextsEmpty());
    // Joins and quits raise one signal each, on their own signal. Member updates and the three
    // group events are logged and raise neither.
    QCOMPARE(joined.count(), event == GroupEvent::MemberJoined ? 1 : 0);
    QCOMPARE(quit.count(), event == GroupEvent::MemberQuit ? 1 : 0);
    QCOMPARE(results.count(), 0);
    // An observer function makes no SDK call of its own.
    QVERIFY(timemu::journal().empty());
}

void TestGroupObservers::joinAndQuitCarryTheGroupAndItsMembers_data()
{
    QTest::addColumn<GroupEvent>("event");
    QTest::addColumn<std::optional<std::string>>("groupId");
    QTest::addColumn<Members>("members");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("ids");

    // Each of the four cases is added once for joining and once for quitting, which gives eight
    // rows.
    for (GroupEvent event : {GroupEvent::MemberJoined, GroupEvent::MemberQuit}) {
        const char *name = event == GroupEvent::MemberJoined ? "join" : "quit";
        QTest::addRow("%s, order and duplicates kept", name)
            << event << text("g1") << Members {text("u2"), text("u1"), text("u2")} << "g1"
            << QStringList {"u2", "u1", "u2"};
        QTest::addRow("%s of none, an empty list", name)
            << event << text("g1") << Members {} << "g1" << QStringList {};
        // A null member becomes an empty string at its own position, so three entries in still
        // give three out. The null group arrives as an empty string too.
        QTest::addRow("%s, null entries are empty strings", name)
            << event << std::optional<std::string>() << Members {text("u1"), std::nullopt, text("u3")} << ""
            << QStringList {"u1", "", "u3"};
        // The last member is a four-byte sequence that QString stores as two UTF-16 units, so a
        // conversion byte by byte would fail here.
        QTest::addRow("%s, UTF-8 decoded", name)
            << event << text("caf\xc3\xa9") << Members {text("\xe4\xb8\xad"), text("\xf0\x9f\x98\x80")}
            << QString::fromUtf8("caf\u00e9")
            << QStringList {QString::fromUtf8("\u4e2d"), QString::fromUtf8("\U0001F600")};
    }
}

void TestGroupObservers::joinAndQuitCarryTheGroupAndItsMembers()
{
    QFETCH(GroupEvent, event);
    QFETCH(std::optional<std::string>, groupId);
    QFETCH(Members, members);
    QFETCH(QString, group);
    QFETCH(QStringList, ids);
    Quorvel *facade = Quorvel::getInstance();
    QSignalSpy joined(facade, &Quorvel::sigJoinGroup);
    QSignalSpy quit(facade, &Quorvel::sigQuitGroup);

    callObserver(event, groupId, members);

    QSignalSpy &raised = event == GroupEvent::MemberJoined ? joined : quit;
    // The sum proves that the other signal was not raised; the next check then shows that this one
    // was the right one.
    QCOMPARE(joined.count() + quit.count(), 1);
    QCOMPARE(raised.count(), 1);
    QCOMPARE(raised.at(0).at(0).toString(), group);
    QCOMPARE(raised.at(0).at(1).toStringList(), ids);
}

void TestGroupObservers::lineIsWrittenBeforeTheSignal()
{
    LogCapture log;
    QStringList linesAtEmission;
    // A direct connection runs the lambda inside the emission, so it copies the log as it stands
    // at that moment. Had the line been written after the signal, the copy would be empty. The
    // connection is declared after the locals it captures and so is destroyed before them.
    const ScopedConnection connection(connect(
        Quorvel::getInstance(), &Quorvel::sigQuitGroup, this, [&] { linesAtEmission = log.lines(); },
        Qt::DirectConnection));
    callObserver(GroupEvent::MemberQuit, text("g1"), {text("u1")});
    QCOMPARE(linesAtEmission, QStringList {R"(MemberQuit! callback:%x g1 1 == "u1")"});
}

void TestGroupObservers::registrationHandsTheSixFunctionsToTheSdk()
{
    registerGroupObserver();

    const QStringList expected {
        "TIMEnableGroupAssistantStorage", "TIMSetGroupAssistantCallBack @GroupObserver"};
    QCOMPARE(fixture::journal(), expected);
    const GroupObserver *observer = timemu::groupObserver();
    QVERIFY(observer);
    QVERIFY(observer->memberJoined == &quorvel::onMemberJoin);
    QVERIFY(observer->memberQuit == &quorvel::onMemberQuit);
    QVERIFY(observer->memberUpdated == &quorvel::onMemberUpdate);
    QVERIFY(observer->groupAdded == &quorvel::onGroupAdd);
    QVERIFY(observer->groupDeleted == &quorvel::onGroupDelete);
    QVERIFY(observer->groupUpdated == &quorvel::onGroupUpdate);
    registerGroupObserver();
    QCOMPARE(timemu::groupObserver(), observer);

    // Events from the SDK's own threads now reach the host.
    Quorvel *facade = Quorvel::getInstance();
    QList<Qt::HANDLE> threads;
    const ScopedConnection connection(connect(
        facade, &Quorvel::sigJoinGroup, this, [&] { threads.append(QThread::currentThreadId()); },
        Qt::DirectConnection));
    QSignalSpy joined(facade, &Quorvel::sigJoinGroup);
    QSignalSpy quit(facade, &Quorvel::sigQuitGroup);
    timemu::deliverGroupEvent(
        GroupEvent::MemberJoined, text("g1"), {text("u1"), text("u2")}, timemu::emulatorThread(0));
    timemu::deliverGroupEvent(GroupEvent::MemberQuit, text("g1"), {text("u2")}, timemu::emulatorThread(0));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QCOMPARE(joined.count(), 1);
    QCOMPARE(joined.at(0).at(0).toString(), QString("g1"));
    QCOMPARE(joined.at(0).at(1).toStringList(), (QStringList {"u1", "u2"}));
    QCOMPARE(quit.count(), 1);
    QCOMPARE(quit.at(0).at(1).toStringList(), QStringList {"u2"});
    QCOMPARE(threads.size(), 1);
    QVERIFY(threads.at(0) != QThread::currentThreadId());
}

QTEST_GUILESS_MAIN(TestGroupObservers)
#include "tst_group_observers.moc"
