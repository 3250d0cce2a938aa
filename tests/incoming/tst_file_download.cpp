// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Downloads of received files: each started download ends in exactly one
// sigRecFile or one failed "ReceiveFile" result, reporting its own name.
#include "emulator_fixture.h"
#include "file_download.h"
#include "incoming_fixture.h"
#include "log_capture.h"
#include <quorvel/quorvel.h>

#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

// QtTest stores column values as QVariant, which needs these types declared as metatypes.
Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(std::vector<bool>)
Q_DECLARE_METATYPE(std::vector<timemu::Element>)

using incoming::file;
using incoming::Receiver;

namespace {

// Tests compare the whole object, so an additional, missing or differently spelled key fails as
// surely as a wrong code.
QJsonObject failedReceive(int code)
{
    return QJsonObject {{"Success", false}, {"RequstType", "ReceiveFile"}, {"ErrorCode", code}};
}

QStringList namesOf(const QList<Receiver::File> &files)
{
    QStringList names;
    for (const Receiver::File &f : files)
        names.append(f.name);
    return names;
}

// The file name that ends a download's error line.
QString nameInErrorLine(const QString &line)
{
    // The first part is greedy, so the capture starts after the last quote, space, quote sequence.
    // From "Error! code = <9> desc = <lost>" "two.txt" it takes two.txt. A line that does not
    // match gives an empty string.
    static const QRegularExpression name(QString::fromLatin1(R"re(^"Error! .*" "(.*)"$)re"));
    return name.match(line).captured(1);
}

// Puts all the files into one message and delivers it on the calling thread, so the downloads have
// been started, or refused, when this returns.
void deliverFiles(const std::vector<timemu::Element> &files)
{
    timemu::deliverMessages({{"alice", kCnvC2C, files}});
}

// A receiver as the host guide writes one: the bytes copied in a direct
// slot, on the SDK's thread, and handed to the receiver's own thread.
class FileSaver : public QObject
{
public:
    FileSaver()
    {
        Quorvel *im = Quorvel::getInstance();
        //! [copy-file-bytes]
        QObject::connect(
            im, &Quorvel::sigRecFile, this,
            [this](const QString &name, const char *buf, uint32_t len) {
                const QByteArray bytes(buf, int(len)); // copied while buf is valid
                QMetaObject::invokeMethod(this, [this, name, bytes] { saveFile(name, bytes); });
            },
            Qt::DirectConnection);
        //! [copy-file-bytes]
    }

    struct Saved {
        QString name;
        QByteArray bytes;
        QThread *thread;
    };
    QList<Saved> saved;

private:
    void saveFile(const QString &name, const QByteArray &bytes)
    {
        saved.append({name, bytes, QThread::currentThread()});
    }
};

} // namespace

class TestFileDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { incoming::resetAndRegister(); }

    void downloadReportsItsFileName_data();
    void downloadReportsItsFileName();
    void downloadsCompletedAfterBothStartedReportTheirOwnNames_data();
    void downloadsCompletedAfterBothStartedReportTheirOwnNames();
    void fileBytesArriveWholeAndNoResult_data();
    void fileBytesArriveWholeAndNoResult();
    void bytesAreTheSdksOwn();
    void queuedReceiverOfTheBytes();
    void bytesCopiedInADirectSlotReachTheReceiversThread();
    void failedDownloadReportsReceiveFile_data();
    void failedDownloadReportsReceiveFile();
    void refusedDownloadIsReportedAtOnce();
    void everyStartedDownloadEndsOnce();
    void downloadsPendingAtShutdownAreReportedFailed();
    void everyWayOutFreesTheDownloadOnce_data();
    void everyWayOutFreesTheDownloadOnce();
};

// The names cover the limits of the name read: its 100-byte capacity, an inner NUL and a refusal.
// Each row lists the names in the order in which the downloads start.
void TestFileDownload::downloadReportsItsFileName_data()
{
    QTest::addColumn<std::vector<timemu::Element>>("files");
    QTest::addColumn<QStringList>("names");

    const std::string longName(100, 'n');
    QTest::newRow("plain") << std::vector {file("notes.txt")} << QStringList {"notes.txt"};
    QTest::newRow("UTF-8") << std::vector {file("caf\xc3\xa9.txt")}
                           << QStringList {QString::fromUtf8("caf\xc3\xa9.txt")};
    // Each long name follows a short one, so that a read past the buffer
    // would pick up what the short one left behind.
    QTest::newRow("exactly 100 bytes")
        << std::vector {file("a"), file(longName)} << QStringList {"a", QString::fromStdString(longName)};
    // The name has 104 bytes, of which the read takes the first 100, so the extension is lost.
    QTest::newRow("cut at 100 bytes") << std::vector {file("a"), file(longName + ".txt")}
                                      << QStringList {"a", QString::fromStdString(longName)};
    // The length 7 is given explicitly, since building the string from the bare literal would
    // already drop the NUL and the b.
    QTest::newRow("ends at its first NUL")
        << std::vector {file(std::string("a.txt\0b", 7))} << QStringList {"a.txt"};
    // A name that cannot be read does not stop the download. It must be reported with an empty
    // name and not with first.txt, left from the read before.
    QTest::newRow("refused read after a name")
        << std::vector {file("first.txt"), file(std::nullopt)} << QStringList {"first.txt", ""};
}

