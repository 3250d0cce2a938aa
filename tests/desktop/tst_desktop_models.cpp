// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The desktop chat's models on their own: what each row shows, what each
// change tells the views, and the role names a QML delegate binds to.
#include "conversation_model.h"
#include "message_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

// Drives ConversationModel and MessageModel directly, without a window, then reads the result back
// through their roles and through the signals a QSignalSpy recorded. Where a
// QAbstractItemModelTester is attached, it also checks that the model's structure and signals stay
// consistent during the changes. The role list of dataChanged travels inside a QVariant, which
// needs the type declared here and registered in initTestCase before a spy records it; rolesOf
// then unpacks it. Apart from the two models built as table rows, each case makes its own, so no
// rows carry over between cases.
Q_DECLARE_METATYPE(QVector<int>)

class TestDesktopModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test pairs slots by name: the one ending in _data fills a table, and the slot without the
    // suffix then runs once for each row of it.
    void everyNamedRoleHasData_data();
    void everyNamedRoleHasData();
    void conversationsAreAddedOnce();
    void unreadMessagesCountUntilRead();
    void removedConversationLeavesTheOthers();
    void sentMessageTakesItsOutcome_data();
    void sentMessageTakesItsOutcome();
    void receivedFileReplacesItsAnnouncement();
    void changesToMissingRowsAreIgnored();
};

namespace {

// Builds an outgoing row that is still waiting for its outcome. The time is fixed, so the row is
// the same on each run; fields not set here keep the defaults of Message.
MessageModel::Message sentText(const QString &text)
{
    MessageModel::Message message;
    message.sender = QStringLiteral("alice");
    message.text = text;
    message.time = QDateTime(QDate(2024, 5, 1), QTime(9, 30));
    message.outgoing = true;
    message.state = MessageModel::Sending;
    return message;
}

// The roles are the third argument of dataChanged, after the first and last changed index, hence
// at(2). The emission counts from 0 and must have been recorded already.
QVector<int> rolesOf(const QSignalSpy &spy, int emission)
{
    return spy.at(emission).at(2).value<QVector<int>>();
}

} // namespace

void TestDesktopModels::initTestCase()
{
    qRegisterMetaType<QVector<int>>();
}

void TestDesktopModels::everyNamedRoleHasData_data()
{
    QTest::addColumn<QAbstractItemModel *>("model");

    // Both models are children of the test object, because the table holds bare pointers that are
    // used only after this function has returned.
    auto *conversations = new ConversationModel(this);
    conversations->add(QStringLiteral("echo"), false);
    conversations->noteMessage(QStringLiteral("echo"), QStringLiteral("hi"), QDateTime::currentDateTime(), true);
    // The cast makes the streamed type match the column, which is declared with the base class; Qt
    // Test checks the two against each other.
    QTest::newRow("conversations") << static_cast<QAbstractItemModel *>(conversations);

    auto *messages = new MessageModel(this);
    // One row with the file fields filled in as well, so the text roles and the file roles can be
    // read from the same row.
    MessageModel::Message file = sentText(QString());
    file.isFile = true;
    file.fileName = QStringLiteral("notes.txt");
    file.filePath = QStringLiteral("/somewhere/notes.txt");
    file.fileError = QStringLiteral("none");
    messages->append(file);
    QTest::newRow("messages") << static_cast<QAbstractItemModel *>(messages);
}

void TestDesktopModels::everyNamedRoleHasData()
{
    QFETCH(QAbstractItemModel *, model);
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    const QHash<int, QByteArray> names = model->roleNames();
    // Guards the loop below, which would pass without checking anything if roleNames() came back
    // empty.
    QVERIFY(names.size() > 4);
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // Strictly above Qt::UserRole, so a named role cannot collide with one of Qt's built-in
        // roles. The role's name is the failure message.
        QVERIFY2(it.key() > Qt::UserRole, it.value().constData());
        QVERIFY2(model->index(0, 0).data(it.key()).isValid(), it.value().constData());
    }
    // Each model has a single row, so row 1 is just past the end and has to read as an invalid
    // QVariant. A model that names no "text" role is asked for its display role instead.
    QCOMPARE(model->index(1, 0).data(names.key("text", Qt::DisplayRole)), QVariant());
}

void TestDesktopModels::conversationsAreAddedOnce()
{
    ConversationModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    QCOMPARE(model.add(QStringLiteral("echo"), false), 0);
    QCOMPARE(model.add(QStringLiteral("lobby"), true), 1);
    // The repeat returns the row echo already has and changes nothing: three calls give two
    // insertions, and echo stays a single chat although this call says group.
    QCOMPARE(model.add(QStringLiteral("echo"), true), 0);

    QCOMPARE(inserted.count(), 2);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.indexOf(QStringLiteral("lobby")), 1);
    QCOMPARE(model.indexOf(QStringLiteral("bob")), -1);
    QCOMPARE(model.index(0).data(ConversationModel::IsGroupRole).toBool(), false);
    QCOMPARE(model.index(1).data(ConversationModel::IsGroupRole).toBool(), true);
    QCOMPARE(model.index(1).data(Qt::DisplayRole).toString(), QStringLiteral("lobby"));
}

