// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Loading and unloading libquorvel many times in one host: each unload
// destroys the facade, so the SDK is shut down exactly once per cycle, the
// request still pending then is reported once, and nothing crashes or
// accumulates.
#include "emulator_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kCycles = 100;
// Cycles after which the process has settled (allocator arenas, Qt's caches).
constexpr int kWarmUpCycles = 20;
// A leak of a few KiB per cycle is left to valgrind and LeakSanitizer; this
// catches what grows by pages each time.
constexpr long kGrowthBoundKib = 2048;

struct Cycle {
    QStringList results; // the plugin's "result <kind> <code>" lines
    bool quorvelMapped = true;
    bool timMapped = false;
    long residentKib = -1; // -1: not representative under a sanitizer or valgrind
};

QList<Cycle> parseCycles(const QByteArray &output)
{
    static const QRegularExpression line(
        QStringLiteral("^cycle (\\d+) quorvel ([01]) tim ([01]) rss-kib (-?\\d+)$"));
    QList<Cycle> cycles;
    QStringList results;
    for (const QByteArray &text : output.split('\n')) {
        if (text.startsWith("result ")) {
            results << QString::fromUtf8(text);
            continue;
        }
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
        if (!m.hasMatch() || m.captured(1).toInt() != cycles.size() + 1)
            continue;
        cycles.append({results, m.captured(2) == QLatin1String("1"), m.captured(3) == QLatin1String("1"),
            m.captured(4).toLong()});
        results.clear();
    }
    return cycles;
}

} // namespace

class TestUnloadCycles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyUnloadShutsTheSdkDownOnce_data();
    void everyUnloadShutsTheSdkDownOnce();
};

void TestUnloadCycles::everyUnloadShutsTheSdkDownOnce_data()
{
    QTest::addColumn<QString>("timMode");
    QTest::addColumn<bool>("timStaysMapped");

    // libtim is the plugin's dependency through libquorvel and goes with it...
    QTest::newRow("libtim unloaded with it") << "release-tim" << false;
    // ...unless the application holds it too, as one that calls the SDK would.
    QTest::newRow("libtim kept loaded by the host") << "keep-tim" << true;
}

void TestUnloadCycles::everyUnloadShutsTheSdkDownOnce()
{
    QFETCH(QString, timMode);
    QFETCH(bool, timStaysMapped);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString journalPath = dir.filePath(QStringLiteral("journal.txt"));

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVEL_EMULATOR_JOURNAL"), journalPath);
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(UNLOAD_CYCLES_HOST),
        {QStringLiteral(UNLOAD_PLUGIN), QStringLiteral(LIBQUORVEL), QStringLiteral(LIBTIM),
            QString::number(kCycles), timMode});
    QVERIFY(host.waitForFinished(300000));
    const QByteArray errors = host.readAllStandardError();
    QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0, errors.constData());

    const QList<Cycle> cycles = parseCycles(host.readAllStandardOutput());
    QCOMPARE(cycles.size(), kCycles);
    // The first log-out succeeded; the second was pending at unload and was
    // failed by the TIMUninit of the facade's destruction.
    const QStringList results {QStringLiteral("result Logout 0"), QStringLiteral("result Logout 70001")};
    for (int i = 0; i < kCycles; ++i) {
        QVERIFY2(!cycles[i].quorvelMapped, qPrintable(QStringLiteral("cycle %1").arg(i + 1)));
        QCOMPARE(cycles[i].timMapped, timStaysMapped);
        QCOMPARE(cycles[i].results, results);
    }

    // Each cycle: initIM's calls, the two log-outs, then the one TIMUninit of
    // the facade's destruction at unload.
    const QStringList cycle = fixture::initJournal()
        + QStringList {QStringLiteral("TIMLogout @CompletionCallbacks"),
            QStringLiteral("TIMLogout @CompletionCallbacks"), QStringLiteral("TIMUninit")};
    QStringList expected;
    for (int i = 0; i < kCycles; ++i)
        expected += cycle;
    QFile journal(journalPath);
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.count(QStringLiteral("TIMUninit")), kCycles);
    QCOMPARE(lines, expected);

    const long settled = cycles[kWarmUpCycles - 1].residentKib;
    const long last = cycles.last().residentKib;
    if (settled < 0) {
        qInfo("resident size not compared: it is not representative under a sanitizer or valgrind");
        return;
    }
    QVERIFY2(last - settled <= kGrowthBoundKib,
        qPrintable(QStringLiteral("resident size grew from %1 KiB after cycle %2 to %3 KiB after cycle %4")
                       .arg(settled)
                       .arg(kWarmUpCycles)
                       .arg(last)
                       .arg(kCycles)));
}

QTEST_GUILESS_MAIN(TestUnloadCycles)
#include "tst_unload_cycles.moc"