void TestFileDownload::downloadReportsItsFileName()
{
    QFETCH(std::vector<timemu::Element>, files);
    QFETCH(QStringList, names);
    Receiver receiver;

    deliverFiles(files);
    // completeAll returns how many downloads it ended, which shows that every file element of the
    // row started one.
    QCOMPARE(timemu::completeAll(timemu::Outcome::succeeded()), std::size_t(names.size()));

    QCOMPARE(namesOf(receiver.files()), names);
}

void TestFileDownload::downloadsCompletedAfterBothStartedReportTheirOwnNames_data()
{
    QTest::addColumn<std::vector<bool>>("succeed"); // for "one.txt", "two.txt"
    QTest::newRow("both succeed") << std::vector {true, true};
    QTest::newRow("both fail") << std::vector {false, false};
    QTest::newRow("first fails") << std::vector {false, true};
    QTest::newRow("second fails") << std::vector {true, false};
}

// Both downloads are pending at the same time, so each must carry its own name. If they shared
// storage for it, the second start would overwrite the first and both would report two.txt.
void TestFileDownload::downloadsCompletedAfterBothStartedReportTheirOwnNames()
{
    QFETCH(std::vector<bool>, succeed);
    Receiver receiver;
    deliverFiles({file("one.txt", "1"), file("two.txt", "22")});
    const std::vector<timemu::PendingRequest> pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(2));
    // Capturing starts after the delivery, so the lines written when the downloads started are not
    // among the expected ones.
    LogCapture log;

    // The later download completes first.
    QStringList expectedFiles, expectedLog;
    const QStringList names {"one.txt", "two.txt"};
    // Counting down completes two.txt before one.txt, and the expected lists grow in that same
    // order. For "second fails" the log is the error line of two.txt, then "Success 1" and the
    // ReceiveFile line of one.txt.
    for (int i = 1; i >= 0; --i) {
        const bool ok = succeed[static_cast<std::size_t>(i)];
        QVERIFY(timemu::complete(pending[static_cast<std::size_t>(i)].id,
            ok ? timemu::Outcome::succeeded() : timemu::Outcome::failed(9, std::string("lost"))));
        if (ok) {
            expectedFiles.append(names[i]);
            // The contents "1" and "22" are one and two bytes long, so the length in the success
            // line equals i + 1.
            expectedLog << QStringLiteral("Success %1").arg(i + 1)
                        << QStringLiteral("ReceiveFile:: \"%1\"").arg(names[i]);
        } else {
            expectedLog << QStringLiteral("\"Error! code = <9> desc = <lost>\" \"%1\"").arg(names[i]);
        }
    }

    QCOMPARE(namesOf(receiver.files()), expectedFiles);
    QCOMPARE(log.lines(), expectedLog);
}

void TestFileDownload::fileBytesArriveWholeAndNoResult_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A file without bytes still counts as received: one sigRecFile with length 0 and the line
    // "Success 0".
    QTest::newRow("empty file") << QByteArray();
    // The length 4 keeps the leading NUL, which would otherwise end the array before its first
    // byte.
    QTest::newRow("binary with NUL bytes") << QByteArray("\x00\xff\x00z", 4);
    // 1 << 20 is 1048576 bytes, far more than the 8000 that a text or custom data read takes, so
    // file content must not pass through a buffer of that size.
    QTest::newRow("large") << QByteArray(1 << 20, 'x');
}

void TestFileDownload::fileBytesArriveWholeAndNoResult()
{
    QFETCH(QByteArray, bytes);
    Receiver receiver;
    deliverFiles({file("data.bin", bytes.toStdString())});
    LogCapture log;

    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded()));

    QCOMPARE(receiver.files().size(), 1);
    const Receiver::File received = receiver.files().at(0);
    QCOMPARE(received.name, QStringLiteral("data.bin"));
    QCOMPARE(received.length, uint32_t(bytes.size()));
    QCOMPARE(received.bytes, bytes);
    // Success is announced by sigRecFile alone; sigResult is kept for downloads that fail.
    QCOMPARE(receiver.results().size(), 0);
    const QStringList expectedLog {
        QStringLiteral("Success %1").arg(bytes.size()), R"(ReceiveFile:: "data.bin")"};
    QCOMPARE(log.lines(), expectedLog);
}

