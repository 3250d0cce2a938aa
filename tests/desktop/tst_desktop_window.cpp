// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The desktop chat's window on the emulator's embedded service, driven by
// clicks and key presses on Qt's offscreen platform.
#include "chat_session.h"
#include "chat_window.h"
#include "emulator_menu.h"
#include "group_panel.h"
#include "message_delegate.h"
#include "window_driver.h"

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_conversation_model.h>
#include <quorvel/quorvel_message_model.h>

#include <tim_emulator.h>

#include <QAction>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Generous, for a loaded machine and valgrind: each wait ends with its condition.
constexpr int kWaitMs = 30000;

// The window as main() builds it, with its own download folder.
struct Fixture {
    // Declared in the order they depend on each other: the session takes the client and the
    // folder, the window the session, the driver the window. Destruction runs the other way, so
    // the folder is deleted after everything that may write to it.
    QTemporaryDir downloads;
    QuorvelClient client;
    ChatSession session {&client, downloads.path()};
    ChatWindow window {&session};
    WindowDriver driver {&window};

    Fixture()
    {
        addEmulatorMenu(&window);
        client.start();
        window.show();
    }
};

// Takes the URLs that QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    // A slot because QDesktopServices finds its handler by method name, here "open", and calls it
    // with the URL.
    void open(const QUrl &url) { urls.append(url); }
};

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison
// fails visibly and cannot be mistaken for an empty file.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// True only if every byte was accepted; a failed write returns -1 and so compares unequal. The
// file is closed on return and can be read by others at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The display text of each top-level row, in order. A null model gives an empty list, so the
// function can be polled before a view has its model.
QStringList rowsOf(const QAbstractItemModel *model)
{
    QStringList rows;
    for (int row = 0; model && row < model->rowCount(); ++row)
        rows.append(model->index(row, 0).data().toString());
    return rows;
}

} // namespace

// Each case gets a fresh emulator and window from init() and drives the window through its
// WindowDriver, as a user would. Results are then read from the models, the widgets or the
// emulator's journal. Answers arrive after the call that asked for them, so checks that depend on
// the service poll with a QTRY macro or a wait of the driver.
class TestDesktopWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void signInErrorsShowInTheForm_data();
    void signInErrorsShowInTheForm();
    void sendToEchoShowsTheAnswer();
    void failedSendShowsItsCode_data();
    void failedSendShowsItsCode();
    void outcomesFollowTheRequestOrder();
    void messageElsewhereCountsAsUnread();
    void fileRoundTripIsSavedToDisk_data();
    void fileRoundTripIsSavedToDisk();
    void groupCreatedShowsItsMembers();
    void groupRequestFailureIsShown();
    void forcedOfflineShowsTheBanner();
    void membersFollowTheServiceWhileTheGroupIsOpen();
    void layoutHoldsAtTheSmallestSize();
    void outsideTextIsShownEscaped();
    void helpNeedsNoDisplay();

private:
    // Set only between init() and cleanup(). Pointers a case takes from it, such as the driver,
    // models and widgets, end with that case.
    std::unique_ptr<Fixture> m_fixture;
};

void TestDesktopWindow::init()
{
    // With a display name set, the sign-in case can show that the window's own title stays the
    // bare user name.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    // Reset before the fixture is built, because building it starts the client.
    timemu::reset();
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(QTest::qWaitForWindowExposed(&m_fixture->window));
}

void TestDesktopWindow::cleanup()
{
    // Destroyed after each case and not by the next init(), which would otherwise reset the
    // emulator while the previous client was still alive.
    m_fixture.reset();
}

void TestDesktopWindow::signInErrorsShowInTheForm_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("signature");

    // Each row leaves one of the two fields empty. The service answers both with the same code, so
    // the expected text is written once in the test itself.
    QTest::newRow("no signature") << "alice"
                                  << "";
    QTest::newRow("no user") << ""
                             << "secret";
}

