// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The demo's command lines: what each yields, and the one-line messages for
// those it cannot run.
#include "chat_commands.h"

#include <QtTest>

// Checks parseCommand through its ParsedLine result, which takes one of three shapes here: a
// command without an error, an error without a command, or neither for a blank line. Qt Test runs
// each _data function before the test of the same name, then runs that test once per row, and
// QFETCH reads the row's columns by name. Registering CommandKind with Qt's meta-type system lets
// it be the type of such a column.
Q_DECLARE_METATYPE(CommandKind)

class TestChatCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesCommands_data();
    void parsesCommands();
    void rejectsWhatItCannotRun_data();
    void rejectsWhatItCannotRun();
    void blankLinesAreIgnored();
};

// Values are streamed into a row in the order of the columns declared here, and their types must
// match; a plain string literal is stored as a QString.
void TestChatCommands::parsesCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<CommandKind>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("argument");

    // The signature is optional, and leaving it out yields an empty argument, not an error.
    QTest::newRow("login without signature") << "login alice" << CommandKind::Login << "alice"
                                             << "";
    QTest::newRow("login with signature") << "login alice s3cret" << CommandKind::Login << "alice"
                                          << "s3cret";
    // Blanks around the text are dropped and those within it stay: two spaces before "hello" and
    // one after "there" go, the three in between remain.
    QTest::newRow("text keeps its inner spaces") << "send echo  hello   there " << CommandKind::Send << "echo"
                                                 << "hello   there";
    QTest::newRow("group text") << "gsend lobby hi all" << CommandKind::GroupSend << "lobby"
                                << "hi all";
    QTest::newRow("custom data") << "custom echo {\"a\": 1}" << CommandKind::Custom << "echo"
                                 << "{\"a\": 1}";
    QTest::newRow("group custom data") << "gcustom lobby x" << CommandKind::GroupCustom << "lobby"
                                       << "x";
    // The path is the whole rest of the line, so a space in it needs no quoting.
    QTest::newRow("path with a space") << "file echo my notes.txt" << CommandKind::File << "echo"
                                       << "my notes.txt";
    QTest::newRow("group file") << "gfile lobby a.bin" << CommandKind::GroupFile << "lobby"
                                << "a.bin";
    QTest::newRow("create") << "create team" << CommandKind::Create << "team"
                            << "";
    QTest::newRow("join") << "join lobby" << CommandKind::Join << "lobby"
                          << "";
    QTest::newRow("quit") << "quit lobby" << CommandKind::Quit << "lobby"
                          << "";
    QTest::newRow("members") << "members lobby" << CommandKind::Members << "lobby"
                             << "";
    QTest::newRow("surrounding blanks") << "\t logout \t" << CommandKind::Logout << ""
                                        << "";
    QTest::newRow("kick") << "kick" << CommandKind::Kick << ""
                          << "";
    QTest::newRow("help") << "help" << CommandKind::Help << ""
                          << "";
    QTest::newRow("exit") << "exit" << CommandKind::Exit << ""
                          << "";
}

void TestChatCommands::parsesCommands()
{
    QFETCH(QString, line);
    QFETCH(CommandKind, kind);
    QFETCH(QString, target);
    QFETCH(QString, argument);

    const ParsedLine parsed = parseCommand(line);
    QCOMPARE(parsed.error, QString());
    // Must come before the lines below, which dereference the optional; a failed QVERIFY returns
    // from the test.
    QVERIFY(parsed.command.has_value());
    QCOMPARE(parsed.command->kind, kind);
    QCOMPARE(parsed.command->target, target);
    QCOMPARE(parsed.command->argument, argument);
}

void TestChatCommands::rejectsWhatItCannotRun_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");

    // Only the first word is quoted back; "now" does not appear in the message.
    QTest::newRow("unknown") << "frobnicate now"
                             << "unknown command \"frobnicate\"; type help for the commands";
    QTest::newRow("names are case-sensitive") << "Send echo hi"
                                              << "unknown command \"Send\"; type help for the commands";
    QTest::newRow("send without text") << "send echo"
                                       << "usage: send PEER TEXT";
    QTest::newRow("send without anything") << "send"
                                           << "usage: send PEER TEXT";
    // Trailing blanks do not count as a path, so this is the same as giving none.
    QTest::newRow("file without path") << "file echo   "
                                       << "usage: file PEER PATH";
    QTest::newRow("login without identifier") << "login"
                                              << "usage: login ID [SIGNATURE]";
    // A signature is a single word. Unlike the text of a send, it does not take the rest of the
    // line, so "more" is one word too many.
    QTest::newRow("login with three words") << "login alice sig more"
                                            << "usage: login ID [SIGNATURE]";
    QTest::newRow("group with two words") << "create my team"
                                          << "usage: create GROUP";
    QTest::newRow("members without group") << "members"
                                           << "usage: members GROUP";
    QTest::newRow("exit with arguments") << "exit now"
                                         << "usage: exit";
}

void TestChatCommands::rejectsWhatItCannotRun()
{
    QFETCH(QString, line);
    QFETCH(QString, error);

    // A refused line carries a message and no command, so a caller can tell it from a blank one by
    // the error alone.
    const ParsedLine parsed = parseCommand(line);
    QVERIFY(!parsed.command.has_value());
    QCOMPARE(parsed.error, error);
}

void TestChatCommands::blankLinesAreIgnored()
{
    // A null string, spaces and a tab all give neither command nor error. QCOMPARE treats null and
    // empty strings as equal, so either passes as no error.
    for (const QString &line : {QString(), QStringLiteral("   "), QStringLiteral("\t")}) {
        const ParsedLine parsed = parseCommand(line);
        QVERIFY(!parsed.command.has_value());
        QCOMPARE(parsed.error, QString());
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestChatCommands)
#include "tst_chat_commands.moc"
