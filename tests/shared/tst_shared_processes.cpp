// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service across real processes: chats that talk, meet in groups
// and replace each other's sessions; hosts that send under load, are killed
// mid-batch, or lose their Redis.
#include "child_process.h"
#include "redis_server.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

namespace {

// The bound within which a request fails while Redis is unreachable,
// measured from its answer's due time, with room for a loaded machine.
constexpr int kUnavailableBoundMs = 3000;
// Added to the bound above where the times of failed requests are checked, so that a failure
// passes up to 3000 + 2000 = 5000 ms.
constexpr int kSlackMs = 2000;
// All the peers of the eight-process case finish within this, under the
// sanitizers on two loaded cores too; under QtTest's own five minutes.
constexpr int kPeersBoundMs = 240000;
// How soon the notice of a log-in elsewhere reaches the old session, with
// room for a loaded machine; a read that returns nothing takes a second.
constexpr int kNoticeBoundMs = 3000;

} // namespace

// The cases share one Redis, started once in initTestCase(), and are kept apart by the namespace
// and download directory that init() renews. A case drives its processes by the lines it writes to
// them and the lines they print: it waits for a line before the step that depends on it, and
// compares whole lists of lines once a process has ended or has nothing more to print.
class TestSharedProcesses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void twoChatsTalkAndMeetInAGroup();
    void threeChatsShareAGroup();
    void messagesWaitForTheNextLogIn();
    void aSecondLogInForcesTheFirstOffline();
    void aLogInElsewhereReachesTheOldSessionAtOnce();
    void eightProcessesGetEveryMessageOnceInOrder();
    void aKilledReceiverGetsWhatItHadNotHandled();
    void aStoppedRedisFailsRequestsWithinTheBoundUntilItIsBack();
    void thePasswordGoesToRedisAloneAndNoSignatureIsStored();

private:
    // A chat logged in as user, or null where the log-in did not succeed. byOption chooses how it
    // learns of the Redis: by its --service option, or else by the environment.
    std::unique_ptr<ChildProcess> chat(const QString &user, bool byOption = true);
    std::unique_ptr<ChildProcess> peer(const QStringList &arguments);

    RedisServer m_redis;
    QString m_nameSpace;
    std::unique_ptr<QTemporaryDir> m_downloads;
};

void TestSharedProcesses::initTestCase()
{
    QUORVEL_START_REDIS(m_redis);
}

// Runs before each case. Replacing m_downloads destroys the last case's QTemporaryDir, which
// removes that directory with the files in it.
void TestSharedProcesses::init()
{
    // Each case on a namespace of its own: nothing of the last one is seen.
    m_nameSpace = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_downloads = std::make_unique<QTemporaryDir>();
}

std::unique_ptr<ChildProcess> TestSharedProcesses::chat(const QString &user, bool byOption)
{
    QProcessEnvironment environment = sharedEnvironment(m_redis.url(), m_nameSpace);
    QStringList arguments {QStringLiteral("--downloads"), m_downloads->filePath(user)};
    if (byOption) {
        // Without the variable, the option alone can lead this chat to the Redis, so a chat that
        // ignored --service would not pass unnoticed.
        environment.remove(QStringLiteral("QUORVEL_EMULATOR_SERVICE"));
        arguments += {QStringLiteral("--service"), m_redis.url()};
    }
    auto process = std::make_unique<ChildProcess>(QStringLiteral(QUORVEL_CHAT), arguments, environment);
    // A process that did not start is returned as it is, with nothing written to it. A failed
    // log-in gives null instead of failing here, because QVERIFY returns without a value and
    // cannot stand in a function that returns one; callers check the pointer.
    if (process->started()) {
        process->write("login " + user.toUtf8());
        if (!process->waitForLine(QStringLiteral("Login ok")))
            return nullptr;
    }
    return process;
}

std::unique_ptr<ChildProcess> TestSharedProcesses::peer(const QStringList &arguments)
{
    return std::make_unique<ChildProcess>(
        QStringLiteral(SHARED_PEER), arguments, sharedEnvironment(m_redis.url(), m_nameSpace));
}

