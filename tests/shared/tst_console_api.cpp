// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The console's JSON API from outside, on a Redis of the test's own with real
// chats: every route, its errors with the command's own texts, who may call
// it, and the event stream that brings a request's outcome.
#include "child_process.h"
#include "fixture_files.h"
#include "redis/redis_endpoint.h"
#include "redis/redis_router.h"
#include "redis_server.h"
#include "shared_store/shared_keys.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

// environment() hands this to consoles and to commands run beside them. chat() leaves it out, so
// its users log in without a signature, while a chat started with environment() has to bring one.
const QByteArray kSecret = "lab secret";
// Written to the token file with a newline behind it but sent in the header without one, so the
// test also holds the console to leaving the line end out of the token.
const QByteArray kToken = "console token 1234";

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A status of 0 means that no complete head came: the connection failed, or the time ran out
// before the blank line. A body that is not a JSON object gives an empty json() and so an empty
// error(), which is why the data tables write an empty string for a request that succeeds.
struct HttpReply {
    int status = 0;
    QByteArray headers;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString error() const { return json().value("error").toString(); }
};

// One request on a connection of its own, written as given, so that a test
// can send any Host and Origin: a browser's and an attacker's alike.
HttpReply httpRequest(quint16 port, const QByteArray &method, const QByteArray &path,
    const QByteArray &body = {}, const Headers &extra = {})
{
    // The path goes out as it stands, so an escape such as %FF reaches the console unchanged, with
    // no URL class in between to correct or refuse it.
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\n";
    bool hasHost = false, hasType = false;
    // Notes which headers the caller brings, whatever their case, so that the defaults below do
    // not add a second Host or Content-Type beside them.
    for (const auto &[name, value] : extra) {
        hasHost = hasHost || name.compare("Host", Qt::CaseInsensitive) == 0;
        hasType = hasType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        request += name + ": " + value + "\r\n";
    }
    // A caller's own Host has to stand alone in the request, or the tests of a wrong Host would
    // send the right one as well.
    if (!hasHost)
        request += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    if (!body.isEmpty() && !hasType)
        request += "Content-Type: application/json\r\n";
    // Content-Length is sent for an empty body too, as 0. Connection: close asks the console to
    // end the connection after its answer, and that end is what the reading loop below waits for.
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    HttpReply reply;
    if (!socket.waitForConnected(30000))
        return reply;
    // This only fills the socket's buffer. No event loop runs here, so the bytes go out while
    // waitForReadyRead below is working.
    socket.write(request);
    QByteArray answer;
    const QDeadlineTimer deadline(30000);
    // Reads until the console closes the connection, in steps of at most 100 ms so that the
    // deadline is looked at often. An event stream that was accepted would keep this busy for the
    // full 30 seconds, so such streams are read with EventReader, and this function asks for
    // /api/events just where a refusal is expected.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    // Bytes can still wait in the socket's buffer after its state has left ConnectedState, so it
    // is emptied once more.
    answer += socket.readAll();
    const int end = answer.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    // Holds the status line as well as the headers. The cut falls before the blank line, so the
    // last header stands here without its line end.
    reply.headers = answer.left(end);
    reply.body = answer.mid(end + 4);
    // In "HTTP/1.1 200 OK" the version and the space take nine characters, so the three from index
    // 9 are "200".
    reply.status = answer.mid(9, 3).toInt();
    return reply;
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A console of the test's own, on a free loopback port.
class Console
{
public:
    // Port 0 lets the system choose a free port, so consoles can run side by side. The constructor
    // then waits until the process prints its address. If that line does not come, m_port stays 0,
    // which callers have to check.
    Console(const QStringList &arguments, const QProcessEnvironment &environment)
        : m_process(QStringLiteral(QUORVEL_EMULATOR_COMMAND),
            QStringList {"console", "--listen", "127.0.0.1:0"} + arguments, environment)
    {
        const QString prefix = QStringLiteral("quorvel-emulator console: http://127.0.0.1:");
        // The port is what stands between the prefix and the next slash: if "41234/ (redis..." is
        // left after the prefix, section() gives "41234".
        if (m_process.started() && m_process.waitForLine(prefix, 30000, true))
            m_port = quint16(
                m_process.linesStartingWith(prefix).at(0).mid(prefix.size()).section('/', 0, 0).toUInt());
    }

    quint16 port() const { return m_port; }
    // What a browser sends as Origin for requests from the console's own page. Tests add it to a
    // request to pass for that page.
    QByteArray origin() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }
    // Empty when the process has printed nothing, as value(0) does not fail on an empty list.
    QByteArray firstLine() { return m_process.lines().value(0).toUtf8(); }
    HttpReply call(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
        const Headers &extra = {}) const
    {
        return httpRequest(m_port, method, path, body, extra);
    }
    // The token that the console's page carries.
    QByteArray pageToken() const
    {
        // The pattern also takes an empty token, which is what the page carries when the console
        // has a token file. A page without the tag gives an empty result too, so a test that needs
        // a real token checks its length.
        const QRegularExpression meta(R"re(<meta name="quorvel-page-token" content="([0-9a-f]*)">)re");
        return meta.match(QString::fromUtf8(call("GET", "/").body)).captured(1).toUtf8();
    }

private:
    ChildProcess m_process;
    quint16 m_port = 0;
};

// The events of /api/events as they come, through Qt's own HTTP client.
class EventReader
{
public:
    EventReader(quint16 port, const QByteArray &query, const QByteArray &lastEventId = {})
    {
        // The query comes with its question mark, as in "?from=0", and is put straight behind the
        // path.
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/events%2").arg(port).arg(QString::fromUtf8(query))));
        // The header with which a browser's event source resumes a broken stream. Giving it here
        // plays a client that comes back.
        if (!lastEventId.isEmpty())
            request.setRawHeader("Last-Event-ID", lastEventId);
        m_reply.reset(m_manager.get(request));
    }
    // The stream has no end of its own, so it is cut here. This also closes the connection, which
    // is how the test of the cap gives a place back.
    ~EventReader() { m_reply->abort(); }

    struct Event {
        QJsonObject data;
        QByteArray id; // on the last line of a stream entry only
    };

    // Waits for an event that matches; every event read so far stays in events().
    std::optional<Event> waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 30000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // m_checked lives on between calls, so an event that was passed over or returned is
            // not offered to a later waitFor. Waits must therefore stand in the order in which the
            // events come: after waiting for an outcome, a wait for its earlier request would run
            // out of time.
            for (; m_checked < m_events.size(); ++m_checked) {
                if (match(m_events.at(m_checked).data))
                    return m_events.at(m_checked++);
            }
            // Stands after the matching, so that events from the last read are still looked at
            // before the deadline or a finished reply ends the wait.
            if (deadline.hasExpired() || m_reply->isFinished())
                return std::nullopt;
            // Runs the event loop, without which the network classes would take in no data. A
            // plain sleep here would leave the reply empty.
            QTest::qWait(20);
            m_buffer += m_reply->readAll();
            // A blank line ends each event. Whatever follows the last one is an event still on its
            // way and stays in m_buffer until a later read completes it.
            for (int end; (end = m_buffer.indexOf("\n\n")) >= 0; m_buffer.remove(0, end + 2)) {
                Event event;
                bool hasData = false;
                for (const QByteArray &line : m_buffer.left(end).split('\n')) {
                    if (line.startsWith("data: ")) {
                        event.data = QJsonDocument::fromJson(line.mid(6)).object();
                        hasData = true;
                    } else if (line.startsWith("id: ")) {
                        event.id = line.mid(4);
                    }
                }
                // A block without a data line, such as a comment that keeps the connection open,
                // adds no event, and an id in it is dropped.
                if (hasData)
                    m_events.append(event);
            }
        }
    }
    const QList<Event> &events() const { return m_events; }
    // 0 until the head of the answer has come, as the attribute is not set before that.
    int httpStatus() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    // Waits until the console has answered the request; its status, 0 when it never did.
    int waitForAnswer(int timeoutMs = 30000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (httpStatus() == 0 && !m_reply->isFinished() && !deadline.hasExpired())
            QTest::qWait(20);
        return httpStatus();
    }