void TestDesktopWindow::signInErrorsShowInTheForm()
{
    QFETCH(QString, user);
    QFETCH(QString, signature);
    WindowDriver &driver = m_fixture->driver;
    auto *status = driver.find<QLabel>(QStringLiteral("signInStatus"));
    auto *pages = m_fixture->window.findChild<QStackedWidget *>();

    QVERIFY(driver.typeInto(QStringLiteral("user"), user));
    // The last argument makes this call submit the form: no button is clicked before the error is
    // awaited.
    QVERIFY(driver.typeInto(QStringLiteral("signature"), signature, true));

    QTRY_COMPARE_WITH_TIMEOUT(status->text(),
        QStringLiteral(
            "The service refused the sign-in (code 70004: identifier and signature must not be empty)."),
        kWaitMs);
    QVERIFY(status->isVisible());
    // Page 0 holds the sign-in form and page 1 the chat, so a refused sign-in must leave the user
    // on the form, with the button ready for another try.
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(driver.find<QPushButton>(QStringLiteral("signIn"))->isEnabled());

    // A good sign-in clears the error and opens the chat.
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    // Hidden and not just emptied, so the old error leaves no gap or stale text behind.
    QVERIFY(!status->isVisible());
    // The platform adds the application's name; the window names the user alone.
    QCOMPARE(m_fixture->window.windowTitle(), QStringLiteral("alice"));
    QCOMPARE(
        driver.find<QLabel>(QStringLiteral("signedInUser"))->text(), QStringLiteral("Signed in as alice"));
    QVERIFY(driver.find<QLabel>(QStringLiteral("signedInUser"))->isVisible());
}

void TestDesktopWindow::sendToEchoShowsTheAnswer()
{
    WindowDriver &driver = m_fixture->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    QVERIFY(driver.openConversation(QStringLiteral("echo")));

    QVERIFY(driver.send(QStringLiteral("hello echo")));

    QVERIFY(driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("hello echo")));
    const QuorvelMessageModel *messages = driver.messages();
    // Exactly two rows: the message sent is row 0 and echo's answer row 1.
    QCOMPARE(messages->rowCount(), 2);
    const QModelIndex sent = messages->index(0);
    QCOMPARE(sent.data(QuorvelMessageModel::SenderRole).toString(), QStringLiteral("alice"));
    QCOMPARE(sent.data(QuorvelMessageModel::TextRole).toString(), QStringLiteral("hello echo"));
    QVERIFY(sent.data(QuorvelMessageModel::OutgoingRole).toBool());
    // Polled although the answer is already here, because the outcome of the send is reported
    // separately from the answer.
    QTRY_COMPARE_WITH_TIMEOUT(MessageDelegate::statusText(sent), QStringLiteral("Sent"), kWaitMs);
    const QModelIndex answer = messages->index(1);
    QVERIFY(!answer.data(QuorvelMessageModel::OutgoingRole).toBool());
    QVERIFY(answer.data(QuorvelMessageModel::TimeRole).toDateTime().isValid());
    // A delivery status belongs to outgoing messages; on a received one the text stays empty.
    QCOMPARE(MessageDelegate::statusText(answer), QString());
    QVERIFY(driver.find<QLineEdit>(QStringLiteral("compose"))->text().isEmpty());
    // The open conversation counts nothing unread.
    const QuorvelConversationModel *conversations = m_fixture->session.conversations();
    QCOMPARE(conversations->index(conversations->indexOf(QStringLiteral("echo")))
                 .data(QuorvelConversationModel::UnreadRole)
                 .toInt(),
        0);
}

void TestDesktopWindow::failedSendShowsItsCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("withDescription");
    QTest::addColumn<QString>("shown");

    // Only the emulator's own codes have descriptions that the window knows.
    QTest::newRow("another's code with a description") << 6014 << true << "Failed (code 6014)";
    QTest::newRow("a code alone") << 70099 << false << "Failed (code 70099)";
    QTest::newRow("the emulator's code") << 70016 << false << "Failed (code 70016: file too large)";
}

