// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The client's models on the embedded emulator, each watched by
// QAbstractItemModelTester: what each row shows, how the models follow the
// client's requests and messages, and the role names a QML delegate binds to.
#include "emulator_fixture.h"

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_conversation_model.h>
#include <quorvel/quorvel_member_model.h>
#include <quorvel/quorvel_message_model.h>
#include <quorvel/quorvel_received_files.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs a client against the embedded emulator and checks the conversation, message and member
// models and the saving of received files. init() gives each test function, and each of its data
// rows, a fresh emulator state, client and conversation model. A test then signs in, delivers or
// sends messages and waits with the event loop running, because outcomes arrive later than the
// calls that cause them. Message models are fetched from the conversation model by id, while
// member models are local to the tests that use them. The client is declared first among the
// members, so it outlives the model and the tester built on it.
class TestQuorvelModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void everyNamedRoleHasData_data();
    void everyNamedRoleHasData();
    void receivedMessagesStartConversationsAndCountUnread();
    void currentConversationReadsAtOnce();
    void groupsComeAndGoWithTheirRequests();
    void anotherUserStartsAfresh_data();
    void anotherUserStartsAfresh();
    void messagesWithoutASessionAreNotKept();
    void sentMessageTakesItsOutcome_data();
    void sentMessageTakesItsOutcome();
    void failedMessageIsRetriedInItsPlace();
    void receivedFileReplacesItsAnnouncement();
    void receivedFilesAreSavedInTheirMessages();
    void changesToMissingRowsAreIgnored();
    void membersAreRefreshedAfterAJoinOrALeave();
    void failedListingKeepsTheMembers();

private:
    bool signIn(const QString &user);
    // Waits until the message at the row is in the state.
    bool waitForState(const QuorvelMessageModel *model, int row, QuorvelMessageModel::State state);

    std::unique_ptr<QuorvelClient> m_client;
    std::unique_ptr<QuorvelConversationModel> m_conversations;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

namespace {

// Generous, for a loaded machine and valgrind: each wait ends with its condition.
constexpr int kWaitMs = 30000;

// Delivers one message with a single element from the peer, as a one-to-one conversation, on the
// emulator's first thread. The element's type stays at its default, which these tests use for
// text. The message reaches the models later, so callers wait for a row or a signal afterwards.
void deliverText(const char *peer, const char *text)
{
    timemu::Element element;
    element.content = text;
    timemu::deliverMessages({{std::string(peer), kCnvC2C, {element}}}, timemu::emulatorThread(0));
}

// Takes the display role of column 0 in row order, so a comparison checks the order of the rows as
// well as their ids.
QStringList idsOf(const QAbstractItemModel *model)
{
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->index(row, 0).data().toString());
    return ids;
}

// Waits for the request's outcome; false when none came.
bool waitFor(QuorvelRequest *request, bool *succeeded = nullptr, int *code = nullptr)
{
    bool done = false;
    // The outcome is read inside the handler, while the emitting request still exists. Both result
    // pointers are optional, for tests that care only that the request ended.
    QObject::connect(request, &QuorvelRequest::finished, request, [&, request] {
        done = true;
        if (succeeded)
            *succeeded = request->succeeded();
        if (code)
            *code = request->code();
    });
    // True means only that finished() came. Joining "nowhere" also gives true here, with succeeded
    // set to false, so a caller that needs success has to look at succeeded.
    return QTest::qWaitFor([&done] { return done; }, kWaitMs);
}

} // namespace

// The model and its tester are in place before start(), so they are already listening when the
// client reports its first change.
void TestQuorvelModels::init()
{
    timemu::reset();
    m_client = std::make_unique<QuorvelClient>();
    m_conversations = std::make_unique<QuorvelConversationModel>(m_client.get());
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_conversations.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_client->start();
}

void TestQuorvelModels::cleanup()
{
    // The tester watches the model and the model was built on the client, so each goes before the
    // object it refers to.
    m_tester.reset();
    m_conversations.reset();
    m_client.reset();
}