private:
    // Declared before m_reply and so destroyed after it. The manager is the reply's parent: if it
    // went first it would delete the reply, and the unique_ptr would then delete it again.
    QNetworkAccessManager m_manager;
    std::unique_ptr<QNetworkReply> m_reply;
    QByteArray m_buffer;
    QList<Event> m_events;
    // Index of the first event that no waitFor has looked at yet. Everything below it stays in
    // m_events for events() to show.
    int m_checked = 0;
};

// Settings for every process take a moment to reach a process.
bool resultBecomes(
    ChildProcess &chat, const QByteArray &command, const QString &prefix, const QString &expected)
{
    // Repeats the command until its result line is the expected one, so a command can run several
    // times. It suits commands that may be repeated, such as a send to echo, and not those whose
    // second run has another result.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (result(chat, command, prefix) == expected)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Takes the reply to GET /api/status. Missing settings come back as an empty array.
QJsonArray settingsOf(const HttpReply &status)
{
    return status.json().value("settings").toArray();
}

} // namespace

// One Redis server serves the whole run, and each test gets a namespace of its own, so what one
// leaves behind is not seen by the next. Consoles and chats are locals of the tests and meet only
// through that server and namespace.
class TestConsoleApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void statusShowsTheChatsSessions();
    void sendGroupSendAndKickReachTheChats();
    void settingsReachEveryProcessAndReset();
    void signMakesALogInSignature();
    void errorsCarryTheCommandsTexts_data();
    void errorsCarryTheCommandsTexts();
    void anUnreachableServiceIs503WithoutItsPassword();
    void whoMayCallWithoutATokenFile_data();
    void whoMayCallWithoutATokenFile();
    void aTokenFileGuardsEveryApiRequest();
    void theConsoleRefusesWhatItCannotGuard_data();
    void theConsoleRefusesWhatItCannotGuard();
    void eventsStreamTheOutcomeOfARequest();
    void eventsFromNowLeaveOutWhatCameBefore();
    void edgesOfTheApi_data();
    void edgesOfTheApi();
    void aFixtureBeyondItsLimitIsRefusedUnread();
    void aBodyWithoutItsLengthIsRefused();
    void aWrongMethodNamesTheRightOnes_data();
    void aWrongMethodNamesTheRightOnes();
    void aPortInUseIsAnError();
    void eventStreamsStopAtTheCapAndTheStatusStillAnswers();
    void identifiersRoundTripWhateverTheirBytes();
    void theConsoleNamesTheOperationsAndSettingsFields();
    void exportAndImportCarryAFixture();

private:
    QProcessEnvironment environment(const QString &url = QString()) const;
    std::unique_ptr<Console> console(const QStringList &arguments = {}, const QString &url = QString());
    std::unique_ptr<ChildProcess> chat(const QString &user);

    RedisServer m_redis;
    QString m_nameSpace;
};

void TestConsoleApi::initTestCase()
{
    QUORVEL_START_REDIS(m_redis);
}

