// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The command-line options that the demos share: where received files go,
// the app id and account type of a log-in, the emulator's shared service,
// and the library's debug lines.
#pragma once

#include <QCommandLineOption>
#include <QString>

#include <cstdint>

class QCommandLineParser;

class DemoOptions
{
public:
    // Adds the options to the parser. Received files go by default into a
    // folder named after the application in the user's download folder.
    explicit DemoOptions(QCommandLineParser *parser);

    // Once the parser has processed the arguments: reads the values, selects
    // the emulator's service and sets the library's logging rules. False,
    // with the reason on standard error, when a value is wrong.
    bool apply();

    QString downloads() const { return m_downloadsValue; }
    int32_t appId() const { return m_appIdValue; }
    int32_t accountType() const { return m_accountTypeValue; }

private:
    QCommandLineParser *m_parser;
    QCommandLineOption m_downloads;
    QCommandLineOption m_appId;
    QCommandLineOption m_accountType;
    QCommandLineOption m_service;
    QCommandLineOption m_passwordFile;
    QCommandLineOption m_verbose;
    QString m_downloadsValue;
    int32_t m_appIdValue = 0;
    int32_t m_accountTypeValue = 0;
};
