// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Received messages: the standard-output trace, the debug lines and one
// sigRecMsg per text, custom or file element, with its own peer and content.
#include "emulator_fixture.h"
#include "incoming_fixture.h"
#include "log_capture.h"
#include "stdout_capture.h"
#include <quorvel/quorvel.h>

#include <QtTest>

#include <climits>

using incoming::custom;
using incoming::file;
using incoming::ofType;
using incoming::text;
using Batch = std::vector<timemu::Message>;
using Messages = QList<QPair<QString, QString>>;

namespace {

// The calls that fetch content, a name or a peer, or start a download. An element of an unhandled
// type must cause none of them.
const QStringList kReads {
    "GetContent", "GetCustomElemData", "GetFileElemFileName", "GetConversationPeer", "GetFileFromFileElem"};

QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

std::string repeatedBytes(char c, int count)
{
    return std::string(static_cast<std::size_t>(count), c);
}

// Returns the number of the first message in a trace, or -1 if there is none. Tests build their
// expected trace from it, so they do not depend on how many messages earlier cases delivered.
int firstNumber(const QByteArray &trace)
{
    const QList<int> numbers = incoming::messageNumbers(trace);
    return numbers.isEmpty() ? -1 : numbers.first();
}

} // namespace

class TestIncomingDispatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { incoming::resetAndRegister(); }

    void emptyBatchPrintsNothingAndKeepsTheCounter();
    void messageWithoutElementsStillUsesAConversation();
    void elementsAreReadInOrderWithFullCapacities();
    void textThenCustomComeInOrderFromOnePeer();
    void otherTypesPrintTheirTypeOnly_data();
    void otherTypesPrintTheirTypeOnly();
    void eachKindWritesItsDebugLine_data();
    void eachKindWritesItsDebugLine();
    void contentEndsAtItsFirstNul_data();
    void contentEndsAtItsFirstNul();
    void readsStopAtTheirCapacity_data();
    void readsStopAtTheirCapacity();
    void invalidUtf8DecodesWithoutHarm_data();
    void invalidUtf8DecodesWithoutHarm();
    void refusedReadYieldsAnEmptyText_data();
    void refusedReadYieldsAnEmptyText();
    void readsEndAtTheLengthWrittenBack_data();
    void readsEndAtTheLengthWrittenBack();
    void fileNamesEndAtTheLengthWrittenBack();
    void fileElementAnnouncesItsPeerAndStartsOneDownload();
    void receiverCanDeliverFromItsSlot();

private:
    void addMessageColumns();
    void verifyMessages();
};

// The column names must match those fetched in verifyMessages, and each data function that uses
// that check has to call this before adding rows.
void TestIncomingDispatch::addMessageColumns()
{
    QTest::addColumn<Batch>("batch");
    QTest::addColumn<Messages>("expected");
}

// Delivers the row's batch and compares every sigRecMsg.
void TestIncomingDispatch::verifyMessages()
{
    // QFETCH reads the current row of the running test, so it works in a helper too. A failing
    // comparison returns only from the helper, so callers should do nothing after it.
    QFETCH(Batch, batch);
    QFETCH(Messages, expected);
    QCOMPARE(incoming::deliver(batch).messages, expected);
}

void TestIncomingDispatch::emptyBatchPrintsNothingAndKeepsTheCounter()
{
    // A message without elements prints just its number, which makes it a probe for the counter.
    // If it prints 7 here, the same message must print 8 after the empty batch.
    const int before = firstNumber(incoming::deliver({{"alice", kCnvC2C, {}}}).trace);
    QVERIFY(before >= 0);
    // The probe made SDK calls of its own; they must be gone before the journal is checked for the
    // empty batch.
    timemu::clearJournal();

    const incoming::Delivery empty = incoming::deliver({});
    QCOMPARE(empty.trace, QByteArray());
    QCOMPARE(empty.log, QStringList());
    QCOMPARE(empty.messages, Messages());
    QCOMPARE(fixture::journal(), QStringList());

    QCOMPARE(incoming::deliver({{"alice", kCnvC2C, {}}}).trace, incoming::traceOf(before + 1, {}));
}