void TestConsoleApi::init()
{
    // Qt runs init() before each row of a data-driven test as well, so every row begins with a new
    // namespace too.
    m_nameSpace = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QProcessEnvironment TestConsoleApi::environment(const QString &url) const
{
    // Without a URL this names the test's own Redis. Another one is given where the service is
    // meant to be out of reach.
    QProcessEnvironment environment = sharedEnvironment(url.isEmpty() ? m_redis.url() : url, m_nameSpace);
    environment.insert("QUORVEL_EMULATOR_SECRET", QString::fromUtf8(kSecret));
    return environment;
}

std::unique_ptr<Console> TestConsoleApi::console(const QStringList &arguments, const QString &url)
{
    auto started = std::make_unique<Console>(arguments, environment(url));
    // A console that did not come up becomes null, so the QVERIFY on the pointer in each test is
    // also the check that the process started and printed its port.
    return started->port() ? std::move(started) : nullptr;
}

std::unique_ptr<ChildProcess> TestConsoleApi::chat(const QString &user)
{
    // Without the secret, so that a plain log-in works.
    return loggedInChat(QStringLiteral(QUORVEL_CHAT), user, sharedEnvironment(m_redis.url(), m_nameSpace));
}

void TestConsoleApi::statusShowsTheChatsSessions()
{
    auto api = console();
    auto alice = chat("alice");
    QVERIFY(api && alice);
    // The first line must end with the service and the namespace, so that whoever starts a console
    // sees which data it works on.
    QVERIFY2(api->firstLine().endsWith(
                 " (" + m_redis.url().toUtf8() + ", namespace " + m_nameSpace.toUtf8() + ")"),
        api->firstLine());

    const HttpReply status = api->call("GET", "/api/status");
    QCOMPARE(status.status, 200);
    const QJsonArray sessions = status.json().value("sessions").toArray();
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(sessions.at(0).toObject().value("user").toString(), "alice");
    // Compared as a 64-bit number, the type that processId() returns.
    QCOMPARE(sessions.at(0).toObject().value("process").toVariant().toLongLong(), alice->processId());
    // A namespace that nobody has changed already has the group lobby with echo as its one member.
    // Other tests build on this, such as the one in which carol is refused as no member of lobby.
    QCOMPARE(status.json().value("groups").toArray(),
        QJsonArray({QJsonObject {{"group", "lobby"}, {"members", QJsonArray {"echo"}}}}));
    QCOMPARE(settingsOf(status), QJsonArray());

    const HttpReply about = api->call("GET", "/api/console");
    QCOMPARE(about.status, 200);
    QCOMPARE(about.json().value("namespace").toString(), m_nameSpace);
    QCOMPARE(about.json().value("service").toString(), m_redis.url());
}

void TestConsoleApi::sendGroupSendAndKickReachTheChats()
{
    auto api = console();
    auto alice = chat("alice");
    auto bob = chat("bob");
    QVERIFY(api && alice && bob);

    QCOMPARE(
        api->call("POST", "/api/send", json({{"from", "carol"}, {"to", "alice"}, {"text", "hi from carol"}}))
            .status,
        200);
    // The sender carol has no session at all: the console sends in the name of any user it is
    // given.
    QVERIFY(alice->waitForLine("message from carol: hi from carol"));

    // The group has to exist and both users have to be in it before the console sends: bob because
    // a sender must be a member, alice to receive the text. Each step waits for its "ok", so alice
    // cannot try to join before the group is there.
    bob->write("create team");
    QVERIFY(bob->waitForLine("CreateGroup ok"));
    alice->write("join team");
    QVERIFY(alice->waitForLine("JoinGroup ok"));
    const HttpReply groupSend
        = api->call("POST", "/api/gsend", json({{"from", "bob"}, {"group", "team"}, {"text", "hi team"}}));
    QCOMPARE(groupSend.status, 200);
    // Success without anything to report is an empty JSON object, not an empty body, so a client
    // can parse each answer alike.
    QCOMPARE(groupSend.body, "{}");
    // For a group message the chat names the group where it would name the sender of a direct one.
    QVERIFY(alice->waitForLine("message from team: hi team"));

    QCOMPARE(api->call("POST", "/api/kick", json({{"user", "alice"}})).status, 200);
    QVERIFY2(alice->waitForLine("forced offline: kicked by the emulator"),
        "alice never printed the kick's notice");
    // The kick ends the log-in and not the process: the chat still takes commands, but its sends
    // fail because nobody is logged in.
    QCOMPARE(result(*alice, "send echo still there?", "C2C "), "C2C failed (code 70003: not logged in)");
}

void TestConsoleApi::settingsReachEveryProcessAndReset()
{
    auto api = console();
    auto alice = chat("alice");
    QVERIFY(api && alice);

    // A share of 1 makes each send fail, so the result does not hang on chance.
    const QByteArray fault = json({{"share", 1}, {"code", 6014}, {"description", "network down"}});
    QCOMPARE(api->call("PUT", "/api/faults/SendMsg", fault).status, 200);
    // The setting may reach alice's process some time after the console's answer, so the send is
    // repeated until it fails as set. The same holds below, when the fault is taken away again.
    QVERIFY(resultBecomes(*alice, "send echo one", "C2C ", "C2C failed (code 6014)"));
    QCOMPARE(api->call("DELETE", "/api/faults/SendMsg").status, 200);
    QVERIFY(resultBecomes(*alice, "send echo two", "C2C ", "C2C ok"));

    // Share and code are given as strings here, which the API takes as well as numbers. The status
    // then shows them joined as "0.5:7", with no third part because no description was given.
    QCOMPARE(
        api->call("PUT", "/api/faults/TIMGetGroupMembers", json({{"share", "0.5"}, {"code", "7"}})).status,
        200);
    QCOMPARE(api->call("PUT", "/api/latency/SendMsg", json({{"ms", 300}})).status, 200);
    QCOMPARE(api->call("PUT", "/api/delay", json({{"ms", 5}})).status, 200);
    // Arrays compare in order, so this also pins the order of the settings: delay, then the fault,
    // then the latency.
    QCOMPARE(settingsOf(api->call("GET", "/api/status")),
        QJsonArray({QJsonObject {{"setting", "delay"}, {"value", "5"}},
            QJsonObject {{"setting", "fault:TIMGetGroupMembers"}, {"value", "0.5:7"}},
            QJsonObject {{"setting", "latency:SendMsg"}, {"value", "300"}}}));

    QCOMPARE(api->call("DELETE", "/api/latency/SendMsg").status, 200);
    QCOMPARE(api->call("DELETE", "/api/delay").status, 200);
    // Without an operation in the path, the DELETE takes away the faults of all operations at
    // once.
    QCOMPARE(api->call("DELETE", "/api/faults").status, 200);
    QCOMPARE(settingsOf(api->call("GET", "/api/status")), QJsonArray());

    QCOMPARE(api->call("PUT", "/api/delay", json({{"ms", 5}})).status, 200);
    // Nobody with this name is logged in, so the text is kept as waiting. Together with the delay
    // it gives the reset something of each kind to clear.
    QCOMPARE(api->call("POST", "/api/send", json({{"from", "x"}, {"to", "nobody"}, {"text", "kept"}})).status,
        200);
    QCOMPARE(api->call("POST", "/api/reset").status, 200);
    const HttpReply status = api->call("GET", "/api/status");
    QCOMPARE(status.json().value("waiting").toArray(), QJsonArray());
    // alice's process still runs, but the reset has taken its session away as well.
    QCOMPARE(status.json().value("sessions").toArray(), QJsonArray());
    QCOMPARE(settingsOf(status), QJsonArray());
}

void TestConsoleApi::signMakesALogInSignature()
{
    auto api = console();
    QVERIFY(api);
    // Ten minutes are long enough for the log-in below to come in time.
    const HttpReply signed_ = api->call("POST", "/api/sign", json({{"user", "alice"}, {"expires", 600}}));
    QCOMPARE(signed_.status, 200);
    const QByteArray signature = signed_.json().value("signature").toString().toUtf8();
    QVERIFY(!signature.isEmpty());
    // Started with environment(), so the chat has the service's secret and checks signatures. A
    // chat from chat() has no secret and could not show whether the signature is any good.
    ChildProcess alice(QStringLiteral(QUORVEL_CHAT), {"--downloads", QDir::tempPath()}, environment());
    QVERIFY(alice.started());
    alice.write("login alice " + signature);
    QVERIFY(alice.waitForLine("Login ok"));
    // A signature that is valid for 0 seconds has run out by the time it is used. The error must
    // name the expiry, which shows that the signature itself was read and not just rejected as a
    // wrong one.
    alice.write("login alice "
        + api->call("POST", "/api/sign", json({{"user", "alice"}, {"expires", 0}}))
              .json()
              .value("signature")
              .toString()
              .toUtf8());
    QVERIFY(alice.waitForLine("Login failed (code 70019: signature expired)"));
}

void TestConsoleApi::errorsCarryTheCommandsTexts_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // The command's words for the same: its error line must be the same text.
    QTest::addColumn<QStringList>("command");

    QTest::newRow("empty sender") << QByteArray("POST") << QByteArray("/api/send")
                                  << json({{"from", ""}, {"to", "bob"}, {"text", "x"}}) << 400
                                  << "FROM must not be empty" << QStringList {"send", "", "bob", "x"};
    // The body has all its fields and they are well formed, so the missing group is the one thing
    // left to refuse, and the answer is 404 rather than 400.
    QTest::newRow("no such group") << QByteArray("POST") << QByteArray("/api/gsend")
                                   << json({{"from", "bob"}, {"group", "nowhere"}, {"text", "x"}}) << 404
                                   << "no such group \"nowhere\""
                                   << QStringList {"gsend", "bob", "nowhere", "x"};
    // The group lobby is there from the start with echo alone in it. A group that exists but does
    // not have the sender is a conflict, 409, where a missing group is 404.
    QTest::newRow("not a member") << QByteArray("POST") << QByteArray("/api/gsend")
                                  << json({{"from", "carol"}, {"group", "lobby"}, {"text", "x"}}) << 409
                                  << "\"carol\" is not a member of \"lobby\""
                                  << QStringList {"gsend", "carol", "lobby", "x"};
    QTest::newRow("kick of nobody") << QByteArray("POST") << QByteArray("/api/kick")
                                    << json({{"user", "nobody"}}) << 404 << "\"nobody\" is not logged in"
                                    << QStringList {"kick", "nobody"};
    // The number 1.5 from the JSON has to appear in the error just as the command shows the word
    // "1.5", so its conversion to text is under test as well.
    QTest::newRow("share above 1") << QByteArray("PUT") << QByteArray("/api/faults/SendMsg")
                                   << json({{"share", 1.5}, {"code", 6014}}) << 400
                                   << "SHARE must be a number from 0 to 1, not \"1.5\""
                                   << QStringList {"fault", "set", "SendMsg", "1.5", "6014"};
    QTest::newRow("code not a number")
        << QByteArray("PUT") << QByteArray("/api/faults/SendMsg") << json({{"share", 1}, {"code", "x"}})
        << 400 << "CODE must be a whole number from -2147483648 to 2147483647, not \"x\""
        << QStringList {"fault", "set", "SendMsg", "1", "x"};
    // Shared by the rows for faults and latencies. The list repeats the console's operations in
    // their order, so an operation that is added or renamed has to be changed here too.
    const QString unknown
        = "unknown operation \"Send\" (one of TIMLogin, TIMLogout, SendMsg, TIMCreateGroupV2, "
          "TIMApplyJoinGroup, TIMQuitGroup, TIMGetGroupMembers, GetFileFromFileElem)";
    QTest::newRow("fault on an unknown operation")
        << QByteArray("PUT") << QByteArray("/api/faults/Send") << json({{"share", 1}, {"code", 1}}) << 404
        << unknown << QStringList {"fault", "set", "Send", "1", "1"};
    // The command has no word for deleting a latency, so the row sets the DELETE beside a latency
    // of 0, where the unknown operation must give the same text.
    QTest::newRow("latency of an unknown operation")
        << QByteArray("DELETE") << QByteArray("/api/latency/Send") << QByteArray() << 404 << unknown
        << QStringList {"latency", "Send", "0"};
    QTest::newRow("negative latency")
        << QByteArray("PUT") << QByteArray("/api/latency/SendMsg") << json({{"ms", -1}}) << 400
        << "MS must be a whole number from 0 to 86400000, not \"-1\""
        << QStringList {"latency", "SendMsg", "-1"};
    // One more than the largest value allowed, while the row above takes the first one below the
    // smallest.
    QTest::newRow("delay too long") << QByteArray("PUT") << QByteArray("/api/delay")
                                    << json({{"ms", 86400001}}) << 400
                                    << "MS must be a whole number from 0 to 86400000, not \"86400001\""
                                    << QStringList {"delay", "86400001"};
    // The text names the command's option --expires although the JSON field is "expires", because
    // both ways in must give the same words.
    QTest::newRow("bad expiry") << QByteArray("POST") << QByteArray("/api/sign")
                                << json({{"user", "a"}, {"expires", "soon"}}) << 400
                                << "--expires must be a whole number from 0 to 3162240000, not \"soon\""
                                << QStringList {"sign", "a", "--expires", "soon"};

    // The API's own: what a command line cannot get wrong.
    QTest::newRow("missing field") << QByteArray("POST") << QByteArray("/api/send")
                                   << json({{"to", "bob"}, {"text", "x"}}) << 400 << "\"from\" is missing"
                                   << QStringList();
    QTest::newRow("field of another type")
        << QByteArray("POST") << QByteArray("/api/kick") << json({{"user", QJsonArray {"a"}}}) << 400
        << "\"user\" must be a string or a number" << QStringList();
    QTest::newRow("no JSON") << QByteArray("POST") << QByteArray("/api/kick") << QByteArray("{user") << 400
                             << "the body must be a JSON object" << QStringList();
    QTest::newRow("no such route") << QByteArray("GET") << QByteArray("/api/nothing") << QByteArray() << 404
                                   << "no such resource: GET /api/nothing" << QStringList();
    QTest::newRow("bad event id") << QByteArray("GET") << QByteArray("/api/events?from=x1") << QByteArray()
                                  << 400
                                  << "an event id looks like 1700000000000-0 (or is \"now\"), not \"x1\""
                                  << QStringList();
}