void TestFileDownload::bytesAreTheSdksOwn()
{
    // Called as the SDK would for a download whose record carries no name.
    Receiver receiver;
    LogCapture log;
    static const char bytes[] = "abc";

    // The last argument stands where a download's record would be. With null there, the bytes must
    // still be announced, under an empty name, and nothing may be read through the pointer.
    quorvel::onFileDownloaded(bytes, 3, nullptr);

    QCOMPARE(receiver.files().size(), 1);
    QCOMPARE(receiver.files().at(0).pointer, bytes);
    QCOMPARE(receiver.files().at(0).length, uint32_t(3));
    QCOMPARE(receiver.files().at(0).name, QString());
    const QStringList expectedLog {"Success 3", R"(ReceiveFile:: "")"};
    QCOMPARE(log.lines(), expectedLog);
}

// A slot connected with a context object runs queued on the context's
// thread, since the download ends on the SDK's. Qt 5 refuses to queue the
// emission, with a warning, and the slot never runs. Qt 6 queues it without
// a word: the slot runs after the emission, with the address of bytes that
// were valid only during it.
void TestFileDownload::queuedReceiverOfTheBytes()
{
    Receiver direct;
    QObject context;
    QList<QPair<const char *, uint32_t>> queued;
    connect(Quorvel::getInstance(), &Quorvel::sigRecFile, &context,
        [&](const QString &, const char *buf, uint32_t len) {
            queued.append({buf, len});
        });
    deliverFiles({file("data.bin", "bytes")});
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^QObject::connect: Cannot queue arguments of type 'uint32_t'")));
#endif

    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QCOMPARE(direct.files().size(), 1);
    QCOMPARE(direct.files().at(0).bytes, QByteArray("bytes"));
    QCoreApplication::sendPostedEvents(&context, QEvent::MetaCall);

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QCOMPARE(queued.size(), 1);
    // Compared as addresses: the bytes there must not be read any more.
    QCOMPARE(static_cast<const void *>(queued.at(0).first),
        static_cast<const void *>(direct.files().at(0).pointer));
    QCOMPARE(queued.at(0).second, uint32_t(5));
#else
    QVERIFY(queued.isEmpty());
#endif
}

void TestFileDownload::bytesCopiedInADirectSlotReachTheReceiversThread()
{
    FileSaver saver;
    deliverFiles({file("data.bin", "bytes")});

    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QVERIFY(saver.saved.isEmpty()); // queued to this thread, not run on the SDK's
    QCoreApplication::sendPostedEvents(&saver, QEvent::MetaCall);

    QCOMPARE(saver.saved.size(), 1);
    QCOMPARE(saver.saved.at(0).name, QStringLiteral("data.bin"));
    QCOMPARE(saver.saved.at(0).bytes, QByteArray("bytes"));
    QCOMPARE(saver.saved.at(0).thread, QThread::currentThread());
}

// Codes are passed through as they are, whether positive, negative or zero.
void TestFileDownload::failedDownloadReportsReceiveFile_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<std::optional<std::string>>("description");
    QTest::addColumn<QString>("line");

    QTest::newRow("with description") << 6200 << std::optional<std::string>("timeout")
                                      << R"("Error! code = <6200> desc = <timeout>" "report.pdf")";
    // A missing description leaves the brackets empty and does not suppress the line.
    QTest::newRow("without description")
        << -1 << std::optional<std::string>() << R"("Error! code = <-1> desc = <>" "report.pdf")";
    // The kind of outcome decides, not the code: a failure with code 0 is still reported as a
    // failure.
    QTest::newRow("zero code") << 0 << std::optional<std::string>("odd")
                               << R"("Error! code = <0> desc = <odd>" "report.pdf")";
}

void TestFileDownload::failedDownloadReportsReceiveFile()
{
    QFETCH(int, code);
    QFETCH(std::optional<std::string>, description);
    QFETCH(QString, line);
    Receiver receiver;
    deliverFiles({file("report.pdf", "PDF")});
    LogCapture log;

    QVERIFY(timemu::completeNext(timemu::Outcome::failed(code, description)));

    QCOMPARE(log.lines(), QStringList {line});
    // The result carries the code but neither the description nor the file name; those two appear
    // only in the debug line.
    QCOMPARE(receiver.results(), QList<QJsonObject> {failedReceive(code)});
    QCOMPARE(receiver.files().size(), 0);
}