void TestIncomingDispatch::messageWithoutElementsStillUsesAConversation()
{
    // The conversation is made before the elements are counted, so it is created and destroyed
    // even when there is nothing to read.
    const incoming::Delivery delivery = incoming::deliver({{"alice", kCnvC2C, {}}});

    QCOMPARE(delivery.trace, incoming::traceOf(firstNumber(delivery.trace), {}));
    QCOMPARE(delivery.messages, Messages());
    QCOMPARE(delivery.log, QStringList());
    // #1 is the delivered message, #2 the conversation the library made.
    const QStringList expected {
        "CreateConversation", "GetConversationFromMsg #2 #1", "GetElemCount #1", "DestroyConversation #2"};
    QCOMPARE(fixture::journal(), expected);
    // No handle may stay open after a delivery; a conversation that was not destroyed would be
    // listed here.
    QCOMPARE(timemu::liveHandles(), std::vector<std::string>());
}

void TestIncomingDispatch::elementsAreReadInOrderWithFullCapacities()
{
    // The journal is compared call by call, so the order and the number of SDK calls in the
    // dispatch are fixed by this test. The count is asked for again before each element and once
    // more at the end, five times for four elements. Each read is offered its full capacity: the
    // custom data gets 8000 again even though the text before it used only 2 bytes. The last
    // element, of type 2, leads to no read at all.
    incoming::deliver({{"alice", kCnvC2C, {text("hi"), custom("c"), file("f.txt"), ofType(2)}}});

    // Message #1, elements #2 to #5, conversation #6.
    const QStringList expected {
        "CreateConversation",
        "GetConversationFromMsg #6 #1",
        "GetElemCount #1",
        "GetElem #1 0",
        "GetElemType #2",
        "GetContent #2 out 8000",
        "GetConversationPeer #6 out 100",
        "GetElemCount #1",
        "GetElem #1 1",
        "GetElemType #3",
        "GetCustomElemData #3 out 8000",
        "GetConversationPeer #6 out 100",
        "GetElemCount #1",
        "GetElem #1 2",
        "GetElemType #4",
        "GetFileElemFileName #4 out 100",
        "GetFileFromFileElem #4 @FileDownloadCallbacks",
        "GetConversationPeer #6 out 100",
        "GetElemCount #1",
        "GetElem #1 3",
        "GetElemType #5",
        "GetElemCount #1",
        "DestroyConversation #6",
    };
    QCOMPARE(fixture::journal(), expected);
}

void TestIncomingDispatch::textThenCustomComeInOrderFromOnePeer()
{
    const incoming::Delivery delivery
        = incoming::deliver({{"alice", kCnvC2C, {text("hello"), custom("data")}}});

    QCOMPARE(delivery.messages, (Messages {{"alice", "hello"}, {"alice", "data"}}));
    // The trace has one type line per element, in element order, below a single number line.
    QCOMPARE(delivery.trace, incoming::traceOf(firstNumber(delivery.trace), {kElemText, kElemCustom}));
}

void TestIncomingDispatch::otherTypesPrintTheirTypeOnly_data()
{
    QTest::addColumn<int>("type");
    // The list includes a negative type and the largest int, so the type must be printed as it is
    // and not used as an index.
    for (int type : {0, 2, 3, 6, -1, INT_MAX})
        QTest::addRow("type %d", type) << type;
}