void TestConsoleApi::errorsCarryTheCommandsTexts()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QStringList, command);

    auto api = console();
    QVERIFY(api);
    const HttpReply reply = api->call(method, path, body);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.headers.contains("Content-Type: application/json"), reply.headers);
    QCOMPARE(reply.error(), error);
    // An error answer carries the text and nothing else, so that no detail of the failure comes
    // out beside it.
    QCOMPARE(reply.json().keys(), QStringList {"error"});
    if (command.isEmpty())
        return;
    // The command runs in the same namespace after the refused call. That call changed nothing, so
    // both meet the same groups and sessions and can be compared.
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(QUORVEL_EMULATOR_COMMAND), command);
    QVERIFY(process.waitForFinished(30000));
    // Compares all that the command wrote to standard error: the text must be the whole output,
    // with no usage notice or second line around it.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), "quorvel-emulator: " + error + '\n');
}

void TestConsoleApi::anUnreachableServiceIs503WithoutItsPassword()
{
    // Started and stopped again just to get a port on which nothing listens, so that connections
    // to it are refused at once.
    RedisServer stopped;
    QUORVEL_START_REDIS(stopped);
    const int port = stopped.port();
    stopped.stop();
    // Without a secret too: sign then cannot work.
    QProcessEnvironment withoutSecret
        = environment(QStringLiteral("redis://:hunter2@127.0.0.1:%1").arg(port));
    withoutSecret.remove("QUORVEL_EMULATOR_SECRET");
    // Built directly rather than through console(), because that helper would put the secret back
    // into the environment.
    Console api({}, withoutSecret);
    QVERIFY(api.port());
    // The expected text shows the password as three asterisks, so this also pins how the URL is
    // masked and not just that the password is absent.
    const QString unreachable
        = QStringLiteral("the service at redis://:***@127.0.0.1:%1 is unreachable").arg(port);

    QList<HttpReply> replies;
    // One request for each kind of work that needs the service: reading, sending, kicking,
    // resetting, setting, clearing and following events. The bodies are complete, so nothing but
    // the dead service can be the reason for the refusal.
    for (const auto &[method, path, body] : QList<std::tuple<QByteArray, QByteArray, QByteArray>> {
             {"GET", "/api/status", {}},
             {"POST", "/api/send", json({{"from", "a"}, {"to", "b"}, {"text", "c"}})},
             {"POST", "/api/kick", json({{"user", "a"}})},
             {"POST", "/api/reset", {}},
             {"PUT", "/api/delay", json({{"ms", 3}})},
             {"DELETE", "/api/faults", {}},
             {"GET", "/api/events?from=0", {}},
         }) {
        const HttpReply reply = api.call(method, path, body);
        QVERIFY2(reply.status == 503, method + ' ' + path + ": " + QByteArray::number(reply.status));
        QCOMPARE(reply.error(), unreachable);
        replies.append(reply);
    }
    // Making a signature needs the secret and not the service, so the missing secret is reported
    // here, with 409, although the service is down as well.
    const HttpReply sign = api.call("POST", "/api/sign", json({{"user", "a"}}));
    QCOMPARE(sign.status, 409);
    QCOMPARE(sign.error(), "sign needs the service's secret in QUORVEL_EMULATOR_SECRET");

    // The page, its script and the console's description are fetched just to be searched for the
    // password along with the refusals. Their status is not looked at.
    replies << api.call("GET", "/") << api.call("GET", "/console.js") << api.call("GET", "/api/console")
            << sign;
    for (const HttpReply &reply : replies)
        QVERIFY2(!(reply.headers + reply.body).contains("hunter2"), reply.body);
    QVERIFY(!api.firstLine().contains("hunter2"));
}

