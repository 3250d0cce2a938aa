// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sending a file: the count of its characters, the SDK calls of the send,
// and its outcome.
#include "emulator_fixture.h"
#include "log_capture.h"
#include <quorvel/quorvel.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cctype>

#include <sys/stat.h>

namespace {

// Says what makeFile puts at a row's path before the send. Every kind but Given gets a fresh path
// in the temporary folder. Given hands the row's own path through untouched, so it suits devices
// and odd names that must not be created.
enum class FileKind { Regular, Missing, Fifo, Directory, Given };

using Send = void (Quorvel::*)(QString, QString);

// A path's journal line: the path as the journal quotes it, then its length.
QString pathCall(const QString &operation, const QString &quotedPath, int length)
{
    // #3 is the file element, the third handle of a send after conversation #1 and message #2. The
    // length counts UTF-8 bytes, not the characters of the QString.
    return operation + " #3 " + quotedPath + ' ' + QString::number(length);
}

QStringList fileSendCalls(int conversationType, const QString &target, const QString &quotedPath, int length)
{
    // The whole path is expected twice, as the path and again as the name; no step cuts it down to
    // its last component. The three handles are destroyed right after SendMsg, before any outcome
    // arrives.
    return {
        "CreateConversation",
        "TIMGetConversation #1 " + QString::number(conversationType) + ' ' + target,
        "CreateTIMMessage",
        "CreateFileElemHandle",
        pathCall("SetFileElemFilePath", quotedPath, length),
        pathCall("SetFileElemFileName", quotedPath, length),
        "AddElem #2 #3",
        "SendMsg #1 #2 @CompletionCallbacks",
        "DestroyConversation #1",
        "DestroyTIMMessage #2",
        "DestroyElem #3",
    };
}

// What one formatted extraction per character counts.
quint64 classicCharacterCount(const QByteArray &content)
{
    // Counts the bytes that are not white space, so "a b\nc" gives 3 and a NUL byte counts as one.
    // The cast matters because std::isspace is undefined for negative values, which a plain char
    // can hold from 0x80 up.
    return static_cast<quint64>(std::count_if(
        content.begin(), content.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); }));
}

QByteArray repeated(const QByteArray &pattern, int size)
{
    // Appends whole patterns until the size is reached or passed, then cuts the excess. The
    // pattern must not be empty, or the loop would not end for a positive size.
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes.append(pattern);
    bytes.truncate(size);
    return bytes;
}

int openDescriptorCount()
{
    // The entries of /proc/self/fd are links, and those to pipes or sockets lead to no ordinary
    // file, so QDir lists them only with QDir::System. The descriptor that the listing itself
    // opens may be counted too, but equally in each call, so a comparison of two counts still
    // holds.
    return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

} // namespace

// Needed for addColumn and QFETCH to carry a FileKind in a QVariant. It has to stand outside the
// unnamed namespace, as it specializes a template of Qt's.
Q_DECLARE_METATYPE(FileKind)

class TestOutgoingFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each test function and each data row. The expected journals rely
    // on it, since they name handles from #1 on and hold the calls of one send only.
    void init() { fixture::resetManual(); }

    void countIsLoggedAndTheSendRequested_data();
    void countIsLoggedAndTheSendRequested();
    void sendCallsTheSdkInOrder_data();
    void sendCallsTheSdkInOrder();
    void outcomeCarriesTheKind_data();
    void outcomeCarriesTheKind();
    void filesAreClosedOnEveryPath();

private:
    QString makeFile(FileKind kind, const QByteArray &content, const QString &given);

    QTemporaryDir m_dir;
    // Grows with each call of makeFile, so no two rows share a path and a Missing file cannot have
    // been left there by an earlier row.
    int m_fileSerial = 0;
};

void TestOutgoingFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Prepares what the kind asks for and returns the path to send. A failure ends the program through
// qFatal, because QVERIFY returns without a value and so cannot be used in a function that returns
// a QString.
QString TestOutgoingFiles::makeFile(FileKind kind, const QByteArray &content, const QString &given)
{
    const QString path = m_dir.filePath(QString("file%1").arg(++m_fileSerial));
    switch (kind) {
    case FileKind::Regular: {
        QFile file(path);
        // The file goes out of scope at the end of this case, which flushes and closes it. The
        // content is therefore on disk before the send reads it.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the test file");
        break;
    }
    case FileKind::Missing:
        break;
    case FileKind::Fifo:
        // Nothing ever opens the write end, so a plain blocking open for reading would hang the
        // test instead of failing it.
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            qFatal("cannot make the FIFO");
        break;
    case FileKind::Directory:
        if (!QDir().mkdir(path))
            qFatal("cannot make the directory");
        break;
    case FileKind::Given:
        return given;
    }
    return path;
}

