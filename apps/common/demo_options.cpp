// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "demo_options.h"

#include <quorvel/quorvel_download_folder.h>

#include "redis/redis_endpoint.h"
#include <tim_emulator.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstdio>

namespace {

// Decimal and within 32 bits: "12x", an empty text and "3000000000" all give false and leave 0 in
// *value.
bool parseInt32(const QString &text, int32_t *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

// Each problem goes out as one line after the application's name, so the name must be set before
// apply() can complain.
void complain(const char *problem)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), problem);
}

} // namespace

// The download default is worked out here, from the application name at this moment, so that name
// must be set before construction. The option objects are kept as members because apply() looks
// the values up with them, and the parser must live until then.
DemoOptions::DemoOptions(QCommandLineParser *parser)
    : m_parser(parser)
    , m_downloads({QStringLiteral("d"), QStringLiteral("downloads")},
          QStringLiteral("Save received files into <folder> (default: %1).")
              .arg(QDir::toNativeSeparators(
                  QuorvelDownloadFolder::standardPath(QCoreApplication::applicationName()))),
          QStringLiteral("folder"), QuorvelDownloadFolder::standardPath(QCoreApplication::applicationName()))
    , m_appId(QStringLiteral("app-id"), QStringLiteral("Log in with this app id (default: 0)."),
          QStringLiteral("number"), QStringLiteral("0"))
    , m_accountType(QStringLiteral("account-type"),
          QStringLiteral("Log in with this account type (default: 0)."), QStringLiteral("number"),
          QStringLiteral("0"))
    , m_service(QStringLiteral("service"),
          QStringLiteral("Chat on the shared service in the Redis at <url> (redis://[USER@]HOST:PORT[/DB] "
                         "or unix://[USER@]/PATH), with every other process on it (default: "
                         "QUORVEL_EMULATOR_SERVICE, else a service of this process's own)."),
          QStringLiteral("url"))
    , m_passwordFile(QStringLiteral("password-file"),
          QStringLiteral(
              "The service's password: the first line of <file> (default: QUORVEL_EMULATOR_PASSWORD). "
              "A password in --service works too, but ps shows it to every user of the machine."),
          QStringLiteral("file"))
    , m_verbose({QStringLiteral("v"), QStringLiteral("verbose")},
          QStringLiteral("Show the library's debug lines on standard error."))
{
    parser->addOptions({m_downloads, m_appId, m_accountType, m_service, m_passwordFile, m_verbose});
}

// The order matters: the password reaches the environment before the service is selected, and both
// happen before the SDK starts. A wrong value returns at once, so the steps after it, the logging
// rules among them, are not carried out.
bool DemoOptions::apply()
{
    m_downloadsValue = m_parser->value(m_downloads);
    // One message covers both numbers, since the second is not even parsed when the first is
    // wrong.
    if (!parseInt32(m_parser->value(m_appId), &m_appIdValue)
        || !parseInt32(m_parser->value(m_accountType), &m_accountTypeValue)) {
        complain("--app-id and --account-type take a whole number");
        return false;
    }
    // A password from the file replaces one already in the environment, so the option wins over
    // the variable.
    if (m_parser->isSet(m_passwordFile)) {
        std::string error;
        const std::optional<std::string> password
            = timemu::readPasswordFile(m_parser->value(m_passwordFile).toStdString(), &error);
        if (!password) {
            complain(error.c_str());
            return false;
        }
        // The library takes it from there, for this process only.
        qputenv("QUORVEL_EMULATOR_PASSWORD", QByteArray::fromStdString(*password));
    }
    // Only a warning: the URL is still used as given, password included.
    if (m_parser->isSet(m_service) && timemu::urlNamesPassword(m_parser->value(m_service).toStdString())) {
        complain("warning: ps shows the password in --service to every user of this machine; give it with "
                 "--password-file FILE or QUORVEL_EMULATOR_PASSWORD instead");
    }
    // The library chose QUORVEL_EMULATOR_SERVICE's service when it was
    // loaded, without the password of the file.
    const std::string service = m_parser->isSet(m_service)
        ? m_parser->value(m_service).toStdString()
        : qgetenv("QUORVEL_EMULATOR_SERVICE").toStdString();
    // The service is selected again only when an option changes something: --service always does,
    // and --password-file does when the environment names a service to use it with. With
    // --password-file alone and no such variable, or with neither option, the library's own choice
    // stands.
    const bool chosen = m_parser->isSet(m_service) || (m_parser->isSet(m_passwordFile) && !service.empty());
    // Before the SDK starts, so that it starts on that service.
    if (chosen && !timemu::setService(service)) {
        complain("--service takes redis://[USER@]HOST:PORT[/DB] or unix://[USER@]/PATH");
        return false;
    }
    // QT_LOGGING_RULES still overrides this.
    QLoggingCategory::setFilterRules(m_parser->isSet(m_verbose) ? QStringLiteral("quorvel.debug=true")
                                                                : QStringLiteral("quorvel.debug=false"));
    return true;
}