void TestConsoleApi::whoMayCallWithoutATokenFile_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("headers"); // "Name: value" lines; {origin}, {pageToken} and {port} filled in
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    const QString otherSite = "requests from another site are refused";
    const QString needsPageToken = "a change from a browser needs the console page's X-Quorvel-Page-Token";
    const QString wrongHost = "the Host header does not name this console";
    const QByteArray reset = "{}";
    // With neither Origin nor Sec-Fetch-Site the request does not look like a browser's, so no
    // page token is asked for.
    QTest::newRow("a client outside a browser")
        << QByteArray("POST") << QString() << reset << 200 << QString();
    QTest::newRow("the page, with its token")
        << QByteArray("POST") << "Origin: {origin}\nX-Quorvel-Page-Token: {pageToken}" << reset << 200
        << QString();
    QTest::newRow("the page, by its other name")
        << QByteArray("POST")
        << "Host: localhost:{port}\nOrigin: http://localhost:{port}\nX-Quorvel-Page-Token: {pageToken}"
        << reset << 200 << QString();
    // Coming from the same origin is not enough for a change: the page must also show that it has
    // read its own token.
    QTest::newRow("the page without its token")
        << QByteArray("POST") << "Origin: {origin}\nSec-Fetch-Site: same-origin" << reset << 403
        << needsPageToken;
    QTest::newRow("a wrong page token")
        << QByteArray("POST") << "Origin: {origin}\nX-Quorvel-Page-Token: 0123" << reset << 403
        << needsPageToken;
    // The token is right but Origin is missing. Sec-Fetch-Site marks the request as a browser's,
    // and a change from one needs both the origin and the token.
    QTest::newRow("a browser that names no origin")
        << QByteArray("POST") << "Sec-Fetch-Site: same-origin\nX-Quorvel-Page-Token: {pageToken}" << reset
        << 403 << needsPageToken;
    // The right token does not make up for a foreign origin, and the error must speak of the site,
    // so the origin is judged before the token.
    QTest::newRow("another site, with the page token")
        << QByteArray("POST") << "Origin: http://evil.example\nX-Quorvel-Page-Token: {pageToken}" << reset
        << 403 << otherSite;
    QTest::newRow("another port of loopback")
        << QByteArray("POST") << "Origin: http://127.0.0.1:1" << reset << 403 << otherSite;
    QTest::newRow("a cross-site fetch")
        << QByteArray("PUT") << "Sec-Fetch-Site: cross-site" << QByteArray(R"({"ms":3})") << 403 << otherSite;
    QTest::newRow("another site reading the status")
        << QByteArray("GET") << "Origin: http://evil.example" << QByteArray() << 403 << otherSite;
    // In DNS rebinding a foreign name is made to resolve to the loopback address. The connection
    // then looks local, and the Host header is what still shows the foreign name.
    QTest::newRow("DNS rebinding") << QByteArray("GET") << "Host: evil.example:{port}" << QByteArray() << 403
                                   << wrongHost;
    // Host and Origin agree with each other here and the token is right, so comparing the two
    // headers would let the request in. It has to fail because the name is not one of the
    // console's own.
    QTest::newRow("DNS rebinding, as the page")
        << QByteArray("POST")
        << "Host: evil.example:{port}\nOrigin: http://evil.example:{port}\nX-Quorvel-Page-Token: {pageToken}"
        << reset << 403 << wrongHost;
    QTest::newRow("another port in Host")
        << QByteArray("GET") << "Host: 127.0.0.1:1" << QByteArray() << 403 << wrongHost;
    // A plain HTML form can send this content type to another site without the browser asking
    // first, so the console takes changes as JSON alone.
    QTest::newRow("a form's body") << QByteArray("POST") << "Content-Type: application/x-www-form-urlencoded"
                                   << QByteArray("user=alice") << 415
                                   << "the body must be JSON, with Content-Type: application/json";
}

void TestConsoleApi::whoMayCallWithoutATokenFile()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, headers);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);

    auto api = console();
    QVERIFY(api);
    const QByteArray pageToken = api->pageToken();
    // The token is 64 hex digits. The check also catches a page without one, where pageToken()
    // would be empty and the rows with {pageToken} would send nothing useful.
    QCOMPARE(pageToken.size(), 64);
    // The data rows are made before any console runs, so port, origin and token can only be filled
    // in here.
    headers.replace("{origin}", api->origin())
        .replace("{pageToken}", pageToken)
        .replace("{port}", QString::number(api->port()));
    Headers extra;
    for (const QString &line : headers.split('\n', Qt::SkipEmptyParts))
        extra.append({line.section(": ", 0, 0).toUtf8(), line.section(": ", 1).toUtf8()});

    // Gives the reset something to remove: without a setting in place, a refused reset and an
    // accepted one would look the same afterwards.
    QCOMPARE(api->call("PUT", "/api/delay", json({{"ms", 7}})).status, 200);
    // Each method gets a route that takes it, so that a refusal comes from the headers and not
    // from a wrong method.
    const QByteArray path = method == "GET" ? "/api/status" : method == "PUT" ? "/api/delay" : "/api/reset";
    const HttpReply reply = api->call(method, path, body, extra);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.error(), error);
    // A refused change changed nothing: the delay is still there.
    const bool changed = settingsOf(api->call("GET", "/api/status")).isEmpty();
    // The POST rows call the reset, so the settings are gone just when such a row was accepted.
    // After all other rows the delay must still be listed.
    QCOMPARE(changed, method == "POST" && status == 200);
}

void TestConsoleApi::aTokenFileGuardsEveryApiRequest()
{
    QTemporaryFile tokenFile;
    QVERIFY(tokenFile.open());
    tokenFile.write(kToken + '\n');
    // The console is another process and reads the file by its name, so the text has to leave this
    // process's buffer first. The file is deleted with tokenFile, which therefore lives until the
    // end of the test.
    tokenFile.flush();
    auto api = console({"--token-file", tokenFile.fileName()});
    QVERIFY(api);
    const QString wrongToken = "the header X-Quorvel-Token is missing or wrong";

    // The page has no token of its own to give: it asks for the file's.
    const HttpReply page = api->call("GET", "/");
    QCOMPARE(page.status, 200);
    // The tag is there with an empty token. The page is served without any header, so a token in
    // it would be given to whoever asks.
    QCOMPARE(api->pageToken(), QByteArray());
    QVERIFY(!page.body.contains(kToken));

    // Reading is guarded as well as changing. The event stream belongs in the list because its
    // refusal must be a finished answer and not a stream that stays open.
    for (const QByteArray &path :
        {QByteArray("/api/status"), QByteArray("/api/console"), QByteArray("/api/events")}) {
        const HttpReply reply = api->call("GET", path);
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.error(), wrongToken);
    }
    // One character too many, then just the first five: the whole token has to match, not a part
    // that agrees.
    QCOMPARE(api->call("POST", "/api/reset", {}, {{"X-Quorvel-Token", kToken + "x"}}).status, 401);
    QCOMPARE(api->call("POST", "/api/reset", {}, {{"X-Quorvel-Token", kToken.left(5)}}).status, 401);
    // The empty value equals what the page carries in this mode. It must not count as a page token
    // that matches, so the request is refused for lack of the file's token.
    QCOMPARE(
        api->call("POST", "/api/reset", {}, {{"Origin", api->origin()}, {"X-Quorvel-Page-Token", ""}}).status,
        401);
    QCOMPARE(api->call("PUT", "/api/delay", json({{"ms", 4}}), {{"X-Quorvel-Token", kToken}}).status, 200);
    const HttpReply status = api->call("GET", "/api/status", {}, {{"X-Quorvel-Token", kToken}});
    QCOMPARE(status.status, 200);
    QCOMPARE(settingsOf(status), QJsonArray({QJsonObject {{"setting", "delay"}, {"value", "4"}}}));
    // The token does not let another site in.
    QCOMPARE(
        api->call("POST", "/api/reset", {}, {{"X-Quorvel-Token", kToken}, {"Origin", "http://evil.example"}})
            .status,
        403);
}

void TestConsoleApi::theConsoleRefusesWhatItCannotGuard_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("another address without a token")
        << QStringList {"console", "--listen", "0.0.0.0:0"}
        << "quorvel-emulator: --listen 0.0.0.0 is no loopback address: give --token-file FILE as well";
    // The name of the file is not known before the test runs, so {empty} stands for it in both the
    // arguments and the error.
    QTest::newRow("an empty token file") << QStringList {"console", "--token-file", "{empty}"}
                                         << "quorvel-emulator: the token file \"{empty}\" is empty";
    QTest::newRow("no port") << QStringList {"console", "--listen",
        "127.0.0.1"} << "quorvel-emulator: --listen must be HOST:PORT or [IPV6]:PORT, not \"127.0.0.1\"";
    QTest::newRow("a port out of range")
        << QStringList {"console", "--listen", "127.0.0.1:70000"}
        << "quorvel-emulator: the port of --listen must be a whole number from 0 to 65535, not \"70000\"";
}

