// quorvel-chat: a chat on the Quorvel facade, run on the libtim emulator.
#include "chat_client.h"
#include "chat_commands.h"
#include "console.h"
#include "download_folder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <tim_emulator.h>

#include <cstdio>

namespace {

bool parseInt32(const QString &text, int32_t *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-chat"));

    const QString defaultDownloads = DownloadFolder::standardPath(QCoreApplication::applicationName());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A chat through the Quorvel facade on the libtim emulator: the peer \"echo\" answers "
                       "every message and file, and the group \"lobby\" has echo in it.\n\n"
                       "Commands, one a line on standard input (a terminal or a pipe):\n")
        + commandSummary());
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
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Show the library's debug lines on standard error."));
    const QCommandLineOption service(QStringLiteral("service"),
        QStringLiteral("Chat on the shared service in the Redis at <url> (redis://[:PASSWORD@]HOST:PORT[/DB] "
                       "or unix:///PATH), with every other process on it (default: "
                       "QUORVEL_EMULATOR_SERVICE, else a service of this process's own)."),
        QStringLiteral("url"));
    parser.addOptions({downloads, appId, accountType, verbose, service});
    parser.process(app);

    ChatClient::Settings settings;
    settings.downloads = parser.value(downloads);
    if (!parseInt32(parser.value(appId), &settings.appId)
        || !parseInt32(parser.value(accountType), &settings.accountType)) {
        std::fprintf(stderr, "quorvel-chat: --app-id and --account-type take a whole number\n");
        return 2;
    }
    if (parser.isSet(service) && !timemu::setService(parser.value(service).toStdString())) {
        std::fprintf(stderr, "quorvel-chat: --service takes redis://[:PASSWORD@]HOST:PORT[/DB] or unix:///PATH\n");
        return 2;
    }
    // QT_LOGGING_RULES still overrides this.
    QLoggingCategory::setFilterRules(
        parser.isSet(verbose) ? QStringLiteral("quorvel.debug=true") : QStringLiteral("quorvel.debug=false"));

    Console console;
    ChatClient client(&console, settings);
    client.start();
    return app.exec();
}