void TestDesktopWindow::failedSendShowsItsCode()
{
    QFETCH(int, code);
    QFETCH(bool, withDescription);
    QFETCH(QString, shown);
    WindowDriver &driver = m_fixture->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    QVERIFY(driver.openConversation(QStringLiteral("echo")));
    // An optional keeps "no description" apart from an empty one: the rows without a description
    // pass nullopt to the fault.
    std::optional<std::string> description;
    if (withDescription)
        description = "network down";
    // The 1.0 is the share of requests that fail, here all of them; outcomesFollowTheRequestOrder
    // uses 0.5 for every second one.
    QVERIFY(timemu::setFault({"SendMsg", 1.0, code, description}));

    QVERIFY(driver.send(QStringLiteral("lost")));

    const QuorvelMessageModel *messages = driver.messages();
    // Sending only queues the message, and the failure comes back later, so the state is polled
    // before the code and text are read.
    QTRY_COMPARE_WITH_TIMEOUT(messages->index(0).data(QuorvelMessageModel::StateRole).toInt(),
        int(QuorvelMessageModel::Failed), kWaitMs);
    QCOMPARE(messages->index(0).data(QuorvelMessageModel::ErrorCodeRole).toInt(), code);
    QCOMPARE(MessageDelegate::statusText(messages->index(0)), shown);

    // Its retry link sends it again, in its place, once the fault is gone.
    timemu::clearFaults();
    QAbstractItemView *view = driver.messageView();
    auto *delegate = qobject_cast<MessageDelegate *>(view->itemDelegate());
    const QModelIndex failed = messages->index(0);
    // The retry link is drawn by the delegate and is no widget that could be found and clicked.
    // Its place is computed from a style option set up like the view's own: font and state from
    // initFrom(), the rectangle from visualRect(). That rectangle is in viewport coordinates,
    // which is why the click goes to the viewport.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.rect = view->visualRect(failed);
    const QRect retry = delegate->retryLinkRect(option, failed);
    QVERIFY(!retry.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, retry.center());
    QTRY_COMPARE_WITH_TIMEOUT(
        MessageDelegate::statusText(messages->index(0)), QStringLiteral("Sent"), kWaitMs);
    QVERIFY(driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("lost")));
    // The retried message keeps row 0 and echo's answer becomes row 1. A retry that appended a new
    // message would leave three rows.
    QCOMPARE(messages->rowCount(), 2);
    // Once the message is sent the delegate reports an empty rectangle, so there is nothing left
    // to click and it cannot be sent twice this way.
    QVERIFY(delegate->retryLinkRect(option, messages->index(0)).isEmpty());
}

void TestDesktopWindow::outcomesFollowTheRequestOrder()
{
    WindowDriver &driver = m_fixture->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    QVERIFY(driver.openConversation(QStringLiteral("echo")));
    // Every second send fails; the answers come back in request order.
    QVERIFY(timemu::setFault({"SendMsg", 0.5, 6014, std::string("network down")}));

    for (const char *text : {"one", "two", "three", "four"})
        QVERIFY(driver.send(QLatin1String(text)));

    const QuorvelMessageModel *messages = driver.messages();
    QStringList states;
    // Runs again on each poll, so the list is cleared first or the rows of earlier polls would
    // pile up. Only outgoing rows are taken, because echo's answers may land between them at any
    // position. Text and status are joined, as in "two Failed (code 6014)", so that an outcome
    // given to the wrong message shows up.
    const auto sentStates = [messages, &states] {
        states.clear();
        for (int row = 0; row < messages->rowCount(); ++row) {
            if (messages->at(row).outgoing)
                states.append(messages->at(row).text + QLatin1Char(' ')
                    + MessageDelegate::statusText(messages->index(row)));
        }
        return states;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sentStates(),
        QStringList({QStringLiteral("one Sent"), QStringLiteral("two Failed (code 6014)"),
            QStringLiteral("three Sent"), QStringLiteral("four Failed (code 6014)")}),
        kWaitMs);
}