void TestConsoleApi::theConsoleRefusesWhatItCannotGuard()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryFile empty;
    QVERIFY(empty.open());
    arguments.replaceInStrings("{empty}", empty.fileName());
    error.replace("{empty}", empty.fileName());

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(QUORVEL_EMULATOR_COMMAND), arguments);
    QVERIFY(process.waitForFinished(30000));
    // 2 is the exit code for arguments that cannot be used. A port that is taken gives 1 instead,
    // as aPortInUseIsAnError shows.
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), error + '\n');
}

void TestConsoleApi::eventsStreamTheOutcomeOfARequest()
{
    auto api = console();
    auto alice = chat("alice");
    QVERIFY(api && alice);
    const qint64 pid = alice->processId();
    // Picks out the events of alice's own process, as the stream carries those of the whole
    // namespace.
    const auto alices = [pid](const QJsonObject &event, const char *kind, const QString &operation) {
        return event.value("process").toVariant().toLongLong() == pid && event.value("event") == kind
            && event.value("operation") == operation;
    };

    EventReader reader(api->port(), "?from=0");
    // From the start of the stream: the log-in that came before.
    QVERIFY2(reader.waitFor([&](const QJsonObject &e) { return alices(e, "outcome", "TIMLogin"); }),
        "the log-in's outcome never came");
    QCOMPARE(reader.httpStatus(), 200);

    alice->write("send echo streamed");
    const auto request
        = reader.waitFor([&](const QJsonObject &e) { return alices(e, "request", "SendMsg"); });
    QVERIFY2(request, "the send's request never came");
    // The number that ties a request to its outcome. The outcome is looked for by this number
    // below, so that the end of some other send cannot be taken for it.
    const int id = request->data.value("request").toInt();
    const auto outcome = reader.waitFor([&](const QJsonObject &e) {
        return alices(e, "outcome", "SendMsg") && e.value("request").toInt() == id;
    });
    QVERIFY2(outcome, qPrintable(QStringLiteral("the outcome of request %1 never came").arg(id)));
    QCOMPARE(outcome->data.value("code").toInt(), 0);
    QCOMPARE(outcome->data.value("peer").toString(), "echo");

    // Back with the last id it had, a client gets what came after, once.
    QByteArray lastId;
    // Several events can come from one stream entry, and only the last of them has an id, so the
    // newest id has to be searched for rather than read from the last event.
    for (const EventReader::Event &event : reader.events()) {
        if (!event.id.isEmpty())
            lastId = event.id;
    }
    QVERIFY(!lastId.isEmpty());
    int readBefore = 0;
    for (const EventReader::Event &event : reader.events())
        readBefore += !event.id.isEmpty() && event.id <= lastId;
    // The query still asks for the whole stream, as a browser repeats its first URL when it
    // reconnects. The id in the header has to win over it, or the log-in would come again.
    EventReader resumed(api->port(), "?from=0", lastId);
    alice->write("send echo after");
    // Request numbers grow within a process, so a greater one belongs to the send that was written
    // after the stream was opened again.
    const auto next = resumed.waitFor([&](const QJsonObject &e) {
        return alices(e, "outcome", "SendMsg") && e.value("request").toInt() > id;
    });
    QVERIFY2(next, "the next send's outcome never came on the resumed stream");
    // Goes through all that the resumed stream has brought so far and not just the matching event,
    // since a repeated one would have come before it.
    for (const EventReader::Event &event : resumed.events()) {
        QVERIFY2(!(alices(event.data, "outcome", "TIMLogin") || event.data.value("request").toInt() == id),
            "an event from before the id came again");
    }
    QVERIFY(readBefore > 0);
}

void TestConsoleApi::eventsFromNowLeaveOutWhatCameBefore()
{
    auto api = console();
    auto alice = chat("alice");
    QVERIFY(api && alice);
    QCOMPARE(result(*alice, "send echo before", "C2C "), "C2C ok");
    const qint64 pid = alice->processId();
    const auto alices = [pid](const QJsonObject &event, const char *kind, const char *operation) {
        return event.value("process").toVariant().toLongLong() == pid && event.value("event") == kind
            && event.value("operation") == operation;
    };

    EventReader reader(api->port(), "?from=now");
    // The stream begins where the end is when the console handles this request. Waiting for the
    // answer keeps the next send behind that point, as it could otherwise fall before it and be
    // left out.
    QCOMPARE(reader.waitForAnswer(), 200);
    alice->write("send echo after");
    QVERIFY2(reader.waitFor([&](const QJsonObject &e) { return alices(e, "outcome", "SendMsg"); }),
        "the outcome of the send after the stream opened never came");
    // Counts the requests that were read and not just the outcome that was waited for: a count of
    // 2 would mean that the send from before came along.
    int sendsRead = 0;
    for (const EventReader::Event &event : reader.events()) {
        QVERIFY2(!alices(event.data, "outcome", "TIMLogin"), "the log-in from before came");
        sendsRead += alices(event.data, "request", "SendMsg") ? 1 : 0;
    }
    QCOMPARE(sendsRead, 1);
}

void TestConsoleApi::edgesOfTheApi_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    constexpr int kMiB = 1024 * 1024;
    // The JSON around the text counts towards the limit, so the filler is made shorter by the size
    // of both ends. The first body is then 1048576 bytes in all, and the second is one byte
    // longer.
    const QByteArray start = R"({"from":"a","to":"nobody","text":")", end = R"("})";
    const QByteArray atTheLimit = start + QByteArray(kMiB - start.size() - end.size(), 'x') + end;
    const QByteArray pastTheLimit = start + QByteArray(kMiB + 1 - start.size() - end.size(), 'x') + end;
    QTest::newRow("a body of 1 MiB") << QByteArray("POST") << QByteArray("/api/send") << atTheLimit << 200
                                     << QString();
    QTest::newRow("a body past 1 MiB") << QByteArray("POST") << QByteArray("/api/send") << pastTheLimit << 413
                                       << "the body is larger than 1 MiB, the most that POST /api/send takes";
    const QString notUtf8 = " holds bytes that are not UTF-8";
    // %FF decodes to a byte that UTF-8 does not have anywhere, and the %C3 of the next row starts
    // a character of two bytes whose second one is missing.
    QTest::newRow("a query that is no UTF-8") << QByteArray("GET") << QByteArray("/api/events?from=%FF")
                                              << QByteArray() << 400 << "the query" + notUtf8;
    QTest::newRow("a query name that is no UTF-8") << QByteArray("GET") << QByteArray("/api/status?%C3=1")
                                                   << QByteArray() << 400 << "the query" + notUtf8;
    QTest::newRow("a path that is no UTF-8") << QByteArray("DELETE") << QByteArray("/api/faults/Send%FFMsg")
                                             << QByteArray() << 400 << "the path" + notUtf8;
    QTest::newRow("a body that is no UTF-8")
        << QByteArray("POST") << QByteArray("/api/kick") << QByteArray("{\"user\":\"\xff\"}") << 400
        << "the body" + notUtf8;
    // The hex is the byte ff followed by "bob". JSON text cannot hold that byte, so the error
    // shows the replacement character in its place. The literal is split because the "b" after
    // \xbd would otherwise be read as a further digit of the escape.
    QTest::newRow("an error that names bytes that are no UTF-8")
        << QByteArray("POST") << QByteArray("/api/kick") << json({{"userHex", "ff626f62"}}) << 404
        << QString::fromUtf8("\"\xef\xbf\xbd"
                             "bob\" is not logged in");
    QTest::newRow("hex that is no hex")
        << QByteArray("POST") << QByteArray("/api/kick") << json({{"userHex", "zz"}}) << 400
        << "\"userHex\" must be hex digits, two a byte";
    // 626f62 is "bob" in hex, so both fields name the same user. Giving the two together is
    // refused even when they agree.
    QTest::newRow("both a user and its hex")
        << QByteArray("POST") << QByteArray("/api/kick") << json({{"user", "bob"}, {"userHex", "626f62"}})
        << 400 << "give \"user\" or \"userHex\", not both";
}