void TestIncomingDispatch::otherTypesPrintTheirTypeOnly()
{
    QFETCH(int, type);
    // deliver does not record results, so a separate spy watches that an unhandled type raises no
    // sigResult.
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);

    const incoming::Delivery delivery = incoming::deliver({{"alice", kCnvC2C, {ofType(type)}}});

    QCOMPARE(delivery.trace, incoming::traceOf(firstNumber(delivery.trace), {type}));
    QCOMPARE(delivery.messages, Messages());
    QCOMPARE(delivery.log, QStringList());
    // The element does carry a payload, so an empty journal shows that it was not read, rather
    // than read and found empty.
    QCOMPARE(fixture::journalOf(kReads), QStringList());
    QCOMPARE(results.count(), 0);
}

void TestIncomingDispatch::eachKindWritesItsDebugLine_data()
{
    QTest::addColumn<timemu::Element>("element");
    QTest::addColumn<QString>("line");

    // A text is logged by its length in UTF-16 code units, never by its content.
    QTest::newRow("text") << text("hello") << "new message____kElemText::: 5";
    // Nine bytes decode to three characters of one code unit each, so the line shows 3 and not 9.
    QTest::newRow("text of three 3-byte characters")
        << text("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97") << "new message____kElemText::: 3";
    // Four bytes encode one character that takes a surrogate pair in UTF-16, hence 2.
    QTest::newRow("text outside the BMP") << text("\xf0\x9f\x98\x80") << "new message____kElemText::: 2";
    QTest::newRow("empty text") << text("") << "new message____kElemText::: 0";
    // Custom data, unlike text, is logged with its content, in the quotes that QDebug puts around
    // a string.
    QTest::newRow("custom") << custom("state=ready") << R"(new message______kElemCustom::: "state=ready")";
    QTest::newRow("file") << file("report.pdf") << R"(receive File:::<< "report.pdf")";
}

void TestIncomingDispatch::eachKindWritesItsDebugLine()
{
    QFETCH(timemu::Element, element);
    QFETCH(QString, line);

    QCOMPARE(incoming::deliver({{"alice", kCnvC2C, {element}}}).log, QStringList {line});
}

void TestIncomingDispatch::contentEndsAtItsFirstNul_data()
{
    addMessageColumns();
    // The length 5 is passed so that the NUL and the bytes behind it really reach the emulator;
    // the bare literal would end at "ab".
    QTest::newRow("custom data") << Batch {{"alice", kCnvC2C, {custom(std::string("ab\0cd", 5))}}}
                                 << Messages {{"alice", "ab"}};
    QTest::newRow("text") << Batch {{"alice", kCnvC2C, {text(std::string("ab\0cd", 5))}}}
                          << Messages {{"alice", "ab"}};
    // Nothing is left before the NUL, but the element is still announced, with an empty text.
    QTest::newRow("custom data starting with NUL")
        << Batch {{"alice", kCnvC2C, {custom(std::string("\0cd", 3))}}} << Messages {{"alice", ""}};
    // The same rule holds for the peer: of the 6 bytes only "al" remains.
    QTest::newRow("peer") << Batch {{std::string("al\0ice", 6), kCnvC2C, {text("hi")}}}
                          << Messages {{"al", "hi"}};
}

void TestIncomingDispatch::contentEndsAtItsFirstNul()
{
    verifyMessages();
}