void TestOutgoingFiles::countIsLoggedAndTheSendRequested_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("givenPath");
    QTest::addColumn<quint64>("count");

    const auto regular = [](const char *name, const QByteArray &content) {
        // The expected count comes from classicCharacterCount, except in the row below whose 3 is
        // written by hand and so does not depend on that helper.
        QTest::newRow(name) << FileKind::Regular << content << QString() << classicCharacterCount(content);
    };
    QTest::newRow("a b, line feed, c")
        << FileKind::Regular << QByteArray("a b\nc") << QString() << quint64(3);
    regular("empty file", QByteArray());
    regular("white space only", QByteArray(" \t\n\v\f\r \r\n"));
    // Of the 256 values, six are white space in the C locale (tab, line feed, vertical tab, form
    // feed, carriage return and space), which leaves a count of 250.
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.append(static_cast<char>(byte));
    regular("every byte value", everyByte);
    // The explicit length 3 is needed: without it the array would end at the first NUL and be
    // empty.
    regular("NUL bytes are characters", QByteArray("\0\0x", 3));
    // Longer than any read block, and not a multiple of one.
    regular("several blocks", repeated("ab \n\t\xff", 3 * 1024 * 1024 + 5));

    // From here on nothing can be counted. The rows expect a logged 0 and a send that is requested
    // all the same.
    QTest::newRow("missing path") << FileKind::Missing << QByteArray() << QString() << quint64(0);
    QTest::newRow("FIFO without a writer") << FileKind::Fifo << QByteArray() << QString() << quint64(0);
    QTest::newRow("directory") << FileKind::Directory << QByteArray() << QString() << quint64(0);
    // Reading to the end would never finish. The expected count is 0 although NUL bytes count as
    // characters in a regular file.
    QTest::newRow("endless device") << FileKind::Given << QByteArray() << "/dev/zero" << quint64(0);
    QTest::newRow("empty path") << FileKind::Given << QByteArray() << QString() << quint64(0);
    // As a C string this path would end early and name /dev/null. The SDK is still expected to get
    // all 11 bytes: nine, the NUL and the x.
    QTest::newRow("path holding U+0000")
        << FileKind::Given << QByteArray() << QString("/dev/null") + QChar(0) + "x" << quint64(0);
}

void TestOutgoingFiles::countIsLoggedAndTheSendRequested()
{
    QFETCH(FileKind, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, givenPath);
    QFETCH(quint64, count);
    const QString path = makeFile(kind, content, givenPath);
    // The given paths as the journal quotes them; the temporary folder's
    // paths need no escapes.
    const QMap<QString, QString> quotedGiven {{"/dev/zero", R"("/dev/zero")"}, {QString(), R"("")"},
        {QString("/dev/null") + QChar(0) + "x", R"("/dev/null\x00x")"}};
    // Checks that the path can be put between quotes as it stands. Its UTF-8 and Latin-1 forms are
    // equal only when it is pure ASCII, as U+00E9, for one, takes two bytes in the first and one
    // in the second.
    if (kind != FileKind::Given)
        QVERIFY2(!path.contains('"') && !path.contains('\\') && path.toUtf8() == path.toLatin1(),
            qPrintable(path));
    const QString quotedPath = kind == FileKind::Given ? quotedGiven.value(givenPath) : '"' + path + '"';
    // A Given path without an entry in quotedGiven yields an empty string, so a new row that lacks
    // its quoted form stops here. The empty path passes, because its quoted form is two quote
    // marks.
    QVERIFY(!quotedPath.isEmpty());
    LogCapture log;

    Quorvel::getInstance()->sendC2CFile("alice", path);

    QCOMPARE(log.lines(), QStringList {QString::number(count)});
    const QStringList pathCalls {
        pathCall("SetFileElemFilePath", quotedPath, path.toUtf8().size()),
        pathCall("SetFileElemFileName", quotedPath, path.toUtf8().size()),
    };
    QCOMPARE(fixture::journalOf({"SetFileElemFilePath", "SetFileElemFileName"}), pathCalls);
    QCOMPARE(fixture::journalOf({"SendMsg"}).size(), 1);
    // The request still waits for its outcome while, as the next check shows, every handle is
    // already released.
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(1));
    QCOMPARE(timemu::liveHandles(), std::vector<std::string>());
}

