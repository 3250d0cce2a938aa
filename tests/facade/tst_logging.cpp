// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The library's logging as a host controls it: Qt's logging rules turn the
// category "quorvel" off, wherever they are set, while the facade's trace
// of received messages on standard output stays whatever the rules say.
#include "emulator_fixture.h"
#include "log_capture.h"
#include "stdout_capture.h"
#include <quorvel/quorvel.h>

#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the front page's minimal host writes itself, in its order.
const QStringList kHostLines {
    QStringLiteral(R"({"ErrorCode":0,"RequstType":"Login","Success":true})"),
    QStringLiteral(R"({"ErrorCode":0,"RequstType":"C2C","Success":true})"),
    QStringLiteral("echo: hello"),
    QStringLiteral(R"({"ErrorCode":0,"RequstType":"Logout","Success":true})"),
};
// The facade's trace of echo's answer.
const QStringList kTraceLines {QStringLiteral("new message 0"), QStringLiteral("type = <1>")};

QStringList linesOf(const QByteArray &output)
{
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rulesOfAHostTurnTheDebugLinesOffButNotTheTrace_data();
    void rulesOfAHostTurnTheDebugLinesOffButNotTheTrace();
    void rulesSetInCodeTurnTheDebugLinesOff();
};

void TestLogging::rulesOfAHostTurnTheDebugLinesOffButNotTheTrace_data()
{
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES
    QTest::addColumn<QString>("configuration"); // a qtlogging.ini, for QT_LOGGING_CONF
    QTest::addColumn<bool>("debugLines");

    QTest::newRow("QT_LOGGING_RULES quorvel.debug=false") << "quorvel.debug=false"
                                                          << "" << false;
    QTest::newRow("QT_LOGGING_RULES *=false") << "*=false"
                                              << "" << false;
    QTest::newRow("qtlogging.ini") << ""
                                   << "[Rules]\nquorvel.debug=false\n"
                                   << false;
    QTest::newRow("quorvel.debug=true") << "quorvel.debug=true"
                                        << "" << true;
}

void TestLogging::rulesOfAHostTurnTheDebugLinesOffButNotTheTrace()
{
    QFETCH(QString, rules);
    QFETCH(QString, configuration);
    QFETCH(bool, debugLines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_LOGGING_CONF"));
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    if (!configuration.isEmpty()) {
        QFile ini(dir.filePath(QStringLiteral("qtlogging.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(configuration.toUtf8());
        ini.close();
        environment.insert(QStringLiteral("QT_LOGGING_CONF"), ini.fileName());
    }

    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(MINIMAL_HOST), QStringList {});
    QVERIFY2(host.waitForFinished(30000), "the minimal host never finished its session with echo");
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    // The trace comes from the SDK's thread, so it may stand before or after
    // the host's line for the send; each keeps its own order.
    QStringList hostLines;
    QStringList traceLines;
    for (const QString &line : linesOf(host.readAllStandardOutput()))
        (kTraceLines.contains(line) ? traceLines : hostLines).append(line);
    QCOMPARE(hostLines, kHostLines);
    QCOMPARE(traceLines, kTraceLines);

    // Qt's default pattern names the category.
    const QStringList debug {QStringLiteral("quorvel: Success"), QStringLiteral("quorvel: Success"),
        QStringLiteral("quorvel: new message____kElemText::: 5"), QStringLiteral("quorvel: Success")};
    QCOMPARE(linesOf(host.readAllStandardError()), debugLines ? debug : QStringList {});
}

// Run without QT_LOGGING_RULES, whose rules would win over those set in code.
void TestLogging::rulesSetInCodeTurnTheDebugLinesOff()
{
    fixture::resetManual();
    Quorvel *im = Quorvel::getInstance();
    im->initIM();
    LogCapture log;
    im->login(1400000000, QStringLiteral("alice"), 1, QStringLiteral("signature"));
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded()));
    QCOMPARE(log.lines(), QStringList {QStringLiteral("Success")}); // on by default
    log.clear();
    StdoutCapture trace;

    //! [rules-in-code]
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.debug=false"));
    //! [rules-in-code]
    im->sendC2CMsg(QStringLiteral("echo"), QStringLiteral("hello"));
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded()));
    QVERIFY(timemu::deliverMessages({{"echo", kCnvC2C, {{kElemText, "hello", {}}}}}));
    const QStringList written = linesOf(trace.finish());
    QLoggingCategory::setFilterRules(QString());

    QCOMPARE(log.lines(), QStringList {});
    QCOMPARE(written.size(), 2);
    QVERIFY2(written.at(0).startsWith(QLatin1String("new message ")), qPrintable(written.at(0)));
    QCOMPARE(written.at(1), QStringLiteral("type = <1>"));
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