void TestDesktopWindow::messageElsewhereCountsAsUnread()
{
    WindowDriver &driver = m_fixture->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    QVERIFY(driver.openConversation(QStringLiteral("echo")));
    const QuorvelConversationModel *conversations = m_fixture->session.conversations();

    timemu::Element text;
    text.content = "are you free?";
    // Two messages from bob while echo is the open conversation: they have to create a
    // conversation of their own and be counted there.
    timemu::deliverMessages({{std::string("bob"), kCnvC2C, {text}}, {std::string("bob"), kCnvC2C, {text}}},
        timemu::emulatorThread(0));

    QTRY_COMPARE_WITH_TIMEOUT(conversations->rowCount(), 2, kWaitMs);
    // Looked up only after the second row exists; before that indexOf() would give -1 and the
    // index would be invalid.
    const QModelIndex bob = conversations->index(conversations->indexOf(QStringLiteral("bob")));
    QTRY_COMPARE_WITH_TIMEOUT(bob.data(QuorvelConversationModel::UnreadRole).toInt(), 2, kWaitMs);
    QCOMPARE(bob.data(QuorvelConversationModel::LastMessageRole).toString(), QStringLiteral("are you free?"));

    QVERIFY(driver.clickRow(QStringLiteral("conversations"), bob.row()));
    QCOMPARE(m_fixture->session.currentConversation(), QStringLiteral("bob"));
    QCOMPARE(bob.data(QuorvelConversationModel::UnreadRole).toInt(), 0);
    // Both messages were kept while the conversation was closed and are shown on opening it, not
    // just counted.
    QCOMPARE(driver.messages()->rowCount(), 2);
}

void TestDesktopWindow::fileRoundTripIsSavedToDisk_data()
{
    QTest::addColumn<bool>("throughDialog");
    QTest::addColumn<bool>("nameTaken");

    // The dialog and the drop must end in the same rows and the same saved file. The third row
    // checks a name clash, which does not depend on how the file was chosen.
    QTest::newRow("from the file dialog") << true << false;
    QTest::newRow("dropped onto the conversation") << false << false;
    QTest::newRow("name taken in the download folder") << false << true;
}