void TestOutgoingFiles::sendCallsTheSdkInOrder_data()
{
    QTest::addColumn<bool>("toGroup");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("to a peer, path with directories")
        << false << "alice"
        << "/home/alice/docs/q3/report.pdf"
        << fileSendCalls(1, R"("alice")", R"("/home/alice/docs/q3/report.pdf")", 30);
    // The path is expected as given, with its ".." unresolved: 5 + 3 + 9 = 17 bytes.
    QTest::newRow("to a group, relative path")
        << true << "@TGS#2a"
        << "docs/../notes.txt" << fileSendCalls(2, R"("@TGS#2a")", R"("docs/../notes.txt")", 17);
    // The 22 bytes are 8 for "/tmp/caf", 2 for U+00E9, 1 for the slash, 3 for U+4E2D, 4 for
    // U+1F600 and 4 for ".txt". The QString itself has only 17 code units.
    QTest::newRow("non-ASCII path in UTF-8 bytes")
        << false << "alice" << QString::fromUtf8("/tmp/caf\u00e9/\u4e2d\U0001F600.txt")
        << fileSendCalls(1, R"("alice")", R"("/tmp/caf\xc3\xa9/\xe4\xb8\xad\xf0\x9f\x98\x80.txt")", 22);
    QTest::newRow("non-ASCII group identifier in UTF-8")
        << true << QString::fromUtf8("\u4e2d\u00e9") << "/tmp/a"
        << fileSendCalls(2, R"("\xe4\xb8\xad\xc3\xa9")", R"("/tmp/a")", 6);
    QTest::newRow("empty path") << true << "g" << QString() << fileSendCalls(2, R"("g")", R"("")", 0);
}

void TestOutgoingFiles::sendCallsTheSdkInOrder()
{
    QFETCH(bool, toGroup);
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFETCH(QStringList, calls);
    LogCapture log;

    const Send send = toGroup ? &Quorvel::sendC2GFile : &Quorvel::sendC2CFile;
    (Quorvel::getInstance()->*send)(target, path);

    QCOMPARE(fixture::journal(), calls);
    QCOMPARE(timemu::liveHandles(), std::vector<std::string>());
    // Holds as long as no row's path names a file with characters to count. A new row should keep
    // to paths that do not exist.
    QCOMPARE(log.lines(), QStringList {"0"});
}

void TestOutgoingFiles::outcomeCarriesTheKind_data()
{
    QTest::addColumn<bool>("toGroup");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("kind");

    QTest::newRow("peer, success") << false << true << "C2CFile";
    QTest::newRow("peer, failure") << false << false << "C2CFile";
    QTest::newRow("group, success") << true << true << "C2GFile";
    QTest::newRow("group, failure") << true << false << "C2GFile";
}

void TestOutgoingFiles::outcomeCarriesTheKind()
{
    QFETCH(bool, toGroup);
    QFETCH(bool, success);
    QFETCH(QString, kind);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    // The file does not exist in the success rows either. The outcome is the one handed to the
    // emulator below and does not depend on the path.
    const Send send = toGroup ? &Quorvel::sendC2GFile : &Quorvel::sendC2CFile;
    (Quorvel::getInstance()->*send)("t", "/no/such/file");

    const int code = success ? 0 : 6017;
    // The outcome is delivered on one of the emulator's threads, so the spy may be read only after
    // waitIdle has returned.
    QVERIFY(timemu::completeNext(
        success ? timemu::Outcome::succeeded() : timemu::Outcome::failed(code, std::string("file not found")),
        timemu::emulatorThread(1)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), fixture::resultObject(success, kind, code));
}

void TestOutgoingFiles::filesAreClosedOnEveryPath()
{
    const QStringList paths {
        makeFile(FileKind::Regular, "abc", {}),
        makeFile(FileKind::Missing, {}, {}),
        makeFile(FileKind::Fifo, {}, {}),
        makeFile(FileKind::Directory, {}, {}),
        "/dev/zero",
    };
    // Taken after makeFile has closed its own files, so that only descriptors opened by the sends
    // can change the count.
    const int before = openDescriptorCount();

    // Five paths and two sends each make ten sends. One descriptor left open by each would raise
    // the count by ten, and a single leak on one path is enough to fail.
    for (const QString &path : paths) {
        Quorvel::getInstance()->sendC2CFile("alice", path);
        Quorvel::getInstance()->sendC2GFile("g", path);
    }

    QCOMPARE(openDescriptorCount(), before);
}

QTEST_GUILESS_MAIN(TestOutgoingFiles)
#include "tst_outgoing_files.moc"
