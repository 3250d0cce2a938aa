// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Bad input through the public interface: identifiers and texts of 1 MiB,
// with U+0000, with lone surrogates; file paths that name no readable
// regular file. Each reaches the SDK as documented and ends in exactly one
// outcome; no call hangs (each runs under a bound) or crashes.
#include "emulator_fixture.h"
#include "log_capture.h"
#include <quorvel/quorvel.h>

#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds both the calls run through returnsInTime and the wait for the helper process in the last
// test.
constexpr auto kCallBound = std::chrono::seconds(60);

// Runs a call on a thread of its own and waits for it a bounded time, so that
// a call that hangs fails the test instead of stalling the suite.
bool returnsInTime(std::function<void()> call)
{
    // Shared with the thread, because after a timeout this function returns while the detached
    // thread may still go on to set the promise.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([call = std::move(call), done] {
        call();
        done->set_value();
    }).detach();
    // On a timeout this gives false and leaves the thread running; a detached thread cannot be
    // joined or stopped.
    return returned.wait_for(kCallBound) == std::future_status::ready;
}

// Between quotes, as the journal shows bytes that need no escape.
QString inQuotes(const QString &plain)
{
    return QLatin1Char('"') + plain + QLatin1Char('"');
}

// Lists the kinds in the order of emission. The key "RequstType" is spelled as the results carry
// it; any other spelling would give empty strings here.
QStringList kindsOf(const QSignalSpy &results)
{
    QStringList kinds;
    for (const QList<QVariant> &arguments : results)
        kinds << arguments.at(0).toJsonObject().value(QStringLiteral("RequstType")).toString();
    return kinds;
}

// Five UTF-16 units with U+0000 as the third: a reader that stops at NUL gets "ab", one that is
// given the length gets all five.
QString withNul()
{
    return QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
}

// Takes bare code units, so that a row can hold half of a surrogate pair, which is no character by
// itself.
QString ofUtf16(std::initializer_list<char16_t> units)
{
    return QString::fromUtf16(units.begin(), static_cast<int>(units.size()));
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so pending
    // requests and journal entries are counted afresh for every row.
    void init() { fixture::resetManual(); }

    void oddTextsReachTheSdkAndEndOnce_data();
    void oddTextsReachTheSdkAndEndOnce();
    void pathsOfNoReadableFileCountZero_data();
    void pathsOfNoReadableFileCountZero();
    void growingFileIsCountedUpToAnEnd();
    void unreadableFileAsAnotherUser();
};

void TestBadInput::oddTextsReachTheSdkAndEndOnce_data()
{
    QTest::addColumn<QString>("value");
    // What the SDK gets where it takes a NUL-terminated string...
    QTest::addColumn<QByteArray>("terminated");
    // ...and where it takes the bytes with their length.
    QTest::addColumn<QByteArray>("counted");
    // Both as the journal shows them.
    QTest::addColumn<QString>("journalTerminated");
    QTest::addColumn<QString>("journalCounted");

    const QByteArray ascii(1 << 20, 'a');
    const QString inJournal = inQuotes(QString::fromLatin1(ascii));
    QTest::newRow("1 MiB of ASCII") << QString::fromLatin1(ascii) << ascii << ascii << inJournal << inJournal;
    const QString han((1 << 20) / 3, QChar(0x4e2d));
    const QString hanInJournal = inQuotes(QStringLiteral(R"(\xe4\xb8\xad)").repeated(han.size()));
    QTest::newRow("1 MiB of three-byte characters")
        << han << han.toUtf8() << han.toUtf8() << hanInJournal << hanInJournal;
    QTest::newRow("U+0000 inside") << withNul() << QByteArray("ab") << QByteArray("ab\0cd", 5) << R"("ab")"
                                   << R"("ab\x00cd")";
    QTest::newRow("1 MiB after U+0000")
        << (QChar(0) + QString::fromLatin1(ascii)) << QByteArray() << (QByteArray(1, '\0') + ascii) << R"("")"
        << QStringLiteral(R"("\x00)") + QString::fromLatin1(ascii) + '"';
    // Qt writes a question mark for a surrogate without its other half.
    QTest::newRow("lone high surrogate")
        << ofUtf16({u'a', 0xd800, u'b'}) << QByteArray("a?b") << QByteArray("a?b") << R"("a?b")"
        << R"("a?b")";
    QTest::newRow("lone low surrogate")
        << ofUtf16({u'a', 0xdc00, u'b'}) << QByteArray("a?b") << QByteArray("a?b") << R"("a?b")"
        << R"("a?b")";
    QTest::newRow("surrogates in the wrong order")
        << ofUtf16({0xdc00, 0xd800}) << QByteArray("??") << QByteArray("??") << R"("??")"
        << R"("??")";
}

