// quorvel-chat: a chat on the Quorvel facade, run on the libtim emulator.
#include "chat_client.h"
#include "chat_commands.h"
#include "console.h"
#include "demo_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-chat"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A chat through the Quorvel facade on the libtim emulator: the peer \"echo\" answers "
                       "every message and file, and the group \"lobby\" has echo in it.\n\n"
                       "Commands, one a line on standard input (a terminal or a pipe):\n")
        + commandSummary());
    parser.addHelpOption();
    DemoOptions options(&parser);
    parser.process(app);
    if (!options.apply())
        return 2;

    ChatClient::Settings settings;
    settings.downloads = options.downloads();
    settings.appId = options.appId();
    settings.accountType = options.accountType();

    Console console;
    ChatClient client(&console, settings);
    client.start();
    return app.exec();
}
