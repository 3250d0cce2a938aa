// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "chat_client.h"

#include "captured_output.h"
#include "console.h"
#include "emulator_quiet.h"
#include "offline_reason.h"

#include <tim_emulator.h>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace {

const QString kDefaultSignature = QStringLiteral("quorvel-chat");

} // namespace

// Both timers use the configured timeout, but bound different waits: one the outcome of a single
// command, the other the settling before exit. The console, and the captured output if there is
// one, are kept as plain pointers and must outlive the client's use of them.
ChatClient::ChatClient(Console *console, CapturedOutput *captured, const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_console(console)
    , m_settings(settings)
    , m_downloads(settings.downloads)
{
    m_outcomeTimeout.setSingleShot(true);
    m_outcomeTimeout.setInterval(settings.timeout);
    // Giving up on an outcome ends the wait just as its arrival does, so one silent request cannot
    // block the queued commands or the exit.
    connect(&m_outcomeTimeout, &QTimer::timeout, this, [this] {
        m_console->printLine(QStringLiteral("%1: no outcome within %2 s").arg(m_awaited, seconds()));
        outcomeArrived();
    });
    m_settleTimeout.setSingleShot(true);
    m_settleTimeout.setInterval(settings.timeout);
    // Names what is still missing, then goes on with the exit anyway.
    connect(&m_settleTimeout, &QTimer::timeout, this, [this] {
        for (const QString &name : EmulatorQuiet::pendingDownloads())
            m_console->printLine(
                QStringLiteral("download of \"%1\" not finished within %2 s").arg(name, seconds()));
        if (const std::size_t held = timemu::undeliveredMessages())
            m_console->printLine(
                QStringLiteral("%1 message(s) not received within %2 s; the service keeps them "
                               "for the next log-in")
                    .arg(held)
                    .arg(seconds()));
        logOutAndFinish();
    });

    m_client.setOfflineReason(&emulatorOfflineReason);
    // Flushing on the SDK's thread puts the library's trace lines ahead of the message they belong
    // to.
    if (captured)
        m_client.setBeforeMessage([captured] { captured->flush(); });
    connect(
        &m_client, &QuorvelClient::messageReceived, this, [this](const QString &peer, const QString &text) {
            m_console->printLine(QStringLiteral("message from %1: %2").arg(peer, text));
        });
    connect(&m_client, &QuorvelClient::forcedOffline, this, &ChatClient::showForcedOffline);
    connect(&m_client, &QuorvelClient::fileReceived, this, &ChatClient::saveFile);
    connect(&m_client, &QuorvelClient::fileTooLarge, this, [this](const QString &fileName) {
        m_console->printLine(QStringLiteral("received file \"%1\", too large to keep").arg(fileName));
    });
    connect(&m_client, &QuorvelClient::fileDownloadFailed, this, [this](int code) {
        m_console->printLine(QStringLiteral("%1 failed (%2)")
                                 .arg(QuorvelRequest::outcomeType(QuorvelRequest::Kind::Download),
                                     QuorvelRequest::describeCode(code)));
    });

    connect(console, &Console::lineRead, this, &ChatClient::enqueue);
    connect(console, &Console::inputEnded, this, &ChatClient::endInput);
}

ChatClient::~ChatClient() = default;

void ChatClient::start()
{
    m_client.start();
}

// Lines are accepted while a command is still waiting; they run later, in the order they were
// read.
void ChatClient::enqueue(const QString &line)
{
    m_queue.append(line);
    runQueued();
}

// The end of input only sets a flag, so lines already queued still run before the exit begins.
void ChatClient::endInput()
{
    m_inputEnded = true;
    runQueued();
}

// Runs one request at a time. A command that waits fills m_awaited, which stops the loop until
// outcomeArrived() calls this again; help and parse errors leave it empty, so the loop goes on.
// With help, a log-in and a send queued, the first two run now and the send stays queued until the
// log-in's outcome or timeout.
void ChatClient::runQueued()
{
    while (m_stage == Stage::Running && m_awaited.isEmpty() && !m_queue.isEmpty()) {
        const ParsedLine parsed = parseCommand(m_queue.takeFirst());
        if (!parsed.error.isEmpty())
            m_console->printLine(parsed.error);
        if (parsed.command)
            execute(*parsed.command);
    }
    // Checked again after the loop, since the last command may have started a wait or the exit
    // itself.
    if (m_stage == Stage::Running && m_awaited.isEmpty() && m_inputEnded)
        beginExit();
}

void ChatClient::execute(const Command &command)
{
    using Target = QuorvelClient::Target;
    const QString &target = command.target;
    const QString &argument = command.argument;
    switch (command.kind) {
    case CommandKind::Login:
        return awaitOutcome(m_client.signIn(m_settings.appId, target, m_settings.accountType,
            argument.isEmpty() ? kDefaultSignature : argument));
    case CommandKind::Logout:
        return awaitOutcome(m_client.signOut());
    case CommandKind::Send:
        return awaitOutcome(m_client.sendText(Target::Peer, target, argument));
    case CommandKind::GroupSend:
        return awaitOutcome(m_client.sendText(Target::Group, target, argument));
    case CommandKind::Custom:
        return awaitOutcome(m_client.sendCustom(Target::Peer, target, argument));
    case CommandKind::GroupCustom:
        return awaitOutcome(m_client.sendCustom(Target::Group, target, argument));
    case CommandKind::File:
        return awaitOutcome(m_client.sendFile(Target::Peer, target, argument));
    case CommandKind::GroupFile:
        return awaitOutcome(m_client.sendFile(Target::Group, target, argument));
    case CommandKind::Create:
        return awaitOutcome(m_client.createGroup(target));
    case CommandKind::Join:
        return awaitOutcome(m_client.joinGroup(target));
    case CommandKind::Quit:
        return awaitOutcome(m_client.quitGroup(target));
    case CommandKind::Members:
        return awaitOutcome(m_client.queryMembers(target));
    // There is no request to wait for here; the forced-offline notice ends the wait instead.
    case CommandKind::Kick:
        timemu::forceOffline();
        return awaitForcedOffline();
    case CommandKind::Help:
        m_console->printLine(QStringLiteral("Commands:"));
        for (const QString &line : commandSummary().split(QLatin1Char('\n')))
            m_console->printLine(line);
        return;
    case CommandKind::Exit:
        // Lines queued behind the exit command are dropped, unlike those queued when the input
        // ends.
        m_queue.clear();
        return beginExit();
    }
}

void ChatClient::awaitOutcome(QuorvelRequest *request)
{
    // Every outcome is shown, also one that comes after its wait has ended.
    connect(request, &QuorvelRequest::finished, this, [this, request] { showOutcome(request); });
    // This text serves both as the name in the timeout line and as the sign that a command is in
    // progress, so it must not be empty.
    m_awaited = QuorvelRequest::outcomeType(request->kind());
    m_awaitedRequest = request;
    m_outcomeTimeout.start();
}

void ChatClient::awaitForcedOffline()
{
    // The notice may come through another process (the shared service):
    // the next command waits for it, so that its outcome comes after it.
    m_awaited = QStringLiteral("kick");
    // Marks the notice as the awaited event; without the flag, one that arrives during another
    // command would end that command's wait.
    m_awaitingForcedOffline = true;
    m_outcomeTimeout.start();
}

// Every wait ends here, by outcome, notice or timeout. The state is cleared first, because
// runQueued() may start the next wait at once.
void ChatClient::outcomeArrived()
{
    m_awaited.clear();
    m_awaitedRequest.clear();
    m_awaitingForcedOffline = false;
    m_outcomeTimeout.stop();
    if (m_stage == Stage::LoggingOut)
        finishExit();
    else
        runQueued();
}

// Leaving the Running stage first keeps further lines from being executed.
void ChatClient::beginExit()
{
    m_stage = Stage::Settling;
    m_console->stopInput();
    // Files announced by now, and by messages still on their way, are
    // downloaded before the session ends.
    m_quiet = std::make_unique<EmulatorQuiet>();
    connect(m_quiet.get(), &EmulatorQuiet::quiet, this, &ChatClient::logOutAndFinish);
    // The timer and the connection come before start(), so that a quiet signal raised right away
    // is received and finds a timer to stop.
    m_settleTimeout.start();
    m_quiet->start();
}

void ChatClient::logOutAndFinish()
{
    // Both the quiet signal and the settle timeout lead here; the stage lets only the first
    // through.
    if (m_stage != Stage::Settling)
        return;
    m_settleTimeout.stop();
    m_stage = Stage::LoggingOut;
    // Without a session there is nothing to sign out of, so no outcome is awaited.
    if (!m_loggedIn)
        return finishExit();
    awaitOutcome(m_client.signOut());
}

void ChatClient::finishExit()
{
    // Set before stop(), so that the outcomes it fails are printed but no longer move the exit
    // along.
    m_stage = Stage::Finished;
    // Fails whatever is still pending; those outcomes are queued here and
    // shown before the event loop ends.
    m_client.stop();
    m_quiet.reset();
    // Queued, so that quit() runs behind the outcomes that stop() has just queued.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// Milliseconds to seconds, with a fraction only where needed: 1500 gives "1.5" and 10000 gives
// "10".
QString ChatClient::seconds() const
{
    return QString::number(double(m_settings.timeout.count()) / 1000.0);
}

QString ChatClient::describeOutcome(const QuorvelRequest &request)
{
    if (!request.succeeded())
        return QStringLiteral("%1 failed (%2)")
            .arg(QuorvelRequest::outcomeType(request.kind()), request.description());
    QString line = QuorvelRequest::outcomeType(request.kind()) + QStringLiteral(" ok");
    // Members a and b add ": a, b" to the line; an empty list adds ": no members".
    if (request.kind() == QuorvelRequest::Kind::MemberList) {
        const QStringList ids = request.members();
        line += QStringLiteral(": ")
            + (ids.isEmpty() ? QStringLiteral("no members") : ids.join(QStringLiteral(", ")));
    }
    return line;
}

void ChatClient::showOutcome(QuorvelRequest *request)
{
    // Printed before outcomeArrived(), which may run the next command and print its lines.
    m_console->printLine(describeOutcome(*request));
    if (request->succeeded() && request->kind() == QuorvelRequest::Kind::SignIn)
        m_loggedIn = true;
    else if (request->succeeded() && request->kind() == QuorvelRequest::Kind::SignOut)
        m_loggedIn = false;
    // An outcome that comes after its timeout no longer matches the awaited request, so it is
    // shown without ending the wait of a later command.
    if (m_stage != Stage::Finished && request == m_awaitedRequest)
        outcomeArrived();
}

void ChatClient::showForcedOffline(const QString &reason)
{
    // The session is already over, so a later exit skips the sign-out.
    m_loggedIn = false;
    m_console->printLine(reason.isEmpty() ? QStringLiteral("forced offline")
                                          : QStringLiteral("forced offline: %1").arg(reason));
    if (m_stage != Stage::Finished && m_awaitingForcedOffline)
        outcomeArrived();
}

// The line shows the name the sender gave, while the path is the one actually written, and the two
// may differ. A failed save is reported with its reason and does not disturb the running command.
void ChatClient::saveFile(const QString &fileName, const QByteArray &bytes)
{
    const QuorvelDownloadFolder::Saved saved = m_downloads.save(fileName, bytes);
    const QString received
        = QStringLiteral("received file \"%1\" (%2 bytes)").arg(fileName).arg(bytes.size());
    if (saved.error.isEmpty())
        m_console->printLine(received + QStringLiteral(", saved as ") + QDir::toNativeSeparators(saved.path));
    else
        m_console->printLine(received + QStringLiteral(", not saved: ") + saved.error);
}
