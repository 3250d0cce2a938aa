// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "quick_app.h"

#include "offline_reason.h"

#include <quorvel/quorvel_client.h>
#include <tim_emulator.h>

#include <QCoreApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

void EmulatorControls::signInElsewhere()
{
    timemu::forceOffline();
}

QQuickWindow *loadQuickApp(QQmlApplicationEngine *engine, const QuickAppSettings &settings)
{
    // Where Qt Quick Dialogs keeps its last folder.
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    // Installed, the module lies at the same place relative to the program
    // as in the prefix; QML_IMPORT_PATH (QML2_IMPORT_PATH on Qt 5) adds others.
    engine->addImportPath(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(QUORVEL_QML_RELATIVE_DIR)));
    engine->rootContext()->setContextProperty(QStringLiteral("emulator"), new EmulatorControls(engine));
    engine->setInitialProperties({
        {QStringLiteral("initialUser"), settings.initialUser},
        {QStringLiteral("downloadFolder"), settings.downloadFolder},
        {QStringLiteral("appId"), settings.appId},
        {QStringLiteral("accountType"), settings.accountType},
    });
    engine->load(QUrl(QStringLiteral("qrc:/quorvel-quick/Main.qml")));
    if (engine->rootObjects().isEmpty())
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    auto *client = window ? window->findChild<QuorvelClient *>(QStringLiteral("client")) : nullptr;
    if (!client)
        return nullptr;
    client->setOfflineReason(&emulatorOfflineReason);
    client->setProperty("active", true);
    return window;
}
