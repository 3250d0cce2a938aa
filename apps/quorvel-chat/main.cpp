// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-chat: a chat on the Quorvel facade, run on the libtim emulator.
#include "captured_output.h"
#include "chat_client.h"
#include "chat_commands.h"
#include "console.h"
#include "demo_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QPointer>

#include <cmath>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

bool parseSeconds(const QString &text, std::chrono::milliseconds *value)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // Up to a day; QTimer takes an int of milliseconds.
    if (!ok || !(seconds > 0) || seconds > 86400)
        return false;
    *value = std::chrono::milliseconds(std::llround(seconds * 1000));
    return value->count() > 0;
}

QPointer<Console> g_console;
int g_errorFd = STDERR_FILENO;

// Debug lines come from any thread; they are shown by the console's thread,
// in order with everything else. A fatal one is written at once, before
// the process ends.
void showMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);
    Console *console = g_console;
    if (console && type != QtFatalMsg) {
        QMetaObject::invokeMethod(console, [console, line] { console->printError(line); });
        return;
    }
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    if (::write(g_errorFd, bytes.constData(), size_t(bytes.size())) < 0)
        return;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-chat"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A chat through the Quorvel facade on the libtim emulator: the peer \"echo\" answers "
                       "every message and file, and the group \"lobby\" has echo in it.\n\n"
                       "Commands, one a line on standard input (a terminal or a pipe):\n")
        + commandSummary()
        + QStringLiteral("\n\nOn a terminal, lines are edited with libedit (arrows, history, ~/.editrc); "
                         "Ctrl-D ends the input, after a half-typed line."));
    parser.addHelpOption();
    DemoOptions options(&parser);
    const QCommandLineOption timeout(QStringLiteral("timeout"),
        QStringLiteral("Wait up to <seconds> for each outcome, and at the end for the files announced "
                       "(default: 10)."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    parser.addOption(timeout);
    parser.process(app);
    if (!options.apply())
        return 2;
    std::chrono::milliseconds outcomeTimeout;
    if (!parseSeconds(parser.value(timeout), &outcomeTimeout)) {
        std::fprintf(
            stderr, "quorvel-chat: --timeout takes a number of seconds, more than 0 and up to 86400\n");
        return 2;
    }

    ChatClient::Settings settings;
    settings.downloads = options.downloads();
    settings.appId = options.appId();
    settings.accountType = options.accountType();
    settings.timeout = outcomeTimeout;

    CapturedOutput captured(STDOUT_FILENO);
    // On a terminal the emulator's notices on standard error would tear the
    // prompt too; in a pipe they stay where they are.
    std::optional<CapturedOutput> capturedErrors;
    if (Console::isTerminal(captured.outputFd()))
        capturedErrors.emplace(STDERR_FILENO);
    g_errorFd = capturedErrors ? capturedErrors->outputFd() : STDERR_FILENO;
    const std::unique_ptr<Console> console = Console::create(captured.outputFd(), g_errorFd);
    QObject::connect(
        &captured, &CapturedOutput::linesCaptured, console.get(), &Console::printLines, Qt::QueuedConnection);
    if (capturedErrors)
        QObject::connect(&*capturedErrors, &CapturedOutput::linesCaptured, console.get(),
            &Console::printErrors, Qt::QueuedConnection);
    g_console = console.get();
    qInstallMessageHandler(&showMessage);

    ChatClient client(console.get(), &captured, settings);
    client.start();
    const int status = app.exec();
    // What the last moments printed, then the rest still on its way.
    captured.finish();
    if (capturedErrors)
        capturedErrors->finish();
    QCoreApplication::sendPostedEvents();
    qInstallMessageHandler(nullptr);
    return status;
}
