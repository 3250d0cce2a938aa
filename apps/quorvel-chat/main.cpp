// quorvel-chat: a chat on the Quorvel facade, run on the libtim emulator.
#include "captured_stdout.h"
#include "chat_client.h"
#include "chat_commands.h"
#include "console.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

#include <tim_emulator.h>

#include <cmath>
#include <cstdio>

namespace {

bool parseInt32(const QString &text, int32_t *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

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

// Debug lines come from any thread; they are shown by the console's thread,
// in order with everything else.
void showMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);
    if (Console *console = g_console)
        QMetaObject::invokeMethod(console, [console, line] { console->printError(line); });
    else
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-chat"));

    const QString defaultDownloads = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                                         .filePath(QStringLiteral("quorvel-chat"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A chat through the Quorvel facade on the libtim emulator: the peer \"echo\" answers "
                       "every message and file, and the group \"lobby\" has echo in it.\n\n"
                       "Commands, one a line on standard input (a terminal or a pipe):\n")
        + commandSummary()
        + QStringLiteral("\n\nOn a terminal, lines are edited with libedit (arrows, history, ~/.editrc); "
                         "Ctrl-D ends the input, after a half-typed line."));
    parser.addHelpOption();
    const QCommandLineOption downloads({QStringLiteral("d"), QStringLiteral("downloads")},
        QStringLiteral("Save received files into <folder> (default: %1).")
            .arg(QDir::toNativeSeparators(defaultDownloads)),
        QStringLiteral("folder"), defaultDownloads);
    const QCommandLineOption appId(QStringLiteral("app-id"),
        QStringLiteral("Log in with this app id (default: 0)."), QStringLiteral("number"),
        QStringLiteral("0"));
    const QCommandLineOption accountType(QStringLiteral("account-type"),
        QStringLiteral("Log in with this account type (default: 0)."), QStringLiteral("number"),
        QStringLiteral("0"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
        QStringLiteral("Wait up to <seconds> for each outcome, and at the end for the files announced "
                       "(default: 10)."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Show the library's debug lines on standard error."));
    const QCommandLineOption service(QStringLiteral("service"),
        QStringLiteral("Chat on the shared service in the Redis at <url> (redis://[:PASSWORD@]HOST:PORT[/DB] "
                       "or unix:///PATH), with every other process on it (default: "
                       "QUORVEL_EMULATOR_SERVICE, else a service of this process's own)."),
        QStringLiteral("url"));
    parser.addOptions({downloads, appId, accountType, timeout, verbose, service});
    parser.process(app);

    ChatClient::Settings settings;
    settings.downloads = parser.value(downloads);
    if (!parseInt32(parser.value(appId), &settings.appId)
        || !parseInt32(parser.value(accountType), &settings.accountType)) {
        std::fprintf(stderr, "quorvel-chat: --app-id and --account-type take a whole number\n");
        return 2;
    }
    if (!parseSeconds(parser.value(timeout), &settings.timeout)) {
        std::fprintf(stderr, "quorvel-chat: --timeout takes a number of seconds, more than 0 and up to 86400\n");
        return 2;
    }
    if (parser.isSet(service) && !timemu::setService(parser.value(service).toStdString())) {
        std::fprintf(stderr, "quorvel-chat: --service takes redis://[:PASSWORD@]HOST:PORT[/DB] or unix:///PATH\n");
        return 2;
    }
    // QT_LOGGING_RULES still overrides this.
    QLoggingCategory::setFilterRules(
        parser.isSet(verbose) ? QStringLiteral("quorvel.debug=true") : QStringLiteral("quorvel.debug=false"));

    CapturedStdout captured;
    const std::unique_ptr<Console> console = Console::create(captured.outputFd());
    QObject::connect(&captured, &CapturedStdout::linesCaptured, console.get(), &Console::printLines,
        Qt::QueuedConnection);
    g_console = console.get();
    qInstallMessageHandler(&showMessage);

    ChatClient client(console.get(), &captured, settings);
    client.start();
    const int status = app.exec();
    // What the last moments printed, then the rest still on its way.
    captured.finish();
    QCoreApplication::sendPostedEvents();
    qInstallMessageHandler(nullptr);
    return status;
}