// False stands for a refusal as well as for a timeout; the warning is printed for the timeout
// alone, which tells the two apart in the log.
bool TestQuorvelModels::signIn(const QString &user)
{
    bool succeeded = false;
    if (!waitFor(m_client->signIn(0, user, 0, QStringLiteral("sig")), &succeeded)) {
        qWarning("the sign-in of %s never finished", qPrintable(user));
        return false;
    }
    return succeeded;
}

bool TestQuorvelModels::waitForState(
    const QuorvelMessageModel *model, int row, QuorvelMessageModel::State state)
{
    // The row count is checked first on each poll, so a row that has not been inserted yet counts
    // as not ready instead of being read.
    return QTest::qWaitFor([=] { return row < model->rowCount() && model->at(row).state == state; }, kWaitMs);
}

void TestQuorvelModels::everyNamedRoleHasData_data()
{
    QTest::addColumn<QString>("model");

    QTest::newRow("conversations") << "conversations";
    QTest::newRow("messages") << "messages";
    QTest::newRow("members") << "members";
}

// Fills the model named by the data row with at least one row, then asks row 0 for each role in
// roleNames(). For the conversation and message models that row comes from a sent file, so the
// file roles are asked of a message that has one.
void TestQuorvelModels::everyNamedRoleHasData()
{
    QFETCH(QString, model);
    QVERIFY(signIn(QStringLiteral("alice")));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes") == 5);
    file.close();

    QuorvelMemberModel members(m_client.get());
    QAbstractItemModel *tested = m_conversations.get();
    if (model == QLatin1String("members")) {
        members.setGroupId(QStringLiteral("lobby"));
        // One row is expected although alice has not joined: the lobby already has echo as a
        // member.
        QTRY_COMPARE_WITH_TIMEOUT(members.rowCount(), 1, kWaitMs);
        tested = &members;
    } else {
        QCOMPARE(m_conversations->addPeer(QStringLiteral("echo")), 0);
        QuorvelMessageModel *messages = m_conversations->messages(QStringLiteral("echo"));
        QCOMPARE(messages->sendFile(path), 0);
        // echo later returns the file as a message of its own, but that goes behind this one, so
        // row 0 stays the sent file.
        QVERIFY2(waitForState(messages, 0, QuorvelMessageModel::Sent), "the file was never sent");
        if (model == QLatin1String("messages"))
            tested = messages;
    }
    QAbstractItemModelTester tester(tested, QAbstractItemModelTester::FailureReportingMode::QtTest);

    const QHash<int, QByteArray> names = tested->roleNames();
    QVERIFY(!names.isEmpty());
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // Qt keeps the roles below Qt::UserRole for itself, so a custom role there could clash
        // with one that views already use. The role's name is the failure message.
        QVERIFY2(it.key() > Qt::UserRole, it.value().constData());
        // A QVariant that holds an empty string or 0 is still valid. This asks that the model
        // answers the role at all, not that the answer has content.
        QVERIFY2(tested->index(0, 0).data(it.key()).isValid(), it.value().constData());
    }
    // Rows run from 0 to rowCount() - 1, so this index lies one past the end and has to read as an
    // empty variant.
    QCOMPARE(tested->index(tested->rowCount(), 0).data(Qt::DisplayRole), QVariant());
}