void TestDesktopWindow::fileRoundTripIsSavedToDisk()
{
    QFETCH(bool, throughDialog);
    QFETCH(bool, nameTaken);
    WindowDriver &driver = m_fixture->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    QVERIFY(driver.openConversation(QStringLiteral("echo")));
    QTemporaryDir outgoing;
    const QString path = outgoing.filePath(QStringLiteral("report.bin"));
    // The explicit length of 7 includes the zero byte after the six letters, which a plain C
    // string would drop. Repeated 1000 times this gives 7000 bytes, so text handling on the way
    // would damage the content and show in the comparison.
    QByteArray bytes = QByteArray("report\0", 7).repeated(1000);
    QVERIFY(writeFile(path, bytes));
    const QString downloads = m_fixture->downloads.path();
    if (nameTaken)
        QVERIFY(writeFile(downloads + QStringLiteral("/report.bin"), "earlier"));

    if (throughDialog) {
        QVERIFY(driver.click(QStringLiteral("attach")));
        QPointer<QFileDialog> dialog; // deleted once it closes
        // The search is repeated with each poll, since the dialog opens some time after the click;
        // the assignment leaves the found dialog in the pointer.
        QTRY_VERIFY2_WITH_TIMEOUT(
            (dialog = m_fixture->window.findChild<QFileDialog *>(QStringLiteral("attachDialog"))),
            "the attach dialog never opened", kWaitMs);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // The file chosen as a user would from the list, then "Open" clicked.
        dialog->selectFile(path);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QPushButton *open = buttons->button(QDialogButtonBox::Open);
        QVERIFY(open);
        // The button becomes enabled only once the dialog has taken up the selection, and a click
        // on a disabled button would be lost.
        QTRY_VERIFY2_WITH_TIMEOUT(
            open->isEnabled(), "the dialog's Open button never became enabled", kWaitMs);
        QTest::mouseClick(open, Qt::LeftButton);
        // The dialog may be hidden first and deleted later. The QPointer turns null on deletion
        // and is tested first, so isVisible() is not called on a deleted dialog.
        QTRY_VERIFY2_WITH_TIMEOUT(!dialog || !dialog->isVisible(), "the attach dialog never closed", kWaitMs);
    } else {
        QVERIFY(driver.dropFiles({path}));
    }

    const QuorvelMessageModel *messages = driver.messages();
    // Echo sends the file back: row 0 is the file sent and row 1 the one received.
    QTRY_COMPARE_WITH_TIMEOUT(messages->rowCount(), 2, kWaitMs);
    const QModelIndex sent = messages->index(0);
    QVERIFY(sent.data(QuorvelMessageModel::IsFileRole).toBool());
    QCOMPARE(sent.data(QuorvelMessageModel::FileNameRole).toString(), QStringLiteral("report.bin"));
    QCOMPARE(sent.data(QuorvelMessageModel::FileSizeRole).toLongLong(), qint64(bytes.size()));
    QTRY_COMPARE_WITH_TIMEOUT(
        sent.data(QuorvelMessageModel::StateRole).toInt(), int(QuorvelMessageModel::Sent), kWaitMs);

    const QModelIndex received = messages->index(1);
    // The received row is there before its file has been saved and turns into a file row
    // afterwards, so the name, path and size are read only after this wait.
    QTRY_VERIFY2_WITH_TIMEOUT(received.data(QuorvelMessageModel::IsFileRole).toBool(),
        "the received row never became a file", kWaitMs);
    // When report.bin is taken, the new file becomes "report (1).bin", and the row must show the
    // name on disk, not the one that was sent.
    const QString savedName = nameTaken ? QStringLiteral("report (1).bin") : QStringLiteral("report.bin");
    const QString saved = downloads + QLatin1Char('/') + savedName;
    QCOMPARE(received.data(QuorvelMessageModel::FileNameRole).toString(), savedName);
    QCOMPARE(received.data(QuorvelMessageModel::FilePathRole).toString(), saved);
    QCOMPARE(received.data(QuorvelMessageModel::FileSizeRole).toLongLong(), qint64(bytes.size()));
    QCOMPARE(contentOf(saved), bytes);
    // The file that was there first must keep its content; the download may neither replace it nor
    // append to it.
    if (nameTaken)
        QCOMPARE(contentOf(downloads + QStringLiteral("/report.bin")), QByteArray("earlier"));

    // The link under the file opens the folder that holds it.
    UrlRecorder recorder;
    // Takes over file URLs, so the click below is recorded and opens no file manager on the
    // machine running the tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    QAbstractItemView *view = driver.messageView();
    auto *delegate = qobject_cast<MessageDelegate *>(view->itemDelegate());
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    // The folder link is drawn by the delegate like the retry link, so its position is found in
    // the same way, from the rectangle of the row in the viewport.
    option.rect = view->visualRect(received);
    const QRect link = delegate->folderLinkRect(option, received);
    QVERIFY(!link.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, link.center());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The URL names the download folder and not the saved file, and a single click opens it once.
    QCOMPARE(recorder.urls, QList<QUrl>({QUrl::fromLocalFile(downloads)}));
}

