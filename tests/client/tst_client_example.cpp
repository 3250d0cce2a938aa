// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The host example of the client's guide, run as it is written: it signs
// in on the embedded emulator, and echo's answer ends it.
#include "tied_process.h"

#include <QtTest>

class TestClientExample : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void echoAnswersTheHost();
};

void TestClientExample::echoAnswersTheHost()
{
    TiedProcess host;
    host.start(QStringLiteral(QUORVEL_CLIENT_HOST), QStringList());
    QVERIFY2(host.waitForFinished(60000), "the example never ended");
    QCOMPARE(host.readAllStandardError(), QByteArray());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    // The facade's trace of the received message comes first.
    QCOMPARE(host.readAllStandardOutput(),
        QByteArray("new message 0\ntype = <1>\necho answered \"hello\"; 2 messages\n"));
}

QTEST_GUILESS_MAIN(TestClientExample)
#include "tst_client_example.moc"
