// quorvel-desktop: a chat window on the Quorvel facade, run on the libtim
// emulator: its own embedded service, or a shared one with --service.
#include "chat_session.h"
#include "chat_window.h"
#include "download_folder.h"
#include "emulator_menu.h"
#include "quorvel_client.h"
#include "sign_in_form.h"

#include <tim_emulator.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLoggingCategory>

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));

    const QString defaultDownloads = DownloadFolder::standardPath(QApplication::applicationName());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A chat window through the Quorvel facade on the libtim emulator: the peer \"echo\" "
                       "answers every message and file, and the group \"lobby\" has echo in it."));
    parser.addHelpOption();
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Fill in the sign-in form with <id>."),
        QStringLiteral("id"));
    const QCommandLineOption appId(QStringLiteral("app-id"),
        QStringLiteral("Fill in this app id (default: 0)."), QStringLiteral("number"), QStringLiteral("0"));
    const QCommandLineOption accountType(QStringLiteral("account-type"),
        QStringLiteral("Fill in this account type (default: 0)."), QStringLiteral("number"), QStringLiteral("0"));
    const QCommandLineOption downloads({QStringLiteral("d"), QStringLiteral("downloads")},
        QStringLiteral("Save received files into <folder> (default: %1).")
            .arg(QDir::toNativeSeparators(defaultDownloads)),
        QStringLiteral("folder"), defaultDownloads);
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Show the library's debug lines on standard error."));
    const QCommandLineOption service(QStringLiteral("service"),
        QStringLiteral("Chat on the shared service in the Redis at <url> (redis://[:PASSWORD@]HOST:PORT[/DB] "
                       "or unix:///PATH), with every other process on it (default: "
                       "QUORVEL_EMULATOR_SERVICE, else a service of this process's own)."),
        QStringLiteral("url"));
    parser.addOptions({user, appId, accountType, downloads, service, verbose});
    parser.process(app);

    ChatSession::Credentials credentials;
    credentials.userId = parser.value(user);
    if (!parseInt32(parser.value(appId), &credentials.appId)
        || !parseInt32(parser.value(accountType), &credentials.accountType)) {
        std::fprintf(stderr, "quorvel-desktop: --app-id and --account-type take a whole number\n");
        return 2;
    }
    // The emulator's service is chosen before the SDK starts.
    if (parser.isSet(service) && !timemu::setService(parser.value(service).toStdString())) {
        std::fprintf(stderr, "quorvel-desktop: --service takes redis://[:PASSWORD@]HOST:PORT[/DB] or unix:///PATH\n");
        return 2;
    }
    // QT_LOGGING_RULES still overrides this.
    QLoggingCategory::setFilterRules(
        parser.isSet(verbose) ? QStringLiteral("quorvel.debug=true") : QStringLiteral("quorvel.debug=false"));

    QuorvelClient client;
    ChatSession session(&client, parser.value(downloads));
    ChatWindow window(&session);
    window.signInForm()->setCredentials(credentials);

    addEmulatorMenu(&window);

    client.start();
    window.show();
    return app.exec();
}