void TestConsoleApi::edgesOfTheApi()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);

    auto api = console();
    QVERIFY(api);
    const HttpReply reply = api->call(method, path, body);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.headers.contains("Content-Type: application/json"), reply.headers);
    // A failure inside the console must come out as the JSON error alone, with nothing about an
    // exception among the headers.
    QVERIFY2(!reply.headers.toLower().contains("exception"), reply.headers);
    QCOMPARE(reply.error(), error);
    // The console goes on answering.
    QCOMPARE(api->call("GET", "/api/status").status, 200);
}

void TestConsoleApi::aFixtureBeyondItsLimitIsRefusedUnread()
{
    auto api = console();
    QVERIFY(api);
    // A length past the limit, and no body: the answer comes without the console waiting for one.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, api->port());
    QVERIFY2(socket.waitForConnected(30000), "the console never took the connection");
    // Written by hand because httpRequest sends the true length of its body. Here a length of
    // 1000000000 is announced and no byte of the body follows.
    socket.write("POST /api/import HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(api->port())
        + "\r\nContent-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n");
    QByteArray answer;
    const QDeadlineTimer deadline(30000);
    // The request does not ask for the connection to be closed, so the end of the answer is told
    // by its content: the head is complete and the last byte closes the JSON object.
    while (!answer.contains("\r\n\r\n") || !answer.endsWith('}')) {
        QVERIFY2(!deadline.hasExpired(), "the console never answered the import's length");
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer);
    QVERIFY2(answer.endsWith(
                 R"({"error":"the body is larger than 86 MiB, the most that POST /api/import takes"})"),
        answer);
}

void TestConsoleApi::aBodyWithoutItsLengthIsRefused()
{
    auto api = console();
    QVERIFY(api);
    // httpRequest adds its own Content-Length of 0, so the console gets both headers and has to
    // refuse because of Transfer-Encoding, not because a length is absent.
    const HttpReply reply = api->call("POST", "/api/reset", {}, {{"Transfer-Encoding", "chunked"}});
    QCOMPARE(reply.status, 411);
    QCOMPARE(reply.error(), "a body must come with its Content-Length");
    QCOMPARE(settingsOf(api->call("GET", "/api/status")), QJsonArray());
}

void TestConsoleApi::aWrongMethodNamesTheRightOnes_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("allowed");

    QTest::newRow("GET of a POST route")
        << QByteArray("GET") << QByteArray("/api/send") << QByteArray("POST");
    // A route that takes GET takes HEAD as well, and the list has to say so.
    QTest::newRow("POST of a GET route")
        << QByteArray("POST") << QByteArray("/api/status") << QByteArray("GET, HEAD");
    QTest::newRow("POST of a fault") << QByteArray("POST") << QByteArray("/api/faults/SendMsg")
                                     << QByteArray("PUT, DELETE");
    QTest::newRow("GET of the delay")
        << QByteArray("GET") << QByteArray("/api/delay") << QByteArray("PUT, DELETE");
    QTest::newRow("DELETE of the page") << QByteArray("DELETE") << QByteArray("/") << QByteArray("GET, HEAD");
}

void TestConsoleApi::aWrongMethodNamesTheRightOnes()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, allowed);

    auto api = console();
    QVERIFY(api);
    const HttpReply reply = api->call(method, path, method == "GET" ? QByteArray() : QByteArray("{}"));
    QCOMPARE(reply.status, 405);
    // The same list of methods must stand in the Allow header and in the error text below, so one
    // expected value serves for both.
    QVERIFY2(reply.headers.contains("\r\nAllow: " + allowed + "\r\n"), reply.headers);
    QCOMPARE(reply.error(), QString::fromUtf8(path + " takes " + allowed + ", not " + method));
}

void TestConsoleApi::aPortInUseIsAnError()
{
    auto first = console();
    QVERIFY(first);
    const QByteArray listen = "127.0.0.1:" + QByteArray::number(first->port());
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(
        QStringLiteral(QUORVEL_EMULATOR_COMMAND), {"console", "--listen", QString::fromUtf8(listen)});
    QVERIFY2(second.waitForFinished(30000), "the second console on the same port never ended");
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(second.readAllStandardError(),
        "quorvel-emulator: cannot listen on " + listen + ": the port is in use\n");
    // Nothing may go to standard output: a program that waits for the address line there, as
    // Console does, must not be told of a console that does not serve.
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(first->call("GET", "/api/console").status, 200);
}

void TestConsoleApi::eventStreamsStopAtTheCapAndTheStatusStillAnswers()
{
    // Has to agree with the console's own limit and with the 16 in the error text below.
    constexpr int kCap = 16;
    auto api = console();
    QVERIFY(api);
    std::vector<std::unique_ptr<EventReader>> streams;
    // Each reader has a network manager of its own. A single manager opens just a few connections
    // to one host at a time and would hold the other streams back. All are opened before any is
    // waited for, so that they stand open together.
    for (int i = 0; i < kCap; ++i)
        streams.push_back(std::make_unique<EventReader>(api->port(), "?from=now"));
    for (const auto &stream : streams)
        QCOMPARE(stream->waitForAnswer(), 200);

    // The one stream too many. It is asked for after all the others have been answered, so it
    // cannot take one of their places.
    const HttpReply refused = api->call("GET", "/api/events?from=now");
    QCOMPARE(refused.status, 503);
    QCOMPARE(refused.error(),
        "this console follows 16 event streams already, the most it does: close one and try again");
    // With every stream taken, the status answers at once: the median of a few.
    QList<qint64> milliseconds;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(api->call("GET", "/api/status").status, 200);
        milliseconds.append(timer.elapsed());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // The third of five sorted times is the median: with 3, 4, 5, 6 and 250 ms it is 5, so a
    // single slow answer on a busy machine does not fail the test.
    QVERIFY2(milliseconds.at(2) < 100,
        qPrintable(QStringLiteral("the status took %1 ms").arg(milliseconds.at(2))));

    // A stream that closes gives its place back.
    streams.pop_back();
    // The console may notice the closed connection some time later, so the place is asked for
    // again until it is free. Until then the answer has to be 503, and each refused reader is gone
    // before the next try.
    const QDeadlineTimer again(30000);
    for (;;) {
        EventReader next(api->port(), "?from=now");
        const int status = next.waitForAnswer();
        if (status == 200)
            break;
        QCOMPARE(status, 503);
        QVERIFY2(!again.hasExpired(), "the closed stream's place never came free");
        QTest::qWait(200);
    }
}