// Conversations appear in the order of their first message: bob's second text adds to his row, and
// carol's text opens row 1. The unread counts are then 2 and 1.
void TestQuorvelModels::receivedMessagesStartConversationsAndCountUnread()
{
    QVERIFY(signIn(QStringLiteral("alice")));
    deliverText("bob", "one");
    deliverText("bob", "two");
    deliverText("carol", "hi");
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(m_conversations.get()), QStringList({"bob", "carol"}), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_conversations->at(0).unread, 2, kWaitMs);

    // A plain index is enough for the whole test, because no conversation is added or removed
    // after this point and bob stays at row 0.
    const QModelIndex bob = m_conversations->index(0);
    QCOMPARE(bob.data(QuorvelConversationModel::LastMessageRole).toString(), QStringLiteral("two"));
    QVERIFY(bob.data(QuorvelConversationModel::LastTimeRole).toDateTime().isValid());
    QVERIFY(!bob.data(QuorvelConversationModel::IsGroupRole).toBool());
    QCOMPARE(bob.data(QuorvelConversationModel::MessagesRole).value<QObject *>(),
        m_conversations->messages(QStringLiteral("bob")));
    QCOMPARE(m_conversations->messages(QStringLiteral("bob"))->rowCount(), 2);
    QCOMPARE(m_conversations->at(1).unread, 1);

    // A message of the user's own is the last one, and no unread one.
    QuorvelMessageModel *messages = m_conversations->messages(QStringLiteral("bob"));
    // No wait follows. The user's own message is listed as soon as send() returns, at row 2 behind
    // the two received ones, and its outcome comes later.
    messages->send(QStringLiteral("mine"));
    QCOMPARE(bob.data(QuorvelConversationModel::LastMessageRole).toString(), QStringLiteral("mine"));
    QCOMPARE(bob.data(QuorvelConversationModel::UnreadRole).toInt(), 2);
    QCOMPARE(messages->at(2).sender, QStringLiteral("alice"));

    // Clears bob's count from 2 to 0 and must leave carol's single unread message alone.
    m_conversations->markRead(QStringLiteral("bob"));
    QCOMPARE(bob.data(QuorvelConversationModel::UnreadRole).toInt(), 0);
    QCOMPARE(m_conversations->at(1).unread, 1);
}

void TestQuorvelModels::currentConversationReadsAtOnce()
{
    QVERIFY(signIn(QStringLiteral("alice")));
    QSignalSpy currentChanged(m_conversations.get(), &QuorvelConversationModel::currentChanged);
    // An id without a row is ignored: the current conversation stays as it was and no signal is
    // sent.
    m_conversations->setCurrent(QStringLiteral("nobody"));
    QCOMPARE(currentChanged.count(), 0); // no such conversation

    deliverText("bob", "before");
    QTRY_COMPARE_WITH_TIMEOUT(m_conversations->rowCount(), 1, kWaitMs);
    QCOMPARE(m_conversations->at(0).unread, 1);
    // Making bob current marks what he has already sent as read, so his count drops from 1 to 0
    // without a call to markRead().
    m_conversations->setCurrent(QStringLiteral("bob"));
    QCOMPARE(currentChanged.count(), 1);
    QCOMPARE(m_conversations->at(0).unread, 0);

    deliverText("bob", "while reading");
    // The wait is on the message rows because the unread count is 0 before the delivery too.
    // Waiting on the count would pass at once, before the message had arrived.
    QTRY_COMPARE_WITH_TIMEOUT(m_conversations->messages(QStringLiteral("bob"))->rowCount(), 2, kWaitMs);
    QCOMPARE(m_conversations->at(0).unread, 0);
}

void TestQuorvelModels::groupsComeAndGoWithTheirRequests()
{
    QVERIFY(signIn(QStringLiteral("alice")));
    QVERIFY(waitFor(m_client->createGroup(QStringLiteral("team"))));
    QVERIFY(waitFor(m_client->joinGroup(QStringLiteral("lobby"))));
    // Starts as true, so the check below holds only if the handler really wrote the refusal.
    bool succeeded = true;
    QVERIFY(waitFor(m_client->joinGroup(QStringLiteral("nowhere")), &succeeded));
    QVERIFY(!succeeded);
    // Groups are listed in the order their requests succeeded, and the refused join of "nowhere"
    // has left no row.
    QCOMPARE(idsOf(m_conversations.get()), QStringList({"team", "lobby"}));
    QVERIFY(m_conversations->at(1).isGroup);
    QVERIFY(m_conversations->messages(QStringLiteral("lobby"))->isGroup());

    // A group's messages come with the group as their peer: echo answers in it.
    m_conversations->messages(QStringLiteral("lobby"))->send(QStringLiteral("hi all"));
    QTRY_COMPARE_WITH_TIMEOUT(m_conversations->messages(QStringLiteral("lobby"))->rowCount(), 2, kWaitMs);
    // The answer went into the lobby's conversation. Had it been filed under echo as its sender,
    // there would be a third row.
    QCOMPARE(m_conversations->rowCount(), 2);

    m_conversations->setCurrent(QStringLiteral("lobby"));
    // Created after setCurrent(), so it counts only what quitting causes: one change, from the
    // lobby to no current conversation.
    QSignalSpy currentChanged(m_conversations.get(), &QuorvelConversationModel::currentChanged);
    QVERIFY(waitFor(m_client->quitGroup(QStringLiteral("lobby"))));
    QCOMPARE(idsOf(m_conversations.get()), QStringList({"team"}));
    QCOMPARE(m_conversations->current(), QString());
    QCOMPARE(currentChanged.count(), 1);
}