void TestIncomingDispatch::readsStopAtTheirCapacity_data()
{
    addMessageColumns();
    // Each long read follows a short one, so that a read past the buffer
    // would pick up what a short one left behind.
    QTest::newRow("text of exactly 8000 bytes")
        << Batch {{"alice", kCnvC2C, {text("x"), text(repeatedBytes('a', 8000))}}}
        << Messages {{"alice", "x"}, {"alice", repeated('a', 8000)}};
    QTest::newRow("text cut at 8000 bytes")
        << Batch {{"alice", kCnvC2C, {text("x"), text(repeatedBytes('a', 8000) + "tail")}}}
        << Messages {{"alice", "x"}, {"alice", repeated('a', 8000)}};
    QTest::newRow("custom data cut at 8000 bytes")
        << Batch {{"alice", kCnvC2C, {custom("x"), custom(repeatedBytes('c', 8000) + "tail")}}}
        << Messages {{"alice", "x"}, {"alice", repeated('c', 8000)}};
    // A character that the cut splits is left out, not decoded as U+FFFD.
    const std::string han = "\xe6\xb1\x89";
    std::string hans;
    for (int i = 0; i < 3000; ++i)
        hans += han;
    QTest::newRow("3000 characters of three bytes cut at 8000 bytes")
        << Batch {{"alice", kCnvC2C, {text("x"), text(hans)}}}
        << Messages {{"alice", "x"}, {"alice", QString(2666, QChar(0x6c49))}};
    QTest::newRow("text cut inside a character")
        << Batch {{"alice", kCnvC2C, {text(repeatedBytes('a', 7999) + "\xe4\xb8\xad"), text("after")}}}
        << Messages {{"alice", repeated('a', 7999)}, {"alice", "after"}};
    QTest::newRow("custom data cut inside a four-byte character")
        << Batch {{"alice", kCnvC2C, {custom(repeatedBytes('c', 7997) + "\xf0\x9f\x98\x80")}}}
        << Messages {{"alice", repeated('c', 7997)}};
    QTest::newRow("text of 8000 bytes ending in a whole character")
        << Batch {{"alice", kCnvC2C, {text(repeatedBytes('a', 7997) + han)}}}
        << Messages {{"alice", repeated('a', 7997) + QChar(0x6c49)}};
    // A file element reads its name before the peer.
    QTest::newRow("peer of exactly 100 bytes")
        << Batch {{repeatedBytes('p', 100), kCnvC2C, {file("f"), text("2")}}}
        << Messages {{repeated('p', 100), repeated('p', 100)}, {repeated('p', 100), "2"}};
    QTest::newRow("peer cut at 100 bytes")
        << Batch {{repeatedBytes('p', 100) + "tail", kCnvC2C, {file("f"), text("2")}}}
        << Messages {{repeated('p', 100), repeated('p', 100)}, {repeated('p', 100), "2"}};
    QTest::newRow("peer cut inside a character")
        << Batch {{repeatedBytes('p', 99) + "\xc3\xa9", kCnvC2C, {text("1")}}}
        << Messages {{repeated('p', 99), "1"}};
}

void TestIncomingDispatch::readsStopAtTheirCapacity()
{
    verifyMessages();
}

void TestIncomingDispatch::invalidUtf8DecodesWithoutHarm_data()
{
    addMessageColumns();
    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("text with invalid bytes")
        << Batch {{"alice", kCnvC2C, {text("\xff ok \xfe"), text("after")}}}
        << Messages {{"alice", bad + " ok " + bad}, {"alice", "after"}};
    QTest::newRow("custom data with a lone continuation byte")
        << Batch {{"alice", kCnvC2C, {custom("a\x80z")}}} << Messages {{"alice", "a" + bad + "z"}};
    QTest::newRow("peer with invalid bytes") << Batch {{"\xc3(", kCnvC2C, {text("hi")}},
        {"bob", kCnvC2C, {text("x")}}} << Messages {{bad + "(", "hi"}, {"bob", "x"}};
}

void TestIncomingDispatch::invalidUtf8DecodesWithoutHarm()
{
    verifyMessages();
}

