// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The QML module's tests, written in QML, on the embedded emulator. The
// tests import the module from the build tree, and get a file to send, a
// folder for received files, and the emulator's forced sign-out.
#include <tim_emulator.h>

#include <QtQuickTest>

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>

class Setup : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void signInElsewhere() { timemu::forceOffline(); }

public Q_SLOTS:
    void applicationAvailable()
    {
        QFile file(m_folder.filePath(QStringLiteral("note.txt")));
        if (!m_folder.isValid() || !file.open(QIODevice::WriteOnly)
            || file.write(m_content) != m_content.size())
            qFatal("cannot write the file that the tests send");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(QUORVEL_QML_BUILD_DIR));
        engine->rootContext()->setContextProperty(
            QStringLiteral("sentFile"), QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("note.txt"))));
        engine->rootContext()->setContextProperty(
            QStringLiteral("sentContent"), QString::fromLatin1(m_content));
        engine->rootContext()->setContextProperty(
            QStringLiteral("downloads"), m_folder.filePath(QStringLiteral("downloads")));
        engine->rootContext()->setContextProperty(QStringLiteral("emulator"), this);
    }

private:
    QTemporaryDir m_folder;
    const QByteArray m_content = QByteArrayLiteral("a note for echo, sent as a file\n");
};

QUICK_TEST_MAIN_WITH_SETUP(qml_module, Setup)

#include "tst_qml_module.moc"