// alice is given the service by the option and bob by the environment, so their talk also shows
// that both ways lead to the same shared state.
void TestSharedProcesses::twoChatsTalkAndMeetInAGroup()
{
    auto alice = chat("alice");
    auto bob = chat("bob", false);
    QVERIFY(alice && bob);

    alice->write("send bob hello bob");
    QVERIFY(alice->waitForLine("C2C ok"));
    QVERIFY(bob->waitForLine("message from alice: hello bob"));
    bob->write("send alice hello alice");
    QVERIFY(alice->waitForLine("message from bob: hello alice"));

    bob->write("create team");
    QVERIFY(bob->waitForLine("CreateGroup ok"));
    alice->write("join team");
    QVERIFY(alice->waitForLine("JoinGroup ok"));
    alice->write("join team");
    QVERIFY(alice->waitForLine("JoinGroup failed (code 70011: already a member)"));
    alice->write("members team");
    // The members are listed in the order they came: bob, who created the group, then alice. Her
    // refused second join leaves no second entry.
    QVERIFY(alice->waitForLine("MemberList ok: bob, alice"));
    alice->write("gsend team hi team");
    QVERIFY(alice->waitForLine("C2G ok"));
    QVERIFY(bob->waitForLine("message from team: hi team"));

    // A file, to a peer and to the group, downloaded from the service.
    const QString path = m_downloads->filePath("notes.bin");
    QByteArray bytes;
    // The term i / 1000 shifts the pattern as the file goes on. With i * 7 alone the bytes would
    // repeat every 256, and pieces swapped or repeated at such a distance would compare equal. So
    // byte 0 is 0, while byte 1024 is 7168 + 1, which is 1 as a char.
    for (int i = 0; i < 1500000; ++i)
        bytes.append(char(i * 7 + i / 1000));
    {
        // The block closes the file, and so flushes it, before alice is told to send it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    alice->write("file bob " + path.toUtf8());
    QVERIFY(alice->waitForLine("C2CFile ok"));
    const QString saved = m_downloads->filePath("bob/notes.bin");
    QVERIFY(bob->waitForLine(
        QStringLiteral("received file \"%1\" (1500000 bytes), saved as %2").arg(path, saved)));
    alice->write("gfile team " + path.toUtf8());
    QVERIFY(alice->waitForLine("C2GFile ok"));
    // The name under which this second copy is saved is left open, since notes.bin is already
    // taken in bob's directory by the first.
    QVERIFY(bob->waitForLine(
        QStringLiteral("received file \"%1\" (1500000 bytes), saved as ").arg(path), 30000, true));
    QFile received(saved);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), bytes);
    // "echo" still answers, and a message to oneself comes back.
    alice->write("send echo are you there");
    QVERIFY(alice->waitForLine("message from echo: are you there"));
    alice->write("send alice note to self");
    QVERIFY(alice->waitForLine("message from alice: note to self"));

    // The end of its input ends a chat. The lists below are compared after both exits, when no
    // further line can come.
    alice->closeInput();
    bob->closeInput();
    QVERIFY(alice->waitForExit());
    QVERIFY(bob->waitForExit());
    // Each saw only its own traffic: the group message did not come back to
    // its sender, and bob got nothing meant for echo or alice herself.
    QVERIFY(!alice->lines().contains("message from team: hi team"));
    // The whole list is compared, so a doubled, misplaced or unexpected message fails here even
    // though each wait above was met. bob was sent two texts and two files, which makes four
    // lines.
    QCOMPARE(bob->linesStartingWith("message from"),
        (QStringList {"message from alice: hello bob", "message from team: hi team",
            "message from alice: alice", "message from team: team"}));
}