void TestDesktopModels::unreadMessagesCountUntilRead()
{
    ConversationModel model;
    model.add(QStringLiteral("echo"), false);
    model.add(QStringLiteral("bob"), false);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QDateTime time(QDate(2024, 5, 1), QTime(9, 30));

    model.noteMessage(QStringLiteral("bob"), QStringLiteral("one"), time, true);
    model.noteMessage(QStringLiteral("bob"), QStringLiteral("two"), time.addSecs(60), true);
    // The last argument decides whether a message counts as unread. Two calls with true and one
    // with false leave bob at 2, while the last message and its time still move on to this one.
    model.noteMessage(QStringLiteral("bob"), QStringLiteral("mine"), time.addSecs(120), false);

    const QModelIndex bob = model.index(1);
    QCOMPARE(bob.data(ConversationModel::UnreadRole).toInt(), 2);
    QCOMPARE(bob.data(ConversationModel::LastMessageRole).toString(), QStringLiteral("mine"));
    QCOMPARE(bob.data(ConversationModel::LastTimeRole).toDateTime(), time.addSecs(120));
    QCOMPARE(model.index(0).data(ConversationModel::UnreadRole).toInt(), 0);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), bob);
    QVERIFY(rolesOf(changed, 0).contains(ConversationModel::UnreadRole));
    // The third message left the count alone, so its change must not name the unread role; a view
    // would otherwise update a badge that is still the same.
    QVERIFY(!rolesOf(changed, 2).contains(ConversationModel::UnreadRole));

    model.markRead(QStringLiteral("bob"));
    QCOMPARE(bob.data(ConversationModel::UnreadRole).toInt(), 0);
    // Emission 3 is the fourth signal, after one for each of the three messages. Reading touches
    // the count alone, so that is the only role announced.
    QCOMPARE(rolesOf(changed, 3), QVector<int>({ConversationModel::UnreadRole}));
    model.markRead(QStringLiteral("bob"));
    QCOMPARE(changed.count(), 4); // nothing left to tell
}

void TestDesktopModels::removedConversationLeavesTheOthers()
{
    ConversationModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const char *id : {"echo", "lobby", "bob"})
        model.add(QLatin1String(id), false);

    model.remove(QStringLiteral("lobby"));
    // An unknown id must leave the rows as they are. Removing from the middle closes the gap, so
    // bob moves from row 2 to row 1.
    model.remove(QStringLiteral("nobody"));

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.at(0).id, QStringLiteral("echo"));
    QCOMPARE(model.at(1).id, QStringLiteral("bob"));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
}

void TestDesktopModels::sentMessageTakesItsOutcome_data()
{
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("state");

    QTest::newRow("sent") << true << 0 << int(MessageModel::Sent);
    QTest::newRow("failed with a code") << false << 6014 << int(MessageModel::Failed);
    // The state follows the success flag and not the code: a failure with code 0 still has to end
    // as Failed.
    QTest::newRow("failed without a code") << false << 0 << int(MessageModel::Failed);
}

void TestDesktopModels::sentMessageTakesItsOutcome()
{
    QFETCH(bool, succeeded);
    QFETCH(int, code);
    QFETCH(int, state);

    MessageModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.append(sentText(QStringLiteral("first"))), 0);
    QCOMPARE(model.append(sentText(QStringLiteral("second"))), 1);
    // Attached after the two appends, so it records nothing but the effect of setOutcome.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setOutcome(1, succeeded, code);

    QCOMPARE(model.index(1).data(MessageModel::StateRole).toInt(), state);
    QCOMPARE(model.index(1).data(MessageModel::ErrorCodeRole).toInt(), code);
    QCOMPARE(model.index(0).data(MessageModel::StateRole).toInt(), int(MessageModel::Sending));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(1));
    // State and code are announced together in one signal, on success too. The comparison includes
    // the order of the roles.
    QCOMPARE(rolesOf(changed, 0), QVector<int>({MessageModel::StateRole, MessageModel::ErrorCodeRole}));
}

void TestDesktopModels::receivedFileReplacesItsAnnouncement()
{
    MessageModel model;
    MessageModel::Message announcement;
    announcement.sender = QStringLiteral("echo");
    announcement.text = QStringLiteral("echo");
    // The same announcement twice, so that one row can become a saved file and the other a
    // failure, each without touching its neighbour.
    model.append(announcement);
    model.append(announcement);

    model.setReceivedFile(0, QStringLiteral("notes (1).txt"), 1234, QStringLiteral("/downloads/notes (1).txt"), QString());
    model.setFileFailed(1, 6208);

    const QModelIndex saved = model.index(0);
    QVERIFY(saved.data(MessageModel::IsFileRole).toBool());
    QCOMPARE(saved.data(MessageModel::FileNameRole).toString(), QStringLiteral("notes (1).txt"));
    QCOMPARE(saved.data(MessageModel::FileSizeRole).toLongLong(), 1234);
    QCOMPARE(saved.data(MessageModel::FilePathRole).toString(), QStringLiteral("/downloads/notes (1).txt"));
    QCOMPARE(saved.data(MessageModel::StateRole).toInt(), int(MessageModel::Received));
    const QModelIndex failed = model.index(1);
    QVERIFY(failed.data(MessageModel::IsFileRole).toBool());
    QCOMPARE(failed.data(MessageModel::StateRole).toInt(), int(MessageModel::Failed));
    QCOMPARE(failed.data(MessageModel::ErrorCodeRole).toInt(), 6208);
    QCOMPARE(failed.data(MessageModel::FilePathRole).toString(), QString());
}

void TestDesktopModels::changesToMissingRowsAreIgnored()
{
    // A persistent index of a removed row reads as row -1.
    MessageModel model;
    model.append(sentText(QStringLiteral("only")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setOutcome(-1, true, 0);
    // With a single row at 0, row 1 is the first one past the end, where an off-by-one in the
    // range check would show.
    model.setOutcome(1, true, 0);
    model.setReceivedFile(-1, QStringLiteral("x"), 1, QString(), QString());
    model.setFileFailed(5, 1);

    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.index(0).data(MessageModel::StateRole).toInt(), int(MessageModel::Sending));
}

// The models need no window, so a QCoreApplication is enough and no display platform is loaded.
QTEST_GUILESS_MAIN(TestDesktopModels)
#include "tst_desktop_models.moc"
