// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Renders the desktop chat in scripted sessions to PNG files, and checks
// that such files are pictures of the window.
//
//   quorvel-desktop-screenshots render SCENE FILE.png
//   quorvel-desktop-screenshots compose FILE.png LEFT.png TITLE RIGHT.png TITLE
//   quorvel-desktop-screenshots check WIDTHxHEIGHT FILE.png...
//
// The scenes sign-in, conversation, group, smallest (the group scene in the
// smallest window) and offline run on the emulator's
// embedded service. The scenes alice and bob are two sides of one chat: run
// them at once, in two processes on one shared service
// (QUORVEL_EMULATOR_SERVICE). Run them with QT_QPA_PLATFORM=offscreen to
// render without a display.
#include "chat_session.h"
#include "chat_window.h"
#include "emulator_menu.h"
#include "window_driver.h"

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_conversation_model.h>
#include <quorvel/quorvel_message_model.h>

#include <tim_emulator.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>
#include <utility>

namespace {

// Acts out scripted chats in a real window and saves what it shows, then offers two follow-up jobs
// on the saved pictures: pasting two together and checking them. main picks the job; render builds
// a Session, runs one scene function on it and grabs the window if the scene returned true. The
// scenes act through WindowDriver and wait on the models or widgets after their steps, since
// answers arrive while events run. The alice and bob scenes depend on each other's messages and
// have to keep their order of steps in agreement.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The window of one scripted session.
struct Session {
    // The order of these members matters. Each one is built from those above it, and destruction
    // runs backwards: the driver and the window go first, then the session, then the client, and
    // the download folder is deleted last.
    QTemporaryDir downloads;
    QuorvelClient client;
    ChatSession session {&client, downloads.path()};
    ChatWindow window {&session};
    WindowDriver driver {&window};

    Session()
    {
        addEmulatorMenu(&window);
        client.start();
        window.show();
    }
};

// Leaves the enclosing function with false at the first condition that does not hold and prints
// its source text, so it fits only functions that return bool. The do/while makes it one
// statement. The condition is a single macro argument: commas within it must stand inside
// parentheses, because braces alone do not protect them.
#define STEP(condition)                                                                                      \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            err() << "screenshots: step failed: " #condition << Qt::endl;                                    \
            return false;                                                                                    \
        }                                                                                                    \
    } while (false)

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool signInScene(Session &s)
{
    // An empty signature: the service refuses, and the form says why.
    STEP(s.driver.typeInto(QStringLiteral("user"), QStringLiteral("alice")));
    // The signature field was never typed into, so WindowDriver::signIn, which fills it and waits
    // for the chat page, would not do here. The scene ends on the form, once the status text
    // contains "code".
    STEP(s.driver.click(QStringLiteral("signIn")));
    auto *status = s.driver.find<QWidget>(QStringLiteral("signInStatus"));
    STEP(s.driver.waitFor(
        [status] { return status->property("text").toString().contains(QStringLiteral("code")); }));
    return true;
}

bool conversationScene(Session &s)
{
    STEP(s.driver.signIn(QStringLiteral("alice")));
    // The lobby gets an answer while echo's conversation is open: one unread.
    // The answer is slowed down far beyond the time it takes to switch.
    STEP(s.driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup")));
    STEP(s.driver.send(QStringLiteral("Good morning, everyone!")));
    // The first answer has to be in before the delay is raised. That leaves the second question as
    // the one whose answer is still pending when the scene moves on to echo.
    STEP(s.driver.waitForMessage(QStringLiteral("lobby"), QStringLiteral("Good morning, everyone!")));
    STEP(timemu::setServiceDelay(std::chrono::milliseconds(3000)));
    STEP(s.driver.send(QStringLiteral("Is the build green?")));
    STEP(s.driver.openConversation(QStringLiteral("echo")));
    const QuorvelConversationModel *conversations = s.session.conversations();
    // Polls the conversation list, not the open messages, because the lobby is no longer the open
    // conversation when its answer arrives.
    STEP(s.driver.waitFor([conversations] {
        return conversations->at(conversations->indexOf(QStringLiteral("lobby"))).unread == 1;
    }));
    // Restored only after the unread answer is in; the exchanges with echo below would otherwise
    // wait on the long delay too.
    STEP(timemu::setServiceDelay(timemu::kDefaultServiceDelay));

    STEP(s.driver.send(QStringLiteral("Hello echo, are you there?")));
    STEP(s.driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("Hello echo, are you there?")));
    // The folder and the file in it are deleted when the scene returns, so the file is still there
    // while it is being sent and answered.
    const QTemporaryDir outgoing;
    const QString notes = outgoing.filePath(QStringLiteral("release-notes.txt"));
    // The text is 12 bytes with its newline, so 300 repeats make a file of 3600 bytes.
    STEP(writeFile(notes, QByteArray("Quorvel 1.0\n").repeated(300)));
    STEP(s.driver.dropFiles({notes}));
    const QuorvelMessageModel *messages = s.driver.messages();
    // The last message must have a file path and must not be outgoing. This skips alice's own copy
    // of the file and waits for the one echo sends back.
    STEP(s.driver.waitFor([messages] {
        return messages->rowCount() > 0 && !messages->at(messages->rowCount() - 1).filePath.isEmpty()
            && !messages->at(messages->rowCount() - 1).outgoing;
    }));
    // A send that the service fails shows its code.
    STEP(timemu::setFault({"SendMsg", 1.0, 6014, std::string("network down")}));
    STEP(s.driver.send(QStringLiteral("This one will not get through")));
    // Waits for the newest row to turn Failed while the fault is still set; clearing it sooner
    // could let the message through.
    STEP(s.driver.waitFor(
        [messages] { return messages->at(messages->rowCount() - 1).state == QuorvelMessageModel::Failed; }));
    timemu::clearFaults();
    return true;
}