void TestSharedProcesses::threeChatsShareAGroup()
{
    auto alice = chat("alice");
    auto bob = chat("bob");
    auto carol = chat("carol");
    QVERIFY(alice && bob && carol);
    // Nobody creates lobby here, yet each join succeeds, and echo is a member ahead of the three.
    // Each join is awaited before the next is written, which fixes the order of the member list
    // below.
    for (ChildProcess *member : {alice.get(), bob.get(), carol.get()}) {
        member->write("join lobby");
        QVERIFY(member->waitForLine("JoinGroup ok"));
    }
    carol->write("members lobby");
    QVERIFY(carol->waitForLine("MemberList ok: echo, alice, bob, carol"));

    bob->write("gsend lobby hi all");
    QVERIFY(alice->waitForLine("message from lobby: hi all"));
    QVERIFY(carol->waitForLine("message from lobby: hi all"));
    // echo answers the sender in the group.
    QVERIFY(bob->waitForLine("message from lobby: hi all"));

    carol->write("send alice psst");
    QVERIFY(alice->waitForLine("message from carol: psst"));
    carol->write("quit lobby");
    QVERIFY(carol->waitForLine("QuitGroup ok"));
    // Leaving takes effect for sending as well as for receiving: this text is refused, and the
    // next one in the group must not reach carol.
    carol->write("gsend lobby gone");
    QVERIFY(carol->waitForLine("C2G failed (code 70012: not a member)"));
    alice->write("gsend lobby second");
    QVERIFY(bob->waitForLine("message from lobby: second"));

    for (ChildProcess *member : {alice.get(), bob.get(), carol.get()})
        member->closeInput();
    for (ChildProcess *member : {alice.get(), bob.get(), carol.get()})
        QVERIFY(member->waitForExit());
    // carol has the text sent while she was a member and not "second", which alice sent after she
    // had quit.
    QCOMPARE(carol->linesStartingWith("message from"), (QStringList {"message from lobby: hi all"}));
    // The first line is echo's answer to bob's own text and the second is alice's text. The list
    // would be longer if bob's text came back to him directly as well, or if echo's answer to
    // alice reached the whole group.
    QCOMPARE(bob->linesStartingWith("message from"),
        (QStringList {"message from lobby: hi all", "message from lobby: second"}));
}

void TestSharedProcesses::messagesWaitForTheNextLogIn()
{
    {
        // alice's process lives and exits within this block, before bob's starts, so what bob
        // receives later can have waited nowhere but in Redis.
        auto alice = chat("alice");
        QVERIFY(alice);
        for (int i = 1; i <= 3; ++i) {
            alice->write("send bob waiting " + QByteArray::number(i));
            QVERIFY(alice->waitForLine("C2C ok"));
        }
        alice->write("create team");
        // Written without waiting for the group's creation. The send can succeed only after it, so
        // the requests must be carried out in the order of the input lines.
        alice->write("gsend team none yet");
        QVERIFY(alice->waitForLine("C2G ok"));
        alice->closeInput();
        QVERIFY(alice->waitForExit());
    }
    auto bob = chat("bob");
    QVERIFY(bob);
    QVERIFY(bob->waitForCount("message from", 3));
    bob->write("logout");
    QVERIFY(bob->waitForLine("Logout ok"));
    // Delivered once: a second log-in finds nothing waiting.
    bob->write("login bob");
    QVERIFY(bob->waitForLine("Login ok"));
    // alice is still a member although her process has exited: membership belongs to the stored
    // group, not to a running session.
    bob->write("members team");
    QVERIFY(bob->waitForLine("MemberList ok: alice"));
    bob->closeInput();
    QVERIFY(bob->waitForExit());
    // Exactly the three texts, in the order sent. The group's text is not among them, as bob never
    // joined the group, and a text delivered again at the second log-in would make the list
    // longer.
    QCOMPARE(bob->linesStartingWith("message from"),
        (QStringList {"message from alice: waiting 1", "message from alice: waiting 2",
            "message from alice: waiting 3"}));
}

void TestSharedProcesses::aSecondLogInForcesTheFirstOffline()
{
    auto first = chat("bob");
    auto alice = chat("alice");
    QVERIFY(first && alice);
    auto second = chat("bob");
    QVERIFY(second);
    QVERIFY(first->waitForLine("forced offline: signed in elsewhere"));
    // The old session must fail by itself with "not logged in". If it could still send, two
    // processes would act as bob at once.
    first->write("send alice from the old session");
    QVERIFY(first->waitForLine("C2C failed (code 70003: not logged in)"));

    alice->write("send bob for the new session");
    QVERIFY(second->waitForLine("message from alice: for the new session"));
    // The forced-offline session logging in again is a log-in elsewhere too.
    first->write("login bob");
    QVERIFY(first->waitForLine("Login ok"));
    QVERIFY(second->waitForLine("forced offline: signed in elsewhere"));
    // A log-out ends only its own session.
    second->write("logout");
    QVERIFY(second->waitForLine("Logout failed (code 70003: not logged in)"));
    alice->write("send bob back again");
    QVERIFY(first->waitForLine("message from alice: back again"));

    for (ChildProcess *process : {first.get(), second.get(), alice.get()})
        process->closeInput();
    for (ChildProcess *process : {first.get(), second.get(), alice.get()})
        QVERIFY(process->waitForExit());
    // Each text reached the session that was current when it was sent and no other, which the two
    // whole lists show together.
    QCOMPARE(first->linesStartingWith("message from"), (QStringList {"message from alice: back again"}));
    QCOMPARE(
        second->linesStartingWith("message from"), (QStringList {"message from alice: for the new session"}));
}