void TestIncomingDispatch::refusedReadYieldsAnEmptyText_data()
{
    addMessageColumns();
    // An element built from nullopt makes its read fail. The buffer may then still hold "first",
    // which must not be announced again; the element gives an empty text instead of being skipped.
    QTest::newRow("text refused after a text")
        << Batch {{"alice", kCnvC2C, {text("first"), text(std::nullopt)}}}
        << Messages {{"alice", "first"}, {"alice", ""}};
    // Refusals are checked across kinds as well, in case text and custom data are read into the
    // same buffer.
    QTest::newRow("custom data refused after a text")
        << Batch {{"alice", kCnvC2C, {text("first"), custom(std::nullopt)}}}
        << Messages {{"alice", "first"}, {"alice", ""}};
    QTest::newRow("custom data refused after custom data")
        << Batch {{"alice", kCnvC2C, {custom("first"), custom(std::nullopt)}}}
        << Messages {{"alice", "first"}, {"alice", ""}};
    // A missing peer does not hold back the content: the text is announced with an empty peer and
    // not with alice.
    QTest::newRow("peer refused after the previous message's")
        << Batch {{"alice", kCnvC2C, {text("from alice")}}, {std::nullopt, kCnvC2C, {text("from nobody")}}}
        << Messages {{"alice", "from alice"}, {"", "from nobody"}};
    // For a file both halves of the pair come from the peer, so a refused peer leaves both empty.
    QTest::newRow("peer refused after a file message's") << Batch {{"alice", kCnvC2C, {file("f.txt")}},
        {std::nullopt, kCnvC2C, {file("g.txt")}}} << Messages {{"alice", "alice"}, {"", ""}};
}

void TestIncomingDispatch::refusedReadYieldsAnEmptyText()
{
    verifyMessages();
}

// An SDK that writes no NUL after a shorter text: what an earlier, longer
// read left in the buffer must not show behind it.
void TestIncomingDispatch::readsEndAtTheLengthWrittenBack_data()
{
    addMessageColumns();
    // Writing "short" over the start of "a longer text" without a NUL leaves "shortger text" in a
    // reused buffer. Only the length written back shows that 5 bytes are valid.
    QTest::newRow("text after a longer text")
        << Batch {{"alice", kCnvC2C, {text("a longer text"), text("short")}}}
        << Messages {{"alice", "a longer text"}, {"alice", "short"}};
    QTest::newRow("custom data after a longer text")
        << Batch {{"alice", kCnvC2C, {text("a longer text"), custom("data")}}}
        << Messages {{"alice", "a longer text"}, {"alice", "data"}};
    // A written-back length of 0 means empty, even though no NUL marks it and "data" may still be
    // in the buffer.
    QTest::newRow("empty custom data after custom data") << Batch {
        {"alice", kCnvC2C, {custom("data"), custom("")}}} << Messages {{"alice", "data"}, {"alice", ""}};
    // Both limits apply together: the length written back allows 5 bytes, and the NUL among them
    // ends the text after 2.
    QTest::newRow("inner NUL still ends the text")
        << Batch {{"alice", kCnvC2C, {text("a longer text"), custom(std::string("ab\0cd", 5))}}}
        << Messages {{"alice", "a longer text"}, {"alice", "ab"}};
    // In a reused buffer "bob" would otherwise read as "bobce-and-more".
    QTest::newRow("peer after a longer peer") << Batch {{"alice-and-more", kCnvC2C, {text("1")}},
        {"bob", kCnvC2C, {text("2")}}} << Messages {{"alice-and-more", "1"}, {"bob", "2"}};
    QTest::newRow("peer of a file message after a longer peer")
        << Batch {{"alice-and-more", kCnvC2C, {file("f")}}, {"bob", kCnvC2C, {file("g")}}}
        << Messages {{"alice-and-more", "alice-and-more"}, {"bob", "bob"}};
    // Here the written-back length equals the capacity, so the full 8000 bytes must be kept.
    QTest::newRow("text of exactly 8000 bytes")
        << Batch {{"alice", kCnvC2C, {text(repeatedBytes('a', 8000))}}}
        << Messages {{"alice", repeated('a', 8000)}};
}

void TestIncomingDispatch::readsEndAtTheLengthWrittenBack()
{
    // The mode has to be on before the batch is delivered, because the reads happen during the
    // delivery.
    timemu::setUnterminatedReads(true);
    verifyMessages();
}

