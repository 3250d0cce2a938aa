#include "chat_client.h"

#include "captured_output.h"
#include "console.h"
#include "emulator_quiet.h"

#include <quorvel/quorvel.h>
#include <tim_emulator.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QStringList>

#include <limits>

namespace {

const QString kDefaultSignature = QStringLiteral("quorvel-chat");

} // namespace

ChatClient::ChatClient(Console *console, CapturedOutput *captured, const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_console(console)
    , m_facade(Quorvel::getInstance())
    , m_settings(settings)
    , m_downloads(settings.downloads)
{
    m_outcomeTimeout.setSingleShot(true);
    m_outcomeTimeout.setInterval(settings.timeout);
    connect(&m_outcomeTimeout, &QTimer::timeout, this, [this] {
        m_console->printLine(QStringLiteral("%1: no outcome within %2 s").arg(m_awaitedKind, seconds()));
        outcomeArrived();
    });
    m_settleTimeout.setSingleShot(true);
    m_settleTimeout.setInterval(settings.timeout);
    connect(&m_settleTimeout, &QTimer::timeout, this, [this] {
        for (const QString &name : EmulatorQuiet::pendingDownloads())
            m_console->printLine(
                QStringLiteral("download of \"%1\" not finished within %2 s").arg(name, seconds()));
        logOutAndFinish();
    });

    // The facade emits on the SDK's threads; everything but the file's bytes
    // is handed to this thread.
    connect(m_facade, &Quorvel::sigResult, this, &ChatClient::showResult, Qt::QueuedConnection);
    connect(
        m_facade, &Quorvel::sigRecMsg, this,
        [this, captured](const QString &peer, const QString &info) {
            if (captured)
                captured->flush();
            QMetaObject::invokeMethod(
                this, [this, peer, info] { showMessage(peer, info); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    connect(m_facade, &Quorvel::sigKickOffline, this, &ChatClient::showKickOffline, Qt::QueuedConnection);
    connect(
        m_facade, &Quorvel::sigJoinGroup, this,
        [this](const QString &group, const QStringList &ids) {
            m_console->printLine(QStringLiteral("joined %1: %2").arg(group, ids.join(QStringLiteral(", "))));
        },
        Qt::QueuedConnection);
    connect(
        m_facade, &Quorvel::sigQuitGroup, this,
        [this](const QString &group, const QStringList &ids) {
            m_console->printLine(QStringLiteral("left %1: %2").arg(group, ids.join(QStringLiteral(", "))));
        },
        Qt::QueuedConnection);
    // The bytes are valid only while the signal is emitted: copy them there.
    connect(
        m_facade, &Quorvel::sigRecFile, this,
        [this](const QString &fileName, const char *buf, uint32_t len) {
            if (len > uint32_t(std::numeric_limits<int>::max())) {
                QMetaObject::invokeMethod(
                    this,
                    [this, fileName] {
                        m_console->printLine(
                            QStringLiteral("received file \"%1\", too large to keep").arg(fileName));
                    },
                    Qt::QueuedConnection);
                return;
            }
            const QByteArray bytes(buf, int(len));
            QMetaObject::invokeMethod(
                this, [this, fileName, bytes] { saveFile(fileName, bytes); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);

    connect(console, &Console::lineRead, this, &ChatClient::enqueue);
    connect(console, &Console::inputEnded, this, &ChatClient::endInput);
}

ChatClient::~ChatClient() = default;

void ChatClient::start()
{
    m_facade->initIM();
}

void ChatClient::enqueue(const QString &line)
{
    m_queue.append(line);
    runQueued();
}

void ChatClient::endInput()
{
    m_inputEnded = true;
    runQueued();
}

void ChatClient::runQueued()
{
    while (m_stage == Stage::Running && m_awaitedKind.isEmpty() && !m_queue.isEmpty()) {
        const ParsedLine parsed = parseCommand(m_queue.takeFirst());
        if (!parsed.error.isEmpty())
            m_console->printLine(parsed.error);
        if (!parsed.command)
            continue;
        const QString kind = execute(*parsed.command);
        if (!kind.isEmpty())
            awaitOutcome(kind);
    }
    if (m_stage == Stage::Running && m_awaitedKind.isEmpty() && m_inputEnded)
        beginExit();
}

QString ChatClient::execute(const Command &command)
{
    const QString &target = command.target;
    const QString &argument = command.argument;
    switch (command.kind) {
    case CommandKind::Login:
        m_facade->login(m_settings.appId, target, m_settings.accountType,
            argument.isEmpty() ? kDefaultSignature : argument);
        return QStringLiteral("Login");
    case CommandKind::Logout:
        m_facade->logout();
        return QStringLiteral("Logout");
    case CommandKind::Send:
        m_facade->sendC2CMsg(target, argument);
        return QStringLiteral("C2C");
    case CommandKind::GroupSend:
        m_facade->sendC2GMsg(target, argument);
        return QStringLiteral("C2G");
    case CommandKind::Custom:
        m_facade->sendCustomC2CMsg(target, argument);
        return QStringLiteral("C2C");
    case CommandKind::GroupCustom:
        m_facade->sendCustomC2GMsg(target, argument);
        return QStringLiteral("C2G");
    case CommandKind::File:
        m_facade->sendC2CFile(target, argument);
        return QStringLiteral("C2CFile");
    case CommandKind::GroupFile:
        m_facade->sendC2GFile(target, argument);
        return QStringLiteral("C2GFile");
    case CommandKind::Create:
        m_facade->createGroup(target);
        return QStringLiteral("CreateGroup");
    case CommandKind::Join:
        m_facade->joinGroup(target);
        return QStringLiteral("JoinGroup");
    case CommandKind::Quit:
        m_facade->quitGroup(target);
        return QStringLiteral("QuitGroup");
    case CommandKind::Members:
        m_facade->queryGroupMemberList(target);
        return QStringLiteral("MemberList");
    case CommandKind::Kick:
        timemu::forceOffline();
        break;
    case CommandKind::Help:
        m_console->printLine(QStringLiteral("Commands:"));
        for (const QString &line : commandSummary().split(QLatin1Char('\n')))
            m_console->printLine(line);
        break;
    case CommandKind::Exit:
        m_queue.clear();
        beginExit();
        break;
    }
    return QString();
}

void ChatClient::awaitOutcome(const QString &kind)
{
    m_awaitedKind = kind;
    m_outcomeTimeout.start();
}

void ChatClient::outcomeArrived()
{
    m_awaitedKind.clear();
    m_outcomeTimeout.stop();
    if (m_stage == Stage::LoggingOut)
        finishExit();
    else
        runQueued();
}

void ChatClient::beginExit()
{
    m_stage = Stage::Settling;
    m_console->stopInput();
    // Files announced by now, and by messages still on their way, are
    // downloaded before the session ends.
    m_quiet = std::make_unique<EmulatorQuiet>();
    connect(m_quiet.get(), &EmulatorQuiet::quiet, this, &ChatClient::logOutAndFinish);
    m_settleTimeout.start();
    m_quiet->start();
}

void ChatClient::logOutAndFinish()
{
    if (m_stage != Stage::Settling)
        return;
    m_settleTimeout.stop();
    m_stage = Stage::LoggingOut;
    if (!m_loggedIn)
        return finishExit();
    m_facade->logout();
    awaitOutcome(QStringLiteral("Logout"));
}

void ChatClient::finishExit()
{
    m_stage = Stage::Finished;
    // Fails whatever is still pending; those outcomes are queued here and
    // shown before the event loop ends.
    m_facade->uninitIM();
    m_quiet.reset();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

QString ChatClient::seconds() const
{
    return QString::number(double(m_settings.timeout.count()) / 1000.0);
}

QString ChatClient::describeResult(const QJsonObject &result)
{
    const QString kind = result.value(QLatin1String("RequstType")).toString();
    if (!result.value(QLatin1String("Success")).toBool()) {
        const int code = result.value(QLatin1String("ErrorCode")).toInt();
        const QString description = QString::fromStdString(timemu::codeDescription(code));
        return description.isEmpty() ? QStringLiteral("%1 failed (code %2)").arg(kind).arg(code)
                                     : QStringLiteral("%1 failed (code %2: %3)").arg(kind).arg(code).arg(description);
    }
    QString line = kind + QStringLiteral(" ok");
    if (result.contains(QLatin1String("ids"))) {
        QStringList ids;
        for (const QJsonValue &id : result.value(QLatin1String("ids")).toArray())
            ids.append(id.toString());
        line += QStringLiteral(": ")
            + (ids.isEmpty() ? QStringLiteral("no members") : ids.join(QStringLiteral(", ")));
    }
    return line;
}

void ChatClient::showResult(const QJsonObject &result)
{
    m_console->printLine(describeResult(result));

    const QString kind = result.value(QLatin1String("RequstType")).toString();
    const bool success = result.value(QLatin1String("Success")).toBool();
    if (success && kind == QLatin1String("Login"))
        m_loggedIn = true;
    else if (success && kind == QLatin1String("Logout"))
        m_loggedIn = false;
    if (m_stage != Stage::Finished && kind == m_awaitedKind)
        outcomeArrived();
}

void ChatClient::showMessage(const QString &peer, const QString &info)
{
    m_console->printLine(QStringLiteral("message from %1: %2").arg(peer, info));
}

void ChatClient::showKickOffline()
{
    m_loggedIn = false;
    m_console->printLine(QStringLiteral("forced offline"));
}

void ChatClient::saveFile(const QString &fileName, const QByteArray &bytes)
{
    const DownloadFolder::Saved saved = m_downloads.save(fileName, bytes);
    const QString received
        = QStringLiteral("received file \"%1\" (%2 bytes)").arg(fileName).arg(bytes.size());
    if (saved.error.isEmpty())
        m_console->printLine(received + QStringLiteral(", saved as ") + QDir::toNativeSeparators(saved.path));
    else
        m_console->printLine(received + QStringLiteral(", not saved: ") + saved.error);
}