void TestSharedProcesses::aLogInElsewhereReachesTheOldSessionAtOnce()
{
    auto first = chat("bob");
    QVERIFY(first);
    // Entries that are no message keep the old session's reads busy, so that
    // only the notice can tell it of its end, not a read that comes back empty.
    const QString inbox = m_nameSpace + QStringLiteral(":{u:bob}:inbox");
    const auto keepBusy = [&] { m_redis.cli({"XADD", inbox, "*", "not", "a message"}); };
    // Started by hand, as chat() would wait for the log-in without a break, and the inbox has to
    // be fed meanwhile. The directory bob2 keeps its downloads apart from those of the first bob.
    ChildProcess second(QStringLiteral(QUORVEL_CHAT),
        {QStringLiteral("--downloads"), m_downloads->filePath("bob2")},
        sharedEnvironment(m_redis.url(), m_nameSpace));
    QVERIFY(second.started());
    second.write("login bob");
    const QDeadlineTimer loggedIn(30000);
    // Waits in slices of 50 ms and adds an entry after each, so that the old session's reads keep
    // finding something during the whole log-in.
    while (!second.waitForLine(QStringLiteral("Login ok"), 50)) {
        QVERIFY2(!loggedIn.hasExpired(), second.report().constData());
        keepBusy();
    }
    QElapsedTimer sinceLogIn;
    sinceLogIn.start();
    while (!first->waitForLine(QStringLiteral("forced offline: signed in elsewhere"), 50)) {
        // A limit to end the loop if no notice comes at all. The bound that the case is about,
        // 3000 ms, is checked after the loop, so that a late notice is reported with its time.
        QVERIFY2(sinceLogIn.elapsed() < 10000, "the old session never heard of the log-in elsewhere");
        keepBusy();
    }
    QVERIFY2(
        sinceLogIn.elapsed() <= kNoticeBoundMs, qPrintable(QString::number(sinceLogIn.elapsed()) + " ms"));
}

void TestSharedProcesses::eightProcessesGetEveryMessageOnceInOrder()
{
    constexpr int kProcesses = 8;
    constexpr int kMessages = 2000;
    QStringList users;
    for (int i = 0; i < kProcesses; ++i)
        users.append(QStringLiteral("user%1").arg(i));
    // Texts go to the others in turn, so each receiver's count is known.
    std::map<QString, std::map<QString, QList<int>>> expected; // receiver, sender, numbers
    // The comparison below holds only if the peers deal out their texts in this same turn. With
    // seven others, 2000 texts give the first five 286 each and the last two 285: user0 sends
    // user1 the numbers 0, 7, 14 up to 1995. Over all senders user0 is due 7 * 286 = 2002 texts,
    // and user7 7 * 285 = 1995.
    for (const QString &sender : std::as_const(users)) {
        QStringList others = users;
        others.removeOne(sender);
        for (int n = 0; n < kMessages; ++n)
            expected[others.at(n % others.size())][sender].append(n);
    }
    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (const QString &user : std::as_const(users)) {
        QStringList others = users;
        others.removeOne(user);
        int count = 0;
        for (const auto &[sender, numbers] : expected[user])
            count += numbers.size();
        // The processes start one after another, so the early ones may send to users who have not
        // logged in yet. Each is told how many texts to expect, and the number must be exact: too
        // high, and the process would wait for texts that never come.
        processes.push_back(peer({user, "--to", others.join(','), "--count", QString::number(kMessages),
            "--expect", QString::number(count)}));
        QVERIFY(processes.back()->started());
    }
    // One deadline for all eight together, not one for each: every wait gets what the earlier ones
    // have left, and 0 once it has run out.
    const QDeadlineTimer deadline(kPeersBoundMs);
    for (auto &process : processes)
        QVERIFY2(process->waitForExit(int(deadline.remainingTime())), process->report().constData());

    // The captures are the peer that the service names, the sender written in the text itself, and
    // the text's number. The first two must agree, or a text was credited to the wrong user.
    static const QRegularExpression received(QStringLiteral("^from (\\S+) (\\S+) (\\d+)$"));
    int total = 0;
    for (int i = 0; i < kProcesses; ++i) {
        QVERIFY2(processes[i]->exitCode() == 0, processes[i]->report().constData());
        QVERIFY2(processes[i]->linesStartingWith("failed").isEmpty(), processes[i]->report().constData());
        std::map<QString, QList<int>> got;
        for (const QString &line : processes[i]->linesStartingWith("from ")) {
            const QRegularExpressionMatch match = received.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            QCOMPARE(match.captured(1), match.captured(2)); // the peer is the sender
            got[match.captured(1)].append(match.captured(3).toInt());
            ++total;
        }
        // Numbers are compared as lists for each sender, so a lost, doubled or swapped text fails.
        // How the texts of different senders mix is not fixed, and is not checked.
        QCOMPARE(got, expected[users[i]]);
    }
    // 8 * 2000 = 16000. As each receiver already matched its table, this also shows that the
    // tables account for every text sent.
    QCOMPARE(total, kProcesses * kMessages);
}