void TestBadInput::oddTextsReachTheSdkAndEndOnce()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, terminated);
    QFETCH(QByteArray, counted);
    QFETCH(QString, journalTerminated);
    QFETCH(QString, journalCounted);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    LogCapture log;

    // The value everywhere: as identifier, text, custom data, group and path.
    QVERIFY(returnsInTime([value] {
        Quorvel *facade = Quorvel::getInstance();
        facade->login(1400, value, 0, value);
        facade->sendC2CMsg(value, value);
        facade->sendC2GMsg(value, value);
        facade->sendCustomC2CMsg(value, value);
        facade->sendCustomC2GMsg(value, value);
        facade->createGroup(value);
        facade->joinGroup(value);
        facade->quitGroup(value);
        facade->queryGroupMemberList(value);
        facade->sendC2GFile(value, value);
    }));

    QStringList operations;
    for (const timemu::PendingRequest &request : timemu::pendingRequests()) {
        operations << QString::fromStdString(request.operation);
        QVERIFY2(request.target == terminated.toStdString(), request.operation.c_str());
    }
    QCOMPARE(operations,
        (QStringList {"TIMLogin", "SendMsg", "SendMsg", "SendMsg", "SendMsg", "TIMCreateGroupV2",
            "TIMApplyJoinGroup", "TIMQuitGroup", "TIMGetGroupMembers", "SendMsg"}));

    const QString asTerminated = QLatin1Char(' ') + journalTerminated;
    const QString asCounted
        = QLatin1Char(' ') + journalCounted + QLatin1Char(' ') + QString::number(counted.size());
    const QStringList journal = fixture::journalOf({"TIMLogin", "SetContent", "SetCustomElemData",
        "SetNewGroupInfoGroupName", "SetFileElemFilePath", "SetFileElemFileName"});
    QCOMPARE(journal.size(), 8);
    QCOMPARE(journal.at(0),
        QStringLiteral("TIMLogin 1400 @UserInfo{\"0\" \"1400\"") + asTerminated + QStringLiteral("} [")
            + QString::number(terminated.size()) + QStringLiteral(" bytes] @CompletionCallbacks"));
    for (int i = 1; i <= 2; ++i)
        QVERIFY2(
            journal.at(i).startsWith(QLatin1String("SetContent ")) && journal.at(i).endsWith(asTerminated),
            qPrintable(journal.at(i).left(200)));
    for (int i = 3; i < journal.size(); ++i)
        QVERIFY2(journal.at(i).endsWith(asCounted), qPrintable(journal.at(i).left(200)));
    // No such file: its count is 0, and the send is requested all the same.
    QVERIFY(log.lines().contains(QStringLiteral("0")));

    QCOMPARE(timemu::completeAll(timemu::Outcome::failed(6004, std::string("refused"))), std::size_t(10));
    QCOMPARE(kindsOf(results),
        (QStringList {"Login", "C2C", "C2G", "C2C", "C2G", "CreateGroup", "JoinGroup", "QuitGroup",
            "MemberList", "C2GFile"}));
    for (const QList<QVariant> &arguments : results)
        QCOMPARE(arguments.at(0).toJsonObject().value(QStringLiteral("ErrorCode")).toInt(), 6004);
}

void TestBadInput::pathsOfNoReadableFileCountZero_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does
    // here.
    QTest::newRow("a FIFO without a writer") << "fifo";
    // Reading this device never comes to an end, so a count that reads until the end would not
    // return.
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("a path of 1 MiB") << "long";
}

