// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Outside text on the chat's terminal: control characters become escapes,
// everything else stays as it came.
#include "visible_text.h"

#include <QtTest>

// Feeds visibleText() a table of texts and compares each result with the text expected in its row.
// Qt Test runs the _data() function first, then the test function once for each row, which fetches
// both columns by name. A new case needs only a new row.
class TestVisibleText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapesControlCharacters_data();
    void escapesControlCharacters();
};

void TestVisibleText::escapesControlCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("visible");

    QTest::newRow("plain") << "hello there"
                           << "hello there";
    QTest::newRow("colour sequence") << "\x1b[31mred\x1b[0m"
                                     << "\\x1b[31mred\\x1b[0m";
    QTest::newRow("screen clear and title") << "\x1b[2J\x1b]0;owned\x07"
                                            << "\\x1b[2J\\x1b]0;owned\\x07";
    QTest::newRow("tab, newline, carriage return") << "a\tb\nc\rd"
                                                   << "a\\tb\\nc\\rd";
    QTest::newRow("NUL and DEL") << QString::fromUtf8("a\0b\x7f", 4) << "a\\x00b\\x7f";
    // Built from QChar: a lone byte 0x9b in a literal is not valid UTF-8, and \x9b followed by 2
    // would be read as one longer hex escape.
    QTest::newRow("C1 controls") << QString(QChar(0x9b)) + "2J" + QChar(0x85) << "\\x9b2J\\x85";
    // Ends in the four plain characters \x1b, not in ESC. They pass unchanged, so the output
    // cannot be turned back into the input.
    QTest::newRow("backslashes stay") << "C:\\temp\\x1b"
                                      << "C:\\temp\\x1b";
    QTest::newRow("letters and symbols of any script") << QString::fromUtf8(
        "caf\u00e9 \u4f60\u597d \U0001f600") << QString::fromUtf8("caf\u00e9 \u4f60\u597d \U0001f600");
    QTest::newRow("empty") << ""
                           << "";
}

void TestVisibleText::escapesControlCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, visible);

    QCOMPARE(visibleText(text), visible);
}

QTEST_GUILESS_MAIN(TestVisibleText)
#include "tst_visible_text.moc"
