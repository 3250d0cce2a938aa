// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What the SDK sees when a host exits, read from the journal file.
#include "emulator_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs a small host program once per row and compares the journal file it leaves with the SDK
// calls expected. A separate process is needed because the last call comes while the host exits.
// The row's mode reaches the host as its argument and the journal path through the environment.
// The file is read only after the host has finished normally with exit code 0.
class TestUnload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unloadCallsUninitOnlyWhenTheFacadeExists_data();
    void unloadCallsUninitOnlyWhenTheFacadeExists();
};

void TestUnload::unloadCallsUninitOnlyWhenTheFacadeExists_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("expected");

    const QStringList init = fixture::initJournal();
    // The first TIMUninit comes from the explicit uninitIM and the second from the exit, which
    // does not check for an earlier shutdown.
    QTest::newRow("uninitIM, then unload") << "uninit" << (init + QStringList {"TIMUninit", "TIMUninit"});
    QTest::newRow("facade created only") << "instance" << QStringList {"TIMUninit"};
    QTest::newRow("facade never created") << "none" << QStringList {};
}

void TestUnload::unloadCallsUninitOnlyWhenTheFacadeExists()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString journalPath = dir.filePath("journal.txt");

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_EMULATOR_JOURNAL", journalPath);
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(UNLOAD_HOST), {mode});
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    QFile journal(journalPath);
    QStringList lines;
    // A file that cannot be opened leaves the list empty, which is what the row without a facade
    // expects.
    if (journal.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(journal.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, expected);
}

QTEST_GUILESS_MAIN(TestUnload)
#include "tst_unload.moc"
