// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Messages are numbered from 0 at the library's load, across batches. This
// program holds nothing else, so that no other case delivers first.
#include "incoming_fixture.h"
#include "stdout_capture.h"

#include <QtTest>

class TestMessageNumbering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numbersStartAtZeroAndContinueAcrossBatches();
};

void TestMessageNumbering::numbersStartAtZeroAndContinueAcrossBatches()
{
    incoming::resetAndRegister();
    StdoutCapture trace;

    timemu::deliverMessages({{"alice", kCnvC2C, {}}, {"bob", kCnvC2C, {}}, {"carol", kCnvC2C, {}}});
    timemu::deliverMessages({{"dave", kCnvC2C, {}}});

    QCOMPARE(trace.finish(), QByteArray("new message 0\nnew message 1\nnew message 2\nnew message 3\n"));
}

QTEST_GUILESS_MAIN(TestMessageNumbering)
#include "tst_message_numbering.moc"
