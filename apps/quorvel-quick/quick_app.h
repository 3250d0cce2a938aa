// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The chat's window as main() starts it, for the tests and the screenshots
// too: the engine, the module's import path, the emulator's controls, and
// the client activated once its hooks are set.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QQmlApplicationEngine;
class QQuickWindow;

// What the window offers of the emulator, which no real SDK has.
class EmulatorControls : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Ends the session as a sign-in in another process would.
    Q_INVOKABLE void signInElsewhere();
};

struct QuickAppSettings {
    QString initialUser;
    QString downloadFolder;
    int32_t appId = 0;
    int32_t accountType = 0;
};

// Loads the window into engine; null, with Qt's warnings, when it fails.
QQuickWindow *loadQuickApp(QQmlApplicationEngine *engine, const QuickAppSettings &settings);
