// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Reading a text that the SDK writes into a buffer of ours, with an SDK that
// keeps to its contract and with one that does not.
#include "sdk_text.h"

#include <QtTest>

#include <cstring>

using quorvel::readSdkText;

namespace {

// What one read of the SDK does: the bytes it writes (no NUL is added), the
// length it writes back (-1: leaves the length as it was), and its status.
struct ScriptedRead {
    QByteArray writes;
    int length = -1;
    int status = 0;
};

int scriptedRead(const ScriptedRead *read, char *buffer, uint32_t *length)
{
    std::memcpy(buffer, read->writes.constData(), std::size_t(read->writes.size()));
    if (read->length >= 0)
        *length = uint32_t(read->length);
    return read->status;
}

constexpr uint32_t kCapacity = 16;
// The buffer sits in a larger area; what lies beyond the capacity is not the
// buffer's and must never be read as text.
constexpr std::size_t kArea = 2 * kCapacity;

} // namespace

class TestSdkText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsGiveWhatTheSdkWrote_data();
    void readsGiveWhatTheSdkWrote();
};

void TestSdkText::readsGiveWhatTheSdkWrote_data()
{
    QTest::addColumn<QByteArray>("before"); // what the area held before the read
    QTest::addColumn<QByteArray>("writes");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");

    const QByteArray stale(kArea, 'x');
    QTest::newRow("short text with its length") << stale << QByteArray("abc") << 3 << 0 << "abc";
    QTest::newRow("short text, no NUL, length left as it was")
        << stale << QByteArray("abc") << -1 << 0 << "abc";
    QTest::newRow("refused read, nothing written") << stale << QByteArray() << -1 << -1 << "";
    QTest::newRow("full buffer, length past the capacity")
        << stale << QByteArray(kCapacity, 'a') << int(kArea) << 0 << QString(kCapacity, 'a');
    QTest::newRow("length shorter than what was written") << stale << QByteArray("abcdef") << 2 << 0 << "ab";
    QTest::newRow("NUL inside the length") << stale << QByteArray("ab\0cd", 5) << 5 << 0 << "ab";
    // 汉 is three bytes: five of them do not fit into sixteen.
    const QByteArray han("\xe6\xb1\x89");
    QTest::newRow("cut inside a character at the capacity")
        << stale << (han.repeated(5) + han.left(1)) << int(kCapacity) << 0 << QString(5, QChar(0x6c49));
    QTest::newRow("cut after two bytes of a four-byte character")
        << stale << (QByteArray(14, 'a') + QByteArray("\xf0\x9f")) << int(kCapacity) << 0 << QString(14, 'a');
    QTest::newRow("whole character at the end of a full buffer")
        << stale << (QByteArray(13, 'a') + han) << int(kCapacity) << 0 << QString(13, 'a') + QChar(0x6c49);
    QTest::newRow("a byte that begins no character, at the capacity")
        << stale << (QByteArray(15, 'a') + QByteArray("\xf8")) << int(kCapacity) << 0
        << QString(15, 'a') + QChar(QChar::ReplacementCharacter);
    QTest::newRow("a byte-order mark at the start of a full buffer")
        << stale << (QByteArray("\xef\xbb\xbf") + QByteArray(13, 'a')) << int(kCapacity) << 0
        << QChar(0xfeff) + QString(13, 'a');
    QTest::newRow("half a character before the capacity is not a cut")
        << stale << (QByteArray(3, 'a') + han.left(1)) << 4 << 0
        << QString(3, 'a') + QChar(QChar::ReplacementCharacter);
}

void TestSdkText::readsGiveWhatTheSdkWrote()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, writes);
    QFETCH(int, length);
    QFETCH(int, status);
    QFETCH(QString, expected);

    char area[kArea];
    std::memcpy(area, before.constData(), kArea);
    const ScriptedRead read {writes, length, status};
    QCOMPARE(readSdkText(&scriptedRead, &read, area, kCapacity), expected);
}

QTEST_GUILESS_MAIN(TestSdkText)
#include "tst_sdk_text.moc"