void TestSharedProcesses::aKilledReceiverGetsWhatItHadNotHandled()
{
    constexpr int kMessages = 200;
    constexpr int kHandled = 20;
    // bob has not logged in yet, so all 200 texts are waiting in his inbox when his process
    // starts.
    auto alice = peer({"alice", "--to", "bob", "--count", QString::number(kMessages), "--expect", "0"});
    QVERIFY(alice->waitForExit());
    QCOMPARE(alice->exitCode(), 0);

    // bob's observer stops inside a batch: its 20th message is handled, the
    // rest of the batch is not.
    auto killed = peer({"bob", "--stall-after", QString::number(kHandled)});
    QVERIFY(killed->waitForCount("from ", kHandled));
    killed->kill();
    const QStringList handled = killed->linesStartingWith("from ");
    // The observer has stopped, so no text after the 20th may have been printed before the kill.
    QCOMPARE(handled.size(), kHandled);

    auto again = peer({"bob", "--expect", QString::number(kMessages - kHandled)});
    QVERIFY(again->waitForExit());
    QCOMPARE(again->exitCode(), 0);
    QStringList later = again->linesStartingWith("from ");
    // At least once: the batch that was in the observer comes again whole,
    // in order, and nothing is missing.
    QStringList all;
    for (int n = 0; n < kMessages; ++n)
        all.append(QStringLiteral("from alice alice %1").arg(n));
    // Has to come before the next two checks: with fewer than 180 lines, the start passed to mid()
    // would be negative.
    QVERIFY2(later.size() >= kMessages - kHandled, qPrintable(QString::number(later.size())));
    // The last 180 lines must be texts 20 to 199, the ones that the killed process never handled.
    QCOMPARE(later.mid(later.size() - (kMessages - kHandled)), all.mid(kHandled));
    // Whatever came again must be an unbroken run up to the last text. With 200 lines the list
    // starts at text 0, with 180 at text 20; a gap or a text doubled within this second run fails.
    QCOMPARE(later, all.mid(kMessages - later.size()));
}

void TestSharedProcesses::aStoppedRedisFailsRequestsWithinTheBoundUntilItIsBack()
{
    auto bob = peer({"bob"});
    QVERIFY(bob->waitForLine("logged in"));
    // At one text every 20 ms, 100000 texts last over half an hour, so the traffic outlasts the
    // stop and the restart. Both peers are killed at the end instead of being awaited.
    auto alice = peer({"alice", "--to", "bob", "--count", "100000", "--interval", "20"});
    QVERIFY(alice->waitForLine("logged in"));
    QVERIFY(bob->waitForCount("from ", 10));

    m_redis.stop();
    QVERIFY(alice->waitForLine("failed 70015", 30000, true));
    QString error;
    QVERIFY2(m_redis.restart(&error), qPrintable(error));
    // Traffic again: bob's session is restored and alice's texts reach it.
    const int before = bob->linesStartingWith("from ").size();
    QVERIFY(bob->waitForCount("from ", before + 10));
    alice->kill();
    bob->kill();

    const QStringList failures = alice->linesStartingWith("failed ");
    QVERIFY(!failures.isEmpty());
    // A failure line holds the code and then the time in ms: "failed 70015 3200" passes, as 3200
    // is within 5000. Another code fails the case, however quickly it came.
    for (const QString &failure : failures) {
        const QStringList parts = failure.split(' ');
        QCOMPARE(parts.at(1), QStringLiteral("70015"));
        QVERIFY2(parts.at(2).toInt() <= kUnavailableBoundMs + kSlackMs, qPrintable(failure));
    }
}