void TestQuorvelModels::anotherUserStartsAfresh_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<QStringList>("kept");

    // bob's conversation from alice's first session survives when alice signs in again, but not
    // when carol does.
    QTest::newRow("the same user") << "alice" << QStringList({"bob"});
    QTest::newRow("another user") << "carol" << QStringList();
}

void TestQuorvelModels::anotherUserStartsAfresh()
{
    QFETCH(QString, next);
    QFETCH(QStringList, kept);
    QVERIFY(signIn(QStringLiteral("alice")));
    deliverText("bob", "hi");
    QTRY_COMPARE_WITH_TIMEOUT(m_conversations->rowCount(), 1, kWaitMs);
    // There is no sign-out in between, so the model has to notice the change of user from the
    // second sign-in itself.
    QVERIFY(signIn(next));
    QCOMPARE(idsOf(m_conversations.get()), kept);

    QVERIFY(waitFor(m_client->signOut()));
    // A requested sign-out drops the conversations whoever the user was, unlike a forced one,
    // which keeps them. They are already gone when the request finishes, so no wait is needed.
    QCOMPARE(m_conversations->rowCount(), 0);
}

void TestQuorvelModels::messagesWithoutASessionAreNotKept()
{
    deliverText("bob", "too early");
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    // The spy can be made this late because the client's signal comes through this thread's event
    // loop, which runs in the wait below. Its arrival shows that the client did pass the message
    // on, so the empty model is not the result of a lost delivery.
    QSignalSpy received(m_client.get(), &QuorvelClient::messageReceived);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWaitMs);
    QCOMPARE(m_conversations->rowCount(), 0);
}

void TestQuorvelModels::sentMessageTakesItsOutcome_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");

    QTest::newRow("sent") << true << int(QuorvelMessageModel::Sent) << 0;
    // The refusal is recorded in the message itself, as a failed state together with the request's
    // error code.
    QTest::newRow("refused") << false << int(QuorvelMessageModel::Failed) << int(QuorvelRequest::NotLoggedIn);
}