void TestConsoleApi::identifiersRoundTripWhateverTheirBytes()
{
    auto api = console();
    QVERIFY(api);
    std::string urlError;
    const std::optional<timemu::RedisEndpoint> endpoint
        = timemu::parseRedisUrl(m_redis.url().toStdString(), &urlError);
    QVERIFY2(endpoint, urlError.c_str());
    // The sessions are written straight into Redis under the keys that the service uses, which
    // spares the test from passing such bytes through a chat's command line.
    timemu::RedisRouter redis(*endpoint, timemu::RedisConnection::Timeouts {});
    const timemu::SharedKeys keys(m_nameSpace.toStdString());
    // Sessions as a process writes them, of users whose identifiers are bytes of any kind.
    const std::vector<std::string> users {std::string("\xff"
                                                      "bob"),
        "tab\tname", "zo\xc3\xab", "a\xc3"};
    for (const std::string &user : users) {
        QVERIFY(!timemu::isError(redis.run({"HSET", keys.session(user), "token", "t", "since",
            "1700000000000", "host", "lab", "pid", "1"})));
    }

    const QJsonArray sessions = api->call("GET", "/api/status").json().value("sessions").toArray();
    QCOMPARE(sessions.size(), int(users.size()));
    for (const QJsonValue &value : sessions) {
        const QJsonObject session = value.toObject();
        // With userHex present the true name is in those bytes and "user" is just its readable
        // form. Without it "user" is the name itself.
        const QByteArray hex = session.value("userHex").toString().toLatin1();
        const std::string named = hex.isEmpty() ? session.value("user").toString().toStdString()
                                                : QByteArray::fromHex(hex).toStdString();
        QVERIFY2(std::find(users.begin(), users.end(), named) != users.end(),
            qPrintable("a session named \"" + session.value("user").toString() + "\" that no user has"));
        // Text for people, and the bytes beside it only when the text cannot hold them.
        QCOMPARE(hex.isEmpty(), QString::fromStdString(named).toStdString() == named);
        // Sends back the same field that the status gave, as a client would, so a name read from
        // one answer has to work unchanged in the next request.
        const QJsonObject kick = hex.isEmpty() ? QJsonObject {{"user", session.value("user")}}
                                               : QJsonObject {{"userHex", QString::fromLatin1(hex)}};
        const HttpReply kicked = api->call("POST", "/api/kick", json(kick));
        QVERIFY2(kicked.status == 200, kicked.body);
    }
    QCOMPARE(api->call("GET", "/api/status").json().value("sessions").toArray(), QJsonArray());
}

void TestConsoleApi::theConsoleNamesTheOperationsAndSettingsFields()
{
    auto api = console();
    QVERIFY(api);
    const QJsonObject about = api->call("GET", "/api/console").json();
    const QJsonArray operations = about.value("operations").toArray();
    // The same eight operations as in the error text for an unknown one. A new operation changes
    // both places.
    QCOMPARE(operations.size(), 8);
    const QJsonObject fields = about.value("settings").toObject();
    // Every operation that the console names takes a fault and a latency, under the fields that it names.
    for (const QJsonValue &operation : operations) {
        const QByteArray name = operation.toString().toUtf8();
        QCOMPARE(
            api->call("PUT", "/api/faults/" + name, json({{"share", 1}, {"code", 7}, {"description", "a:b"}}))
                .status,
            200);
        QCOMPARE(api->call("PUT", "/api/latency/" + name, json({{"ms", 3}})).status, 200);
    }
    QCOMPARE(api->call("PUT", "/api/delay", json({{"ms", 4}})).status, 200);
    QMap<QString, QString> settings;
    // Collected by name so that the checks below do not depend on the order of the status.
    for (const QJsonValue &setting : settingsOf(api->call("GET", "/api/status")))
        settings.insert(
            setting.toObject().value("setting").toString(), setting.toObject().value("value").toString());
    const QString separator = fields.value("separator").toString();
    // One fault and one latency for each operation and a single delay: 2 * 8 + 1 = 17.
    QCOMPARE(settings.size(), 2 * operations.size() + 1);
    QCOMPARE(settings.value(fields.value("delay").toString()), "4");
    for (const QJsonValue &operation : operations) {
        // The key is put together from the names that the console gives, as its page would do it:
        // with ":" as the separator, "latency" and "SendMsg" make "latency:SendMsg".
        QCOMPARE(settings.value(fields.value("latency").toString() + separator + operation.toString()), "3");
        const QStringList parts
            = settings.value(fields.value("fault").toString() + separator + operation.toString())
                  .split(separator);
        // The description "a:b" holds the separator itself, so the value 1:7:a:b splits into four
        // parts. Share and code are still the first two, and just those are compared.
        QCOMPARE(parts.mid(0, 2), (QStringList {"1", "7"}));
    }
    QCOMPARE(fields.value("faultParts").toArray(), (QJsonArray {"share", "code", "description"}));

    // The command's help names the same operations.
    for (const QString &subcommand : {QStringLiteral("fault"), QStringLiteral("latency")}) {
        QProcess help;
        help.start(QStringLiteral(QUORVEL_EMULATOR_COMMAND), {"help", subcommand});
        QVERIFY(help.waitForFinished(30000));
        // The help breaks its lines to fit a width. simplified() turns line breaks and indents
        // into single spaces, so the list can be found as one sentence wherever it was broken.
        const QString text = QString::fromUtf8(help.readAllStandardOutput()).simplified();
        QStringList names;
        for (const QJsonValue &operation : operations)
            names.append(operation.toString());
        QVERIFY2(text.contains("OPERATION is one of " + names.join(", ") + '.'), qPrintable(text));
    }
}

void TestConsoleApi::exportAndImportCarryAFixture()
{
    auto served = console();
    QVERIFY(served && served->port());
    const QByteArray fixture = exampleContent("fixtures/team.json");

    // The namespace is still in its starting state, so the import needs no replace=1. The same
    // call further down, over what this one brought, is refused.
    const HttpReply imported = served->call("POST", "/api/import", fixture);
    QCOMPARE(imported.status, 200);
    QCOMPARE(imported.json(), (QJsonObject {{"imported", true}}));
    const HttpReply exported = served->call("GET", "/api/export");
    QCOMPARE(exported.status, 200);
    QVERIFY2(exported.headers.contains("Content-Type: application/json"), exported.headers.constData());
    QCOMPARE(schemaProblem(exported.body), QString());
    // The groups must come back just as the fixture gave them.
    QCOMPARE(exported.json().value("groups"), QJsonDocument::fromJson(fixture).object().value("groups"));

    // Not over a namespace that holds more, unless replace=1 says so.
    const HttpReply conflict = served->call("POST", "/api/import", exported.body);
    QCOMPARE(conflict.status, 409);
    QVERIFY2(conflict.error().contains("holds more than its starting state"), conflict.body.constData());
    const HttpReply replaced = served->call("POST", "/api/import?replace=1", exported.body);
    QCOMPARE(replaced.status, 200);
    // Putting an export back and exporting again has to give the same bytes, so the export must
    // write its content in a fixed order and without anything that changes from one call to the
    // next.
    QCOMPARE(served->call("GET", "/api/export").body, exported.body);

    // A bad fixture is 400 with the path to its first bad field, and changes nothing.
    for (const BadFixture &bad : badFixtures()) {
        // replace=1 takes away the other reason for a refusal: without it the filled namespace
        // could give 409 before the fixture's own error is seen.
        const HttpReply refused = served->call("POST", "/api/import?replace=1", bad.fixture);
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.error(), bad.error);
    }
    // Compared after all the bad fixtures, so a single one that had been imported in part, or had
    // cleared the namespace first, would show here.
    QCOMPARE(served->call("GET", "/api/export").body, exported.body);
}
// Runs the tests under a QCoreApplication. That gives the event loop which QTest::qWait and the
// network classes need, without asking for a display.
QTEST_GUILESS_MAIN(TestConsoleApi)
#include "tst_console_api.moc"
