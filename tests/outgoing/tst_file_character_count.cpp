// The block counters behind a file's character count: the SSE2 one and the
// portable one agree with each other and with the classic locale's isspace.
#include "file_character_count.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cctype>
#include <vector>

using namespace quorvel;

namespace {

std::size_t referenceCount(const unsigned char *data, std::size_t size)
{
    return static_cast<std::size_t>(
        std::count_if(data, data + size, [](unsigned char c) { return !std::isspace(c); }));
}

std::vector<unsigned char> pattern(const QString &name, std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    QRandomGenerator random(20240611);
    for (std::size_t i = 0; i < size; ++i) {
        if (name == "all white space")
            bytes[i] = " \t\n\v\f\r"[i % 6];
        else if (name == "no white space")
            bytes[i] = static_cast<unsigned char>('!' + i % 94);
        else if (name == "every byte value")
            bytes[i] = static_cast<unsigned char>(i);
        else // bytes next to the white-space ones are the likeliest to be misjudged
            bytes[i] = "\x08\t\n\v\f\r\x0e \x1f!\x00\xff\x89\xa0"[random.bounded(14)];
    }
    return bytes;
}

} // namespace

class TestFileCharacterCount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countersAgree_data();
    void countersAgree();
};

void TestFileCharacterCount::countersAgree_data()
{
    QTest::addColumn<QString>("content");
    for (const char *name : {"all white space", "no white space", "every byte value", "near white space"})
        QTest::newRow(name) << name;
}

void TestFileCharacterCount::countersAgree()
{
    QFETCH(QString, content);
    // Enough for the SSE2 counter's 8-bit lanes to be folded several times.
    constexpr std::size_t kLargest = 70000;
    constexpr std::size_t kMaxOffset = 15;
    const std::vector<unsigned char> bytes = pattern(content, kLargest + kMaxOffset);

    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 80; ++size)
        sizes.push_back(size);
    for (std::size_t edge : {255 * 16, 2 * 255 * 16, 65536})
        for (std::size_t size = edge - 17; size <= edge + 17; ++size)
            sizes.push_back(size);
    sizes.push_back(kLargest);

    for (std::size_t offset = 0; offset <= kMaxOffset; ++offset) {
        for (std::size_t size : sizes) {
            const unsigned char *data = bytes.data() + offset;
            const std::size_t expected = referenceCount(data, size);
            const QByteArray where = QByteArray("size ") + QByteArray::number(qulonglong(size)) + " offset "
                + QByteArray::number(qulonglong(offset));
            QVERIFY2(countNonSpacePortable(data, size) == expected, where.constData());
#ifdef __SSE2__
            QVERIFY2(countNonSpaceSse2(data, size) == expected, where.constData());
#endif
        }
    }
}

QTEST_GUILESS_MAIN(TestFileCharacterCount)
#include "tst_file_character_count.moc"
