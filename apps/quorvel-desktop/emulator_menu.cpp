// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "emulator_menu.h"

#include <tim_emulator.h>

#include <QMainWindow>
#include <QMenuBar>

// Puts one action in the window's menu bar, whose parts own it; choosing it calls
// timemu::forceOffline() directly, without going through the window.
void addEmulatorMenu(QMainWindow *window)
{
    QMenu *menu = window->menuBar()->addMenu(QMainWindow::tr("&Emulator"));
    QAction *kick = menu->addAction(QMainWindow::tr("Sign in &elsewhere"), [] { timemu::forceOffline(); });
    kick->setObjectName(QStringLiteral("signInElsewhere"));
}