bool groupScene(Session &s)
{
    STEP(s.driver.signIn(QStringLiteral("alice")));
    STEP(s.driver.openConversation(QStringLiteral("team"), QStringLiteral("createGroup")));
    STEP(s.driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup")));
    const QuorvelMemberModel *members = s.session.members();
    // Two members are alice, who has just joined, and echo, who is in the lobby on the emulator.
    // Waiting here gets the full member list into the picture.
    STEP(s.driver.waitFor([members] { return members->rowCount() == 2; }));
    STEP(s.driver.send(QStringLiteral("Hi lobby, I just joined")));
    STEP(s.driver.waitForMessage(QStringLiteral("lobby"), QStringLiteral("Hi lobby, I just joined")));
    return true;
}

// The group scene in the window at its smallest size.
bool smallestScene(Session &s)
{
    s.window.resize(ChatWindow::minimumWindowSize());
    // A resize may take effect later, so the group scene starts only once the window reports the
    // new size.
    STEP(s.driver.waitFor([&s] { return s.window.size() == ChatWindow::minimumWindowSize(); }));
    return groupScene(s);
}

bool offlineScene(Session &s)
{
    STEP(s.driver.signIn(QStringLiteral("alice")));
    STEP(s.driver.openConversation(QStringLiteral("echo")));
    STEP(s.driver.send(QStringLiteral("See you later")));
    // The answer has to be in before the connection is dropped, so that the picture shows a
    // finished exchange under the banner.
    STEP(s.driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("See you later")));
    timemu::forceOffline();
    auto *banner = s.driver.find<QWidget>(QStringLiteral("offlineBanner"));
    STEP(s.driver.waitFor([banner] { return banner->isVisible(); }));
    return true;
}

// True once the conversation holds a message with the text.
bool waitForText(const ChatSession &session, const QString &conversation, const QString &text)
{
    // Looks the conversation up by its id, so it need not be the open one: alice waits for a text
    // in "release" while Bob's chat is showing. The model is fetched anew on each poll, and a null
    // one counts as not there yet. The limit is 60 seconds, twice the usual, because the text
    // depends on the other process.
    return WindowDriver::waitFor(
        [&session, conversation, text] {
            const QuorvelMessageModel *messages = session.messages(conversation);
            for (int row = 0; messages && row < messages->rowCount(); ++row) {
                if (messages->at(row).text == text)
                    return true;
            }
            return false;
        },
        60000);
}

// Tests only the newest row, and needs the direction, the state and a local path to match at once.
// A null or empty model gives false, so the test can be polled before any message exists.
bool lastIsFile(const QuorvelMessageModel *messages, bool outgoing, QuorvelMessageModel::State state)
{
    if (!messages || messages->rowCount() == 0)
        return false;
    const QuorvelMessageModel::Message last = messages->at(messages->rowCount() - 1);
    return last.isFile && last.outgoing == outgoing && last.state == state && !last.filePath.isEmpty();
}

// These texts are also the signals between the two processes: one scene sends a constant and the
// other waits for exactly that text. Both processes have to run with the same wording, or the
// waiting side times out.
const QString kAliceHello = QStringLiteral("Hi Bob! I made a group for the release.");
const QString kBobHello = QStringLiteral("Thanks, I joined it. How is the build?");
const QString kBobThanks = QStringLiteral("Got the report: all green. Let's tag the release!");
const QString kBobToGroup = QStringLiteral("Hello, release team!");