void TestFileDownload::refusedDownloadIsReportedAtOnce()
{
    Receiver receiver;
    LogCapture log;
    // The refusal applies to one call only, so a.txt is refused with -5 while b.txt, from the same
    // message, starts normally.
    timemu::refuseNextCall("GetFileFromFileElem", -5);

    deliverFiles({file("a.txt", "A"), file("b.txt", "B")});

    // The refused download will never complete, so its failure comes at once.
    const QStringList expectedLog {R"(receive File:::<< "a.txt")",
        R"("Error! code = <-5> desc = <>" "a.txt")", R"(receive File:::<< "b.txt")"};
    QCOMPARE(log.lines(), expectedLog);
    QCOMPARE(receiver.results(), QList<QJsonObject> {failedReceive(-5)});
    // The peer is announced for both file elements, whether or not the download could start.
    QCOMPARE(receiver.messages().size(), 2);
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(1));

    QCOMPARE(timemu::completeAll(timemu::Outcome::succeeded()), std::size_t(1));
    QCOMPARE(namesOf(receiver.files()), QStringList {"b.txt"});
    // Still the one result from the refusal: completing b.txt must not report a.txt a second time.
    QCOMPARE(receiver.results().size(), 1);
}

void TestFileDownload::everyStartedDownloadEndsOnce()
{
    Receiver receiver;
    QStringList names;
    std::vector<timemu::Message> batch;
    for (int m = 0; m < 3; ++m) {
        timemu::Message message {"peer" + std::to_string(m), kCnvC2C, {}};
        for (int f = 0; f < 2; ++f) {
            const std::string name = "file-" + std::to_string(m) + "-" + std::to_string(f);
            message.elements.push_back(file(name, name));
            names.append(QString::fromStdString(name));
        }
        batch.push_back(message);
    }
    timemu::deliverMessages(batch);
    const std::vector<timemu::PendingRequest> pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(names.size()));
    LogCapture log;

    // Every other one fails; they complete on three threads at once.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const timemu::Outcome outcome
            = i % 2 ? timemu::Outcome::failed(int(i), std::nullopt) : timemu::Outcome::succeeded();
        QVERIFY(timemu::complete(pending[i].id, outcome, timemu::emulatorThread(int(i % 3))));
    }
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QCOMPARE(receiver.files().size() + receiver.results().size(), names.size());
    QStringList reported = namesOf(receiver.files());
    for (const QString &line : log.lines()) {
        if (line.startsWith(QLatin1String("\"Error!")))
            reported.append(nameInErrorLine(line));
    }
    reported.sort();
    QCOMPARE(reported, names);
    QCOMPARE(receiver.results().size(), names.size() / 2);
    QVERIFY(timemu::pendingRequests().empty());
}

void TestFileDownload::downloadsPendingAtShutdownAreReportedFailed()
{
    Receiver receiver;
    deliverFiles({file("one.txt"), file("two.txt")});

    // Shutting down must end both pending downloads before it returns: the results are checked
    // right after it, without waiting.
    Quorvel::getInstance()->uninitIM();

    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(receiver.results(),
        (QList<QJsonObject> {failedReceive(timemu::kCodeShutDown), failedReceive(timemu::kCodeShutDown)}));
    QCOMPARE(receiver.files().size(), 0);
}

void TestFileDownload::everyWayOutFreesTheDownloadOnce_data()
{
    QTest::addColumn<QString>("end");
    // The row name is also the test's input: its beginning selects how the download ends and its
    // ending selects the thread.
    for (const char *end : {"success", "success on an emulator thread", "failure",
             "failure on an emulator thread", "refusal", "shutdown", "reset"})
        QTest::newRow(end) << end;
}

void TestFileDownload::everyWayOutFreesTheDownloadOnce()
{
    QFETCH(QString, end);
    Receiver receiver;
    const int64_t before = quorvel::liveFileDownloads();
    if (end == "refusal")
        timemu::refuseNextCall("GetFileFromFileElem", 3);

    deliverFiles({file("a.txt", "A")});
    QCOMPARE(quorvel::liveFileDownloads(), before + (end == "refusal" ? 0 : 1));

    const timemu::Thread thread
        = end.endsWith("emulator thread") ? timemu::emulatorThread(1) : timemu::callerThread();
    if (end.startsWith("success"))
        QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), thread));
    else if (end.startsWith("failure"))
        QVERIFY(timemu::completeNext(timemu::Outcome::failed(8, std::nullopt), thread));
    else if (end == "shutdown")
        Quorvel::getInstance()->uninitIM();
    else if (end == "reset")
        timemu::reset();
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    // Freed once: neither kept nor freed a second time.
    QCOMPARE(quorvel::liveFileDownloads(), before);
    QCOMPARE(receiver.files().size() + receiver.results().size(), 1);
}

QTEST_GUILESS_MAIN(TestFileDownload)
#include "tst_file_download.moc"