// A forced sign-out keeps the conversations, and the service refuses what
// is sent in them until the user signs in again.
void TestQuorvelModels::sentMessageTakesItsOutcome()
{
    QFETCH(bool, online);
    QFETCH(int, state);
    QFETCH(int, code);
    QVERIFY(signIn(QStringLiteral("alice")));
    QCOMPARE(m_conversations->addPeer(QStringLiteral("bob")), 0);
    QuorvelMessageModel *messages = m_conversations->messages(QStringLiteral("bob"));
    QAbstractItemModelTester tester(messages, QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (!online) {
        timemu::forceOffline();
        // The forced sign-out reaches the client later than the call, and the send below is meant
        // to happen after it.
        QTRY_VERIFY2_WITH_TIMEOUT(!m_client->isSignedIn(), "the forced sign-out never came", kWaitMs);
    }
    // Adding a row is reported as an insertion and not as dataChanged, so this spy sees only later
    // changes to a message.
    QSignalSpy changed(messages, &QAbstractItemModel::dataChanged);

    // An empty text is refused without adding a row, so the next message still gets row 0.
    QCOMPARE(messages->send(QString()), -1);
    const int row = messages->send(QStringLiteral("hello"));
    QCOMPARE(row, 0);
    // The event loop has not run since send(), so the outcome cannot have been applied yet and the
    // state must still be Sending.
    QCOMPARE(messages->at(row).state, QuorvelMessageModel::Sending);
    QVERIFY(messages->at(row).outgoing);
    QVERIFY2(waitForState(messages, row, QuorvelMessageModel::State(state)), "the send never finished");
    QCOMPARE(messages->index(row).data(QuorvelMessageModel::ErrorCodeRole).toInt(), code);
    // Exactly one change is expected, the step from Sending to the final state. The state and the
    // error code therefore have to be set before the signal goes out.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), messages->index(row));
}

// Prepares row 0 as sent and row 1 as failed, then checks that only the failed one can be retried,
// and that the retry reuses its row instead of adding another.
void TestQuorvelModels::failedMessageIsRetriedInItsPlace()
{
    QVERIFY(signIn(QStringLiteral("alice")));
    QCOMPARE(m_conversations->addPeer(QStringLiteral("bob")), 0);
    QuorvelMessageModel *messages = m_conversations->messages(QStringLiteral("bob"));
    QAbstractItemModelTester tester(messages, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int sent = messages->send(QStringLiteral("first"));
    QVERIFY2(waitForState(messages, sent, QuorvelMessageModel::Sent), "the send never finished");
    timemu::forceOffline();
    QTRY_VERIFY2_WITH_TIMEOUT(!m_client->isSignedIn(), "the forced sign-out never came", kWaitMs);
    const int failed = messages->send(QStringLiteral("anyone?"));
    QVERIFY2(waitForState(messages, failed, QuorvelMessageModel::Failed), "the refused send never failed");

    // Three rows that cannot be retried: one already sent, one before the first, and one past the
    // end, which is row 2 here.
    QVERIFY(!messages->retry(sent));
    QVERIFY(!messages->retry(-1));
    QVERIFY(!messages->retry(messages->rowCount()));
    QVERIFY(signIn(QStringLiteral("alice")));
    // The same user signing in again keeps the very same model object, so the pointer and the row
    // numbers taken earlier still hold.
    QCOMPARE(m_conversations->messages(QStringLiteral("bob")), messages);
    // The retry puts row 1 back to Sending at once and clears its old error code, before any new
    // outcome is known.
    QVERIFY(messages->retry(failed));
    QCOMPARE(messages->at(failed).state, QuorvelMessageModel::Sending);
    QCOMPARE(messages->at(failed).errorCode, 0);
    QVERIFY2(waitForState(messages, failed, QuorvelMessageModel::Sent), "the retried send never finished");
    QCOMPARE(messages->rowCount(), 2);
    QCOMPARE(messages->at(failed).text, QStringLiteral("anyone?"));
    // Success ends the right to retry, otherwise a second call would send the same message twice.
    QVERIFY(!messages->retry(failed));
}

void TestQuorvelModels::receivedFileReplacesItsAnnouncement()
{
    QVERIFY(signIn(QStringLiteral("alice")));
    // A file is announced by a message whose text is the sender's id, so the peer and the text are
    // both "echo". The two announcements take rows 0 and 1.
    deliverText("echo", "echo");
    deliverText("echo", "echo");
    QTRY_COMPARE_WITH_TIMEOUT(m_conversations->rowCount(), 1, kWaitMs);
    QuorvelMessageModel *model = m_conversations->messages(QStringLiteral("echo"));
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, kWaitMs);

    // The test creates no file at this path; the check is that the name, size and path given here
    // can be read back through the roles.
    model->setReceivedFile(
        0, QStringLiteral("notes (1).txt"), 1234, QStringLiteral("/downloads/notes (1).txt"), QString());
    // A failed download also turns the announcement into a file message, but with the state
    // Failed, the given code and no path.
    model->setFileFailed(1, 6208);

    const QModelIndex saved = model->index(0);
    QVERIFY(saved.data(QuorvelMessageModel::IsFileRole).toBool());
    QCOMPARE(saved.data(QuorvelMessageModel::FileNameRole).toString(), QStringLiteral("notes (1).txt"));
    QCOMPARE(saved.data(QuorvelMessageModel::FileSizeRole).toLongLong(), 1234);
    QCOMPARE(
        saved.data(QuorvelMessageModel::FilePathRole).toString(), QStringLiteral("/downloads/notes (1).txt"));
    QCOMPARE(saved.data(QuorvelMessageModel::StateRole).toInt(), int(QuorvelMessageModel::Received));
    const QModelIndex failed = model->index(1);
    QVERIFY(failed.data(QuorvelMessageModel::IsFileRole).toBool());
    QCOMPARE(failed.data(QuorvelMessageModel::StateRole).toInt(), int(QuorvelMessageModel::Failed));
    QCOMPARE(failed.data(QuorvelMessageModel::ErrorCodeRole).toInt(), 6208);
    QCOMPARE(failed.data(QuorvelMessageModel::FilePathRole).toString(), QString());
    // A failed file has no name: the last message stays its announcement.
    QCOMPARE(m_conversations->at(0).lastMessage, QStringLiteral("echo"));
    // A failed row can still become a received file. As it is the newest message, the
    // conversation's last message changes from the announcement to the file's name.
    model->setReceivedFile(1, QStringLiteral("b.txt"), 1, QStringLiteral("/downloads/b.txt"), QString());
    QCOMPARE(m_conversations->at(0).lastMessage, QStringLiteral("File b.txt"));
}

// echo sends the file back: its announcement becomes the file, saved under
// a name of its own beside the one already there.
void TestQuorvelModels::receivedFilesAreSavedInTheirMessages()
{
    QTemporaryDir sent;
    QTemporaryDir downloads;
    const QString path = sent.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes") == 5);
    file.close();
    // This file has the same name but other content, so the download must take a new name, and
    // overwriting would be a failure.
    QFile taken(downloads.filePath(QStringLiteral("notes.txt")));
    QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("mine") == 4);
    taken.close();
    // Created before the sign-in, so it is connected to the client before any file can arrive.
    QuorvelReceivedFiles files(m_client.get(), m_conversations.get(), downloads.path());
    QSignalSpy notices(&files, &QuorvelReceivedFiles::notice);

    QVERIFY(signIn(QStringLiteral("alice")));
    QCOMPARE(m_conversations->addPeer(QStringLiteral("echo")), 0);
    QuorvelMessageModel *messages = m_conversations->messages(QStringLiteral("echo"));
    messages->sendFile(path);
    // Row 1 first appears as a bare announcement and gets its path once the file is saved, so the
    // row alone is not enough to wait for. The count is tested first because at(1) must not be
    // read before that row exists.
    QTRY_VERIFY2_WITH_TIMEOUT(messages->rowCount() == 2 && !messages->at(1).filePath.isEmpty(),
        "the file never came back saved", kWaitMs);

    const QuorvelMessageModel::Message received = messages->at(1);
    QVERIFY(received.isFile);
    QVERIFY(!received.outgoing);
    // The number goes before the suffix: notes.txt is taken, so the copy becomes notes (1).txt.
    // The size of 5 is that of "notes", not the 4 bytes of "mine".
    QCOMPARE(received.fileName, QStringLiteral("notes (1).txt"));
    QCOMPARE(received.filePath, downloads.filePath(QStringLiteral("notes (1).txt")));
    QCOMPARE(received.fileSize, 5);
    QFile saved(received.filePath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("notes"));
    QCOMPARE(m_conversations->at(0).lastMessage, QStringLiteral("File notes (1).txt"));
    QCOMPARE(notices.count(), 0);
}