bool aliceScene(Session &s)
{
    STEP(s.driver.signIn(QStringLiteral("alice")));
    // The group has to exist before the greeting goes out, because Bob joins it as soon as he
    // reads that greeting.
    STEP(s.driver.openConversation(QStringLiteral("release"), QStringLiteral("createGroup")));
    STEP(s.driver.openConversation(QStringLiteral("bob")));
    STEP(s.driver.send(kAliceHello));
    // Bob's answer can only come through the shared service, from his process.
    STEP(waitForText(s.session, QStringLiteral("bob"), kBobHello));
    const QTemporaryDir outgoing;
    const QString report = outgoing.filePath(QStringLiteral("build-report.txt"));
    STEP(writeFile(report, QByteArray("Qt 5: all tests passed\nQt 6: all tests passed\n").repeated(40)));
    STEP(s.driver.dropFiles({report}));
    const QuorvelMessageModel *messages = s.driver.messages();
    // Bob looks at his newest message to find the file, so nothing else may be sent to him after
    // it until he has answered.
    STEP(s.driver.waitFor(
        [messages] { return lastIsFile(messages, true, QuorvelMessageModel::Sent); }, 60000));
    STEP(waitForText(s.session, QStringLiteral("bob"), kBobThanks));
    // Bob wrote this to the group before he answered in the chat. The wait makes sure that it has
    // reached alice's window too, although the group is not the open conversation.
    STEP(waitForText(s.session, QStringLiteral("release"), kBobToGroup));
    return true;
}

bool bobScene(Session &s)
{
    STEP(s.driver.signIn(QStringLiteral("bob")));
    // The greeting tells Bob that the group was created, so the join below cannot come too early.
    STEP(waitForText(s.session, QStringLiteral("alice"), kAliceHello));
    STEP(s.driver.openConversation(QStringLiteral("release"), QStringLiteral("joinGroup")));
    // The group gets its message before alice gets her answer, while "release" is still the open
    // conversation and the message box writes to it.
    STEP(s.driver.send(kBobToGroup));
    STEP(s.driver.openConversation(QStringLiteral("alice")));
    STEP(s.driver.send(kBobHello));
    // The file comes through the shared service too, with all its bytes.
    const QuorvelMessageModel *messages = s.driver.messages();
    STEP(s.driver.waitFor(
        [messages] { return lastIsFile(messages, false, QuorvelMessageModel::Received); }, 60000));
    // The two lines of the report take 23 bytes each with their newlines, 46 together, and alice
    // repeats them 40 times: 46 * 40 = 1840. Change this number along with her text.
    STEP(messages->at(messages->rowCount() - 1).fileSize == 1840);
    STEP(s.driver.send(kBobThanks));
    // The process ends soon after the scene, so the last message must have left first: alice is
    // waiting for it.
    STEP(s.driver.waitFor(
        [messages] { return messages->at(messages->rowCount() - 1).state == QuorvelMessageModel::Sent; }));
    return true;
}

int render(const QString &scene, const QString &file)
{
    const std::map<QString, std::function<bool(Session &)>> scenes {
        {QStringLiteral("sign-in"), signInScene},
        {QStringLiteral("conversation"), conversationScene},
        {QStringLiteral("group"), groupScene},
        {QStringLiteral("offline"), offlineScene},
        {QStringLiteral("smallest"), smallestScene},
        {QStringLiteral("alice"), aliceScene},
        {QStringLiteral("bob"), bobScene},
    };
    const auto found = scenes.find(scene);
    // The name is looked up before a Session is built, so a misspelt scene opens no window. It
    // returns 2, as wrong usage does, while a failed scene or an unwritable file returns 1.
    if (found == scenes.end()) {
        err() << "screenshots: no scene " << scene << Qt::endl;
        return 2;
    }
    Session session;
    // The scene runs only after the window is exposed, since the driver clicks only on visible
    // widgets.
    if (!QTest::qWaitForWindowExposed(&session.window) || !found->second(session))
        return 1;
    // Let the last changes paint.
    QTest::qWait(100);
    if (!session.window.grab().save(file, "PNG")) {
        err() << "screenshots: cannot write " << file << Qt::endl;
        return 1;
    }
    return 0;
}