void TestDesktopWindow::groupCreatedShowsItsMembers()
{
    WindowDriver &driver = m_fixture->driver;
    auto *panel = driver.find<QWidget>(QStringLiteral("groupPanel"));
    auto *members = driver.find<QListView>(QStringLiteral("members"));
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    QVERIFY(!panel->isVisible());

    // The second argument names the button that opens the conversation, so the same driver call
    // covers creating and joining a group.
    QVERIFY(driver.openConversation(QStringLiteral("team"), QStringLiteral("createGroup")));
    QVERIFY(m_fixture->session.isGroup(QStringLiteral("team")));
    QVERIFY(panel->isVisible());
    // The panel shows at once, but the member list has to be asked of the service and comes later,
    // hence the poll.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(members->model()), QStringList({QStringLiteral("alice")}), kWaitMs);

    QVERIFY(driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup")));
    // Echo is a member of lobby beforehand, so alice is listed after it. In team, which alice has
    // just created, she is alone.
    QTRY_COMPARE_WITH_TIMEOUT(
        rowsOf(members->model()), QStringList({QStringLiteral("echo"), QStringLiteral("alice")}), kWaitMs);
    QVERIFY(driver.send(QStringLiteral("hi all")));
    QVERIFY(driver.waitForMessage(QStringLiteral("lobby"), QStringLiteral("hi all")));

    // Leaving removes the conversation; the list opens its neighbour.
    QVERIFY(driver.click(QStringLiteral("leaveGroup")));
    const QuorvelConversationModel *conversations = m_fixture->session.conversations();
    QTRY_COMPARE_WITH_TIMEOUT(conversations->indexOf(QStringLiteral("lobby")), -1, kWaitMs);
    QCOMPARE(m_fixture->session.currentConversation(), QStringLiteral("team"));
    QVERIFY(panel->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(members->model()), QStringList({QStringLiteral("alice")}), kWaitMs);
    QVERIFY(driver.click(QStringLiteral("leaveGroup")));
    // After the last group is left nothing is open: the current conversation is empty, the panel
    // is hidden and the message box is disabled.
    QTRY_COMPARE_WITH_TIMEOUT(conversations->rowCount(), 0, kWaitMs);
    QVERIFY(m_fixture->session.currentConversation().isEmpty());
    QVERIFY(!panel->isVisible());
    QVERIFY(!driver.find<QLineEdit>(QStringLiteral("compose"))->isEnabled());

    // The service agrees: alice is no member of lobby any more.
    QVERIFY(driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup")));
    // The order of the list is part of the check: alice, having left, is added again at the end
    // and appears once.
    QTRY_COMPARE_WITH_TIMEOUT(
        rowsOf(members->model()), QStringList({QStringLiteral("echo"), QStringLiteral("alice")}), kWaitMs);
}

void TestDesktopWindow::groupRequestFailureIsShown()
{
    WindowDriver &driver = m_fixture->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));

    // The group lobby exists in the emulator from the start, so creating it is refused while
    // joining it works.
    QVERIFY(driver.typeInto(QStringLiteral("target"), QStringLiteral("lobby")));
    QVERIFY(driver.click(QStringLiteral("createGroup")));

    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->window.statusBar()->currentMessage(),
        QStringLiteral("Could not create the group lobby (code 70010: group already exists)"), kWaitMs);
    // A refused request must leave no conversation behind; the row appears only for a group that
    // was really entered.
    QCOMPARE(m_fixture->session.conversations()->rowCount(), 0);
    // The name stays, to be joined instead; once joined it goes.
    auto *target = driver.find<QLineEdit>(QStringLiteral("target"));
    QCOMPARE(target->text(), QStringLiteral("lobby"));
    QVERIFY(driver.click(QStringLiteral("joinGroup")));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->session.currentConversation(), QStringLiteral("lobby"), kWaitMs);
    QVERIFY(target->text().isEmpty());
}

