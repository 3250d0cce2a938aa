// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The QML module's tests, written in QML, on the embedded emulator.
#include <QtQuickTest>

#include <QQmlEngine>

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(QUORVEL_QML_BUILD_DIR));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_module, Setup)

#include "tst_qml_module.moc"