void TestQuorvelModels::changesToMissingRowsAreIgnored()
{
    // A persistent index of a removed row reads as row -1.
    QVERIFY(signIn(QStringLiteral("alice")));
    deliverText("bob", "only");
    QTRY_COMPARE_WITH_TIMEOUT(m_conversations->rowCount(), 1, kWaitMs);
    QuorvelMessageModel *model = m_conversations->messages(QStringLiteral("bob"));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // The model has the single row 0, so -1 lies before it, 1 just past it and 5 well past it.
    // None of the calls may touch row 0 or send a change.
    model->setReceivedFile(-1, QStringLiteral("x"), 1, QString(), QString());
    model->setReceivedFile(1, QStringLiteral("x"), 1, QString(), QString());
    model->setFileFailed(5, 1);

    QCOMPARE(changed.count(), 0);
    QCOMPARE(model->at(0).state, QuorvelMessageModel::Received);
}

void TestQuorvelModels::membersAreRefreshedAfterAJoinOrALeave()
{
    QVERIFY(signIn(QStringLiteral("alice")));
    QuorvelMemberModel members(m_client.get());
    QAbstractItemModelTester tester(&members, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Choosing a group starts a listing by itself, without a call to refresh().
    members.setGroupId(QStringLiteral("lobby"));
    QTRY_COMPARE_WITH_TIMEOUT(members.members(), QStringList({"echo"}), kWaitMs);

    QVERIFY(waitFor(m_client->joinGroup(QStringLiteral("lobby"))));
    // The finished join starts a new listing whose answer comes later still, so the members are
    // waited for again after the request is done.
    QTRY_COMPARE_WITH_TIMEOUT(members.members(), QStringList({"echo", "alice"}), kWaitMs);
    QCOMPARE(members.index(1).data(QuorvelMemberModel::UserIdRole).toString(), QStringLiteral("alice"));
    QVERIFY(waitFor(m_client->quitGroup(QStringLiteral("lobby"))));
    QTRY_COMPARE_WITH_TIMEOUT(members.members(), QStringList({"echo"}), kWaitMs);
    // Another group's requests list nothing.
    const QStringList operations({QStringLiteral("TIMGetGroupMembers")});
    // Three listings have run by now, for setting the group, for the join and for the leave. The
    // number is kept to show that the requests below add none.
    const int listings = fixture::journalOf(operations).size();
    QVERIFY(waitFor(m_client->createGroup(QStringLiteral("team"))));
    QVERIFY(waitFor(m_client->joinGroup(QStringLiteral("nowhere"))));
    QCOMPARE(fixture::journalOf(operations).size(), listings);
    QVERIFY(listings >= 3);

    members.setGroupId(QString());
    // With no group set the rows go at once, so there is no answer to wait for.
    QCOMPARE(members.rowCount(), 0);
}

void TestQuorvelModels::failedListingKeepsTheMembers()
{
    QVERIFY(signIn(QStringLiteral("alice")));
    QuorvelMemberModel members(m_client.get());
    QSignalSpy failed(&members, &QuorvelMemberModel::refreshFailed);
    members.setGroupId(QStringLiteral("lobby"));
    QTRY_COMPARE_WITH_TIMEOUT(members.rowCount(), 1, kWaitMs);

    QVERIFY(waitFor(m_client->signOut()));
    // Signing out leaves the listed members in place, and the refresh is then refused because
    // there is no session.
    members.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
    QCOMPARE(failed.at(0), QVariantList({QStringLiteral("lobby"), int(QuorvelRequest::NotLoggedIn)}));
    // The rows of the last good listing stay, since a failed refresh says nothing about who is in
    // the group.
    QCOMPARE(members.members(), QStringList({"echo"}));

    // The client is still signed out, so this listing fails too. The old rows must go all the
    // same, because they belong to the lobby and would be wrong under the new group.
    members.setGroupId(QStringLiteral("nowhere"));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, kWaitMs);
    QCOMPARE(members.rowCount(), 0);
}

// Provides an application object with an event loop but no GUI, which the timed waits need and the
// models can do with.
QTEST_GUILESS_MAIN(TestQuorvelModels)
#include "tst_quorvel_models.moc"