void TestIncomingDispatch::fileNamesEndAtTheLengthWrittenBack()
{
    timemu::setUnterminatedReads(true);
    // This receiver outlives the call to deliver, so it also sees the downloads that complete
    // afterwards.
    incoming::Receiver receiver;
    const incoming::Delivery delivery
        = incoming::deliver({{"alice", kCnvC2C, {file("a-longer-name.txt", "1"), file("b.txt", "2")}}});
    // The name is checked where it is read, in the debug line, and again when the download reports
    // it. With leftovers from the first name, the second would show as "b.txtger-name.txt".
    QCOMPARE(delivery.log,
        (QStringList {R"(receive File:::<< "a-longer-name.txt")", R"(receive File:::<< "b.txt")"}));
    QCOMPARE(timemu::completeAll(timemu::Outcome::succeeded()), std::size_t(2));
    QCOMPARE(receiver.files().size(), 2);
    QCOMPARE(receiver.files().at(0).name, "a-longer-name.txt");
    QCOMPARE(receiver.files().at(1).name, "b.txt");
}

void TestIncomingDispatch::fileElementAnnouncesItsPeerAndStartsOneDownload()
{
    incoming::Receiver receiver;
    const incoming::Delivery delivery = incoming::deliver({{"alice", kCnvC2C, {file("photo.jpg", "JPEG")}}});

    // The message announces only who sent the file: the peer fills both places, and the file's
    // name and bytes follow later through sigRecFile.
    QCOMPARE(delivery.messages, (Messages {{"alice", "alice"}}));
    QCOMPARE(delivery.log, QStringList {R"(receive File:::<< "photo.jpg")"});
    QCOMPARE(delivery.trace, incoming::traceOf(firstNumber(delivery.trace), {kElemFile}));
    // Handle #1 is the message and #2 its only element; the callbacks are those of the download
    // record.
    QCOMPARE(fixture::journalOf({"GetFileFromFileElem"}),
        QStringList {"GetFileFromFileElem #2 @FileDownloadCallbacks"});
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(1));
    // The delivery only starts the download, so no file may be announced until the request is
    // completed below.
    QCOMPARE(receiver.files().size(), 0);

    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded()));
    QCOMPARE(receiver.files().size(), 1);
    QCOMPARE(receiver.files().at(0).name, "photo.jpg");
    QCOMPARE(receiver.files().at(0).bytes, "JPEG");
}

void TestIncomingDispatch::receiverCanDeliverFromItsSlot()
{
    // A directly connected slot that calls back into the library on the same
    // thread must neither block nor disturb the message being dispatched.
    bool nested = false;
    QObject context;
    connect(
        Quorvel::getInstance(), &Quorvel::sigRecMsg, &context,
        [&nested] {
            // The first call finds false and delivers the inner message; the calls that follow
            // find true and return. Without this the inner message would trigger another delivery,
            // and so on without end.
            if (std::exchange(nested, true))
                return;
            timemu::deliverMessages({{"bob", kCnvC2C, {text("inner")}}});
        },
        Qt::DirectConnection);

    const incoming::Delivery delivery
        = incoming::deliver({{"alice", kCnvC2C, {text("outer 1"), custom("outer 2")}}});

    // The slot above was connected first, so the inner message reaches the
    // recording receiver before the outer one that caused it.
    QCOMPARE(delivery.messages, (Messages {{"bob", "inner"}, {"alice", "outer 1"}, {"alice", "outer 2"}}));
    // The inner message starts while the outer one is between its elements. If the outer number is
    // 7, the trace reads: message 7 and its text type, message 8 and its text type, then type 5
    // for the custom element of message 7. The outer texts must still arrive whole, so a nested
    // delivery may not overwrite what the outer one is using.
    const int number = firstNumber(delivery.trace);
    QCOMPARE(delivery.trace,
        incoming::traceOf(number, {kElemText}) + incoming::traceOf(number + 1, {kElemText}) + "type = <5>\n");
}

QTEST_GUILESS_MAIN(TestIncomingDispatch)
#include "tst_incoming_dispatch.moc"