void TestDesktopWindow::forcedOfflineShowsTheBanner()
{
    WindowDriver &driver = m_fixture->driver;
    auto *banner = driver.find<QWidget>(QStringLiteral("offlineBanner"));
    auto *compose = driver.find<QLineEdit>(QStringLiteral("compose"));
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    QVERIFY(driver.openConversation(QStringLiteral("echo")));
    // One exchange before the sign-out puts two rows into the conversation, which the check after
    // signing in again expects to find.
    QVERIFY(driver.send(QStringLiteral("before")));
    QVERIFY(driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("before")));
    QVERIFY(!banner->isVisible());

    m_fixture->window.findChild<QAction *>(QStringLiteral("signInElsewhere"))->trigger();

    QTRY_VERIFY2_WITH_TIMEOUT(banner->isVisible(), "the forced-offline banner never showed", kWaitMs);
    QCOMPARE(driver.find<QLabel>(QStringLiteral("offlineReason"))->text(),
        QStringLiteral(
            "The service signed you out: kicked by the emulator. Nothing is sent or received until you "
            "sign in again."));
    QVERIFY(!compose->isEnabled());
    QVERIFY(!m_fixture->session.isSignedIn());
    // The chat page stays in front with the banner on it; the user is not sent back to the sign-in
    // form on page 0 and so still sees the conversation.
    QCOMPARE(m_fixture->window.findChild<QStackedWidget *>()->currentIndex(), 1);

    QVERIFY(driver.click(QStringLiteral("signInAgain")));
    QTRY_VERIFY2_WITH_TIMEOUT(!banner->isVisible(), "the forced-offline banner never went away", kWaitMs);
    // Enabled again without reopening anything, because the conversation that was open before is
    // still the current one.
    QVERIFY(compose->isEnabled());
    // Signed in as the same user, the conversation is still there.
    QCOMPARE(driver.messages()->rowCount(), 2);
    QVERIFY(driver.send(QStringLiteral("after")));
    QVERIFY(driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("after")));
}

void TestDesktopWindow::membersFollowTheServiceWhileTheGroupIsOpen()
{
    WindowDriver &driver = m_fixture->driver;
    // The refresh is shortened to 100 ms, so that several rounds fit into a short test. It is set
    // before a group is opened.
    m_fixture->window.groupPanel()->setRefreshInterval(std::chrono::milliseconds(100));
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    // Counts the member requests in the emulator's journal. rfind() with position 0 can match only
    // at the start of a line, so it works as a prefix test and a line that mentions the name
    // further on is not counted.
    const auto memberLists = [] {
        int count = 0;
        for (const std::string &line : timemu::journal())
            count += line.rfind("TIMGetGroupMembers", 0) == 0 ? 1 : 0;
        return count;
    };

    // Opened by the join: listed at once, then again and again.
    QVERIFY(driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup")));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(m_fixture->session.members()),
        QStringList({QStringLiteral("echo"), QStringLiteral("alice")}), kWaitMs);
    const int opened = memberLists();
    // Three more requests than at opening: a single late one could still belong to the join, three
    // show that the refresh repeats.
    QTRY_VERIFY_WITH_TIMEOUT(memberLists() >= opened + 3, kWaitMs);

    // Not while no group is open.
    QVERIFY(driver.openConversation(QStringLiteral("echo")));
    QVERIFY(!m_fixture->window.groupPanel()->isVisible());
    const int closed = memberLists();
    // That nothing happens cannot be polled for, so this waits a fixed time. At 100 ms a running
    // timer would have asked about four times in 400 ms.
    QTest::qWait(400);
    QCOMPARE(memberLists(), closed);
}

void TestDesktopWindow::layoutHoldsAtTheSmallestSize()
{
    WindowDriver &driver = m_fixture->driver;
    ChatWindow &window = m_fixture->window;
    // Far below the allowed size on purpose: the window has to stop at its minimum, and the layout
    // is then checked at exactly that size.
    window.resize(100, 100);
    QTRY_COMPARE_WITH_TIMEOUT(window.size(), ChatWindow::minimumWindowSize(), kWaitMs);
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    QVERIFY(driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup")));
    // Twelve messages, each answered by echo, are enough to overflow the view; the vertical scroll
    // bar expected at the end depends on them.
    for (int i = 0; i < 12; ++i)
        QVERIFY(driver.send(QStringLiteral("message %1 with some words to wrap in a narrow window").arg(i)));
    QVERIFY(driver.waitForMessage(
        QStringLiteral("lobby"), QStringLiteral("message 11 with some words to wrap in a narrow window")));
    // Lets pending layout and paint events run, so the sizes read below are the final ones.
    QTest::qWait(50);

    // Every part inside the window, every button and the message box wide
    // enough for their texts, and no horizontal scroll bar.
    const QRect inside = window.rect();
    for (const char *name : {"conversations", "target", "openChat", "createGroup", "joinGroup", "messages",
             "compose", "attach", "send", "groupPanel", "members", "refreshMembers", "leaveGroup"}) {
        auto *widget = driver.find<QWidget>(QLatin1String(name));
        QVERIFY2(widget && widget->isVisible(), name);
        // A widget's own position is relative to its parent, so it is mapped into the window
        // before it is compared with the window's rectangle.
        const QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        QVERIFY2(inside.contains(rect), name);
        // A widget narrower than its minimum size hint would cut off its text, even where it lies
        // fully inside the window.
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), name);
    }
    auto *compose = driver.find<QLineEdit>(QStringLiteral("compose"));
    // The placeholder is measured with the box's own font, because a line edit's size hint does
    // not depend on that text.
    QVERIFY(compose->width() > compose->fontMetrics().horizontalAdvance(compose->placeholderText()));
    for (const char *name : {"conversations", "messages", "members"})
        QVERIFY2(
            !driver.find<QAbstractScrollArea>(QLatin1String(name))->horizontalScrollBar()->isVisible(), name);
    QVERIFY(driver.messageView()->verticalScrollBar()->isVisible());
}