void TestBadInput::pathsOfNoReadableFileCountZero()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = kind;
    if (kind == QLatin1String("folder")) {
        path = dir.path();
    } else if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("long")) {
        path = dir.path() + QLatin1Char('/') + QString(1 << 20, QLatin1Char('p'));
    }
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    LogCapture log;

    QVERIFY(returnsInTime([path] { Quorvel::getInstance()->sendC2CFile(QStringLiteral("peer"), path); }));

    QCOMPARE(log.lines(), QStringList {QStringLiteral("0")});
    const auto pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(1));
    QCOMPARE(pending[0].operation, std::string("SendMsg"));
    const QStringList named = fixture::journalOf({"SetFileElemFilePath"});
    QCOMPARE(named.size(), 1);
    // The temporary folder's paths need no escapes.
    QVERIFY2(!path.contains('"') && !path.contains('\\') && path.toUtf8() == path.toLatin1(),
        qPrintable(path.left(200)));
    QVERIFY(named.at(0).endsWith(
        QLatin1Char(' ') + inQuotes(path) + QLatin1Char(' ') + QString::number(path.toUtf8().size())));
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded()));
    QCOMPARE(kindsOf(results), QStringList {QStringLiteral("C2CFile")});
}

void TestBadInput::growingFileIsCountedUpToAnEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("growing")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    QVERIFY(fd >= 0);
    const QByteArray chunk(64 * 1024, 'x');
    // What the file holds before the send, sixteen chunks of 64 KiB, and so the least that the
    // count may be.
    constexpr qint64 kInitial = 1 << 20;
    constexpr qint64 kLimit = 64 << 20; // the writer stops here at the latest
    // Needs no atomic: this thread changes it before the writer starts and reads it again only
    // after the join.
    qint64 written = 0;
    while (written < kInitial)
        written += ::write(fd, chunk.constData(), chunk.size());

    // Set by the calling thread or by the test, and read by the writer, hence atomic.
    std::atomic<bool> sent {false};
    std::thread writer([&] {
        // Appends for as long as the send runs, so a count that chases the end of the file has a
        // moving target up to kLimit.
        while (!sent && written < kLimit) {
            const ssize_t n = ::write(fd, chunk.constData(), chunk.size());
            if (n <= 0)
                break;
            written += n;
        }
    });
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    LogCapture log;
    const bool returned = returnsInTime([&path, &sent] {
        Quorvel::getInstance()->sendC2CFile(QStringLiteral("peer"), QFile::decodeName(path));
        sent = true;
    });
    // Set again here for a call that ran out of time, so that the writer stops and the join
    // returns.
    sent = true;
    writer.join();
    ::close(fd);
    // Checked only after the join, because a failed check returns at once, and destroying a thread
    // that is still joinable ends the process.
    QVERIFY(returned);

    // The count ends at some end of the file: past what was there before the
    // send, and not past what was ever written.
    QCOMPARE(log.lines().size(), 1);
    bool number = false;
    // A line that is no number would read as 0, so the flag tells a bad line from a wrong count.
    const qint64 count = log.lines().at(0).toLongLong(&number);
    QVERIFY(number);
    QVERIFY2(count >= kInitial && count <= written,
        qPrintable(QStringLiteral("%1 of %2").arg(count).arg(written)));
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded()));
    QCOMPARE(kindsOf(results), QStringList {QStringLiteral("C2CFile")});
}

void TestBadInput::unreadableFileAsAnotherUser()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder open to all, so that only the file's own mode forbids it.
    QVERIFY(QFile::setPermissions(dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther));
    QFile file(dir.filePath(QStringLiteral("secret")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not to be counted");
    file.close();
    // No permission for anyone, the owner included. Root can still read such a file, hence the
    // separate process below.
    QVERIFY(file.setPermissions(QFileDevice::Permissions()));

    QProcess host;
    host.start(QStringLiteral(UNREADABLE_FILE_HOST), {file.fileName()});
    QVERIFY(host.waitForFinished(int(std::chrono::milliseconds(kCallBound).count())));
    // The exit code means something only after a normal exit, so a crash is ruled out before it is
    // read.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    // Code 77 skips the test and 78 fails it with a message of its own; any other code but 0 fails
    // below.
    if (host.exitCode() == 77)
        QSKIP("this machine does not let the test become a user other than root");
    QVERIFY2(host.exitCode() != 78, "the file is readable to the user of the test");
    QCOMPARE(host.exitCode(), 0);
    // The send is still requested after a count of 0, and the failure then arrives as one result
    // with code 6004. Empty parts are skipped because of the final line break.
    QCOMPARE(QString::fromUtf8(host.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList {"line 0", "pending SendMsg peer",
            "line \"Error! code = <6004> desc = <cannot read the file>\"", "result C2CFile false 6004"}));
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_bad_input.moc"