void TestSharedProcesses::thePasswordGoesToRedisAloneAndNoSignatureIsStored()
{
    // Both values are new in each run, so finding one in an output or in Redis can only mean that
    // it came from here.
    const QString password = QStringLiteral("pw-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString signature = QStringLiteral("sig-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    RedisServer guarded;
    // Set before the start, since a server takes these as its command line.
    guarded.setExtraArguments({"--requirepass", password});
    QUORVEL_START_REDIS(guarded);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = sharedEnvironment({}, m_nameSpace);
    environment.remove("QUORVEL_EMULATOR_SERVICE");
    environment.insert("QUORVEL_EMULATOR_JOURNAL", dir.filePath("journal.txt"));
    environment.insert("QUORVEL_EMULATOR_EVENTS", dir.filePath("events.txt"));
    const QString port = QString::number(guarded.port());
    // Gives back the process with the result, because the caller still needs its output, and
    // because QVERIFY cannot be used in a lambda that returns a value. Input is closed after the
    // awaited line, so the exit does not cut the exchange short.
    const auto run = [&](const QString &url, const QString &awaited) {
        auto process = std::make_unique<ChildProcess>(QStringLiteral(QUORVEL_CHAT),
            QStringList {"--verbose", "--downloads", dir.path(), "--service", url}, environment);
        process->write("login alice " + signature.toUtf8());
        process->write("send echo hello");
        const bool seen = process->waitForLine(awaited);
        process->closeInput();
        return std::make_pair(std::move(process), seen);
    };
    auto [right, answered] = run("redis://:" + password + "@127.0.0.1:" + port, "message from echo: hello");
    QVERIFY(answered);
    QVERIFY(right->waitForExit());
    QCOMPARE(right->linesStartingWith("Login"), (QStringList {"Login ok"}));
    // The wrong password contains the right one, so the single search below finds a leak of
    // either. The awaited line answers the send, which comes after the log-in, so the failed
    // log-in has been reported by then.
    auto [wrong, refused]
        = run("redis://:not-" + password + "@127.0.0.1:" + port, "C2C failed (code 70003: not logged in)");
    QVERIFY(refused);
    QVERIFY(wrong->waitForExit());
    QCOMPARE(
        wrong->linesStartingWith("Login"), (QStringList {"Login failed (code 70015: service unavailable)"}));
    // Both processes have exited, so their error output is complete.
    const QByteArray said = right->standardError() + wrong->standardError();
    // The real cause, once, and no claim that Redis is away.
    const QByteArray refusal
        = "libtim emulator: the shared service at redis://:***@127.0.0.1:" + port.toUtf8()
        + " refused authentication (WRONGPASS invalid username-password pair or user is disabled.)\n";
    // Two requests were made with the wrong password, a log-in and a send, and the cause may be
    // told once. The text is matched whole, with the password shown as ***.
    QVERIFY2(wrong->standardError().count(refusal) == 1, said.constData());
    QVERIFY2(!said.contains("unreachable"), said.constData());

    QByteArray everything = said + right->lines().join('\n').toUtf8() + wrong->lines().join('\n').toUtf8();
    for (const char *file : {"journal.txt", "events.txt"}) {
        QFile log(dir.filePath(file));
        // Both files must exist, or the search below would pass without having looked at them.
        QVERIFY(log.open(QIODevice::ReadOnly));
        everything += log.readAll();
    }
    QVERIFY(!everything.contains(password.toUtf8()));
    // Everything Redis holds, as one dump: no signature in it.
    const QString keys = guarded.cli({"--scan"});
    // Shows that the scan really reached alice's data. An empty list of keys would otherwise let
    // the search for the signature pass.
    QVERIFY(keys.contains("{u:alice}:notices"));
    QString stored;
    for (const QString &key : keys.split('\n', Qt::SkipEmptyParts))
        stored += guarded.cli({"DUMP", key});
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(signature));
}

QTEST_GUILESS_MAIN(TestSharedProcesses)
#include "tst_shared_processes.moc"