void TestDesktopWindow::outsideTextIsShownEscaped()
{
    WindowDriver &driver = m_fixture->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    timemu::Element text;
    // An escape character and a tab, as another client could send them. In the sender's name
    // below, the hex escape ends before the "o", which is no hex digit, so the name is b, the bell
    // character 0x07, o, b.
    text.content = "red \x1b[31malert\tdone";
    timemu::deliverMessages({{std::string("b\x07ob"), kCnvC2C, {text}}}, timemu::emulatorThread(0));
    const QuorvelConversationModel *conversations = m_fixture->session.conversations();
    QTRY_COMPARE_WITH_TIMEOUT(conversations->rowCount(), 1, kWaitMs);
    QVERIFY(driver.clickRow(QStringLiteral("conversations"), 0));

    const QModelIndex message = driver.messages()->index(0);
    // Each control character is spelled out: the one character 0x1b becomes the four visible
    // characters \x1b and the tab becomes \t, while printable text such as "[31m" stays as it is.
    QCOMPARE(MessageDelegate::bodyText(message), QStringLiteral("red \\x1b[31malert\\tdone"));
    // Only the start is compared, up to the separator, because what follows it is not fixed
    // between runs.
    QVERIFY(MessageDelegate::headerText(message).startsWith(QStringLiteral("b\\x07ob  ·  ")));
    QCOMPARE(driver.find<QLabel>(QStringLiteral("conversationTitle"))->text(),
        QStringLiteral("Chat with b\\x07ob"));
}

void TestDesktopWindow::helpNeedsNoDisplay()
{
    QProcess desktop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The platform choice goes too, not just the two displays: with the offscreen platform
    // inherited from the test run, the program could start a GUI application anyway and the case
    // would prove nothing.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    desktop.setProcessEnvironment(environment);
    desktop.start(QStringLiteral(QUORVEL_DESKTOP), {QStringLiteral("--help")});
    QVERIFY(desktop.waitForFinished(kWaitMs));
    // Checked before the exit code, which means something only when the process ended by itself
    // and did not crash.
    QCOMPARE(desktop.exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop.exitCode(), 0);
    const QByteArray help = desktop.readAllStandardOutput();
    for (const char *option : {"--user <id>", "--service <url>", "--downloads <folder>"})
        QVERIFY2(help.contains(option), option);

    // A wrong value is named, also without a display.
    desktop.start(QStringLiteral(QUORVEL_DESKTOP), {QStringLiteral("--app-id"), QStringLiteral("many")});
    QVERIFY(desktop.waitForFinished(kWaitMs));
    QCOMPARE(desktop.exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop.exitCode(), 2);
    // The whole error output is compared, so a further line, such as a complaint about the missing
    // display, would fail the case as well.
    QCOMPARE(desktop.readAllStandardError(),
        QByteArray("quorvel-desktop: --app-id and --account-type take a whole number\n"));
}

QTEST_MAIN(TestDesktopWindow)
#include "tst_desktop_window.moc"