// Two windows side by side, each under a title bar of its own.
int compose(const QString &file, const QString &left, const QString &leftTitle, const QString &right,
    const QString &rightTitle)
{
    constexpr int kGap = 16;
    constexpr int kTitleBar = 30;
    const QImage windows[] = {QImage(left), QImage(right)};
    const QString titles[] = {leftTitle, rightTitle};
    // The canvas is measured from the first picture alone, so the second must have the same size.
    // An unreadable file gives a null image and ends here too.
    if (windows[0].isNull() || windows[1].isNull() || windows[0].size() != windows[1].size()) {
        err() << "screenshots: " << left << " and " << right << " are not two pictures of one size"
              << Qt::endl;
        return 1;
    }
    const QSize window = windows[0].size();
    // Three gaps across: left, middle and right. Two pictures of 800x600 need 2 * 800 + 3 * 16 =
    // 1648 by 600 + 30 + 2 * 16 = 662 pixels.
    QImage canvas(
        2 * window.width() + 3 * kGap, window.height() + kTitleBar + 2 * kGap, QImage::Format_RGB32);
    canvas.fill(QColor(0x3c, 0x3f, 0x44));
    QPainter painter(&canvas);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    for (int i = 0; i < 2; ++i) {
        // With a width of 800 the bars start at x = 16 and x = 832; the second ends at 1632, one
        // gap short of the right edge.
        const QPoint origin(kGap + i * (window.width() + kGap), kGap);
        const QRect bar(origin, QSize(window.width(), kTitleBar));
        painter.fillRect(bar, QColor(0xdd, 0xdf, 0xe2));
        painter.setPen(QColor(0x20, 0x22, 0x25));
        painter.drawText(bar, Qt::AlignCenter, titles[i]);
        painter.drawImage(origin + QPoint(0, kTitleBar), windows[i]);
    }
    // Ends the painting before the canvas is saved, while the painter itself is still in scope.
    painter.end();
    if (!canvas.save(file, "PNG")) {
        err() << "screenshots: cannot write " << file << Qt::endl;
        return 1;
    }
    return 0;
}

// A picture of the window has the window's size and is no flat area: many
// colours, none of them covering nearly everything.
int check(const QString &size, const QStringList &files)
{
    const QStringList parts = size.split(QLatin1Char('x'));
    // Text that is not a number turns into 0, so "800", "800x" and "800xabc" all end up as an
    // empty size and are refused below.
    const QSize expected = parts.size() == 2 ? QSize(parts.at(0).toInt(), parts.at(1).toInt()) : QSize();
    if (expected.isEmpty()) {
        err() << "screenshots: the size is WIDTHxHEIGHT, not " << size << Qt::endl;
        return 2;
    }
    int failures = 0;
    for (const QString &file : files) {
        const QImage image(file);
        QString problem;
        if (image.isNull()) {
            problem = QStringLiteral("not a readable image");
        } else if (image.size() != expected) {
            problem = QStringLiteral("%1x%2, not %3").arg(image.width()).arg(image.height()).arg(size);
        } else {
            // Counts the pixels of each colour; a colour seen for the first time starts from zero.
            QHash<QRgb, qint64> counts;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    ++counts[image.pixel(x, y)];
            }
            qint64 largest = 0;
            // The const view keeps the loop from detaching, and so copying, the hash.
            for (const qint64 count : std::as_const(counts))
                largest = qMax(largest, count);
            // One factor is widened first, so that the product is computed in 64 bits.
            const qint64 pixels = qint64(image.width()) * image.height();
            // The number of colours is tested first, so a picture that fails both tests is
            // reported for its colours. The share must exceed 90%: of 480000 pixels, 432000 in one
            // colour still pass, while 440000 fail and are reported as 91%.
            if (counts.size() < 64)
                problem = QStringLiteral("only %1 colours").arg(counts.size());
            else if (largest * 100 > pixels * 90)
                problem = QStringLiteral("one colour covers %1% of it").arg(largest * 100 / pixels);
        }
        // A bad file is counted and the loop goes on, so one run reports on all the files. Good
        // ones go to standard output, problems to standard error.
        if (problem.isEmpty()) {
            QTextStream(stdout) << file << ": ok" << Qt::endl;
        } else {
            err() << file << ": " << problem << Qt::endl;
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Four arguments mean at least one file to check. With fewer, no branch matches and the usage
    // text follows with exit code 2.
    if (argc >= 4 && qstrcmp(argv[1], "check") == 0) {
        // Reading images needs no display.
        QCoreApplication app(argc, argv);
        const QStringList arguments = QCoreApplication::arguments();
        return check(arguments.at(2), arguments.mid(3));
    }
    if (argc == 7 && qstrcmp(argv[1], "compose") == 0) {
        // Text needs a platform's fonts; the offscreen one serves.
        QGuiApplication app(argc, argv);
        const QStringList arguments = QGuiApplication::arguments();
        return compose(arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5), arguments.at(6));
    }
    // Only this job creates widgets, so only it needs a full QApplication, which has to exist
    // before render builds the Session.
    if (argc == 4 && qstrcmp(argv[1], "render") == 0) {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("quorvel-desktop"));
        QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
        const QStringList arguments = QApplication::arguments();
        return render(arguments.at(2), arguments.at(3));
    }
    err() << "usage: quorvel-desktop-screenshots render SCENE FILE.png\n"
             "       quorvel-desktop-screenshots compose FILE.png LEFT.png TITLE RIGHT.png TITLE\n"
             "       quorvel-desktop-screenshots check WIDTHxHEIGHT FILE.png...\n";
    return 2;
}
