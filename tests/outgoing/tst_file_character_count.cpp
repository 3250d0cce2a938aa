// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The counters behind a file's character count: every one that this
// processor can run agrees with the portable one across the edges of its
// vectors, of its lane folds and of the blocks that a file is read in; the
// portable one agrees with the classic locale's isspace.
#include "file_character_count.h"
#include "regular_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#if defined(__x86_64__) && defined(__GNUC__)
#    include <cpuid.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

using namespace quorvel;

namespace {

// Checks the counters of bytes that are not white space by running each on the same bytes as the
// portable one, which is itself checked against isspace. The comparison is made on memory, then
// through files, and two more tests look at which counter is chosen and at the vector registers
// after a count. Table rows go by these names rather than by what the processor offers, so a
// counter that cannot run here shows up as skipped. The names have to stay in the order in which
// runnableNonSpaceCounters() lists its counters, since widestCounterIsChosen() compares the two by
// index.
const char *const kCounterNames[] = {"portable", "SSE2", "AVX2", "AVX-512BW"};

// An empty result means that this processor cannot run the counter, or that no counter has that
// name; the tests skip in both cases.
std::optional<NonSpaceCounter> runnableCounter(const QString &name)
{
    for (const NonSpaceCounter &counter : runnableNonSpaceCounters()) {
        if (name == QLatin1String(counter.name))
            return counter;
    }
    return std::nullopt;
}

// The reference for the other tests. It relies on the portable counter being first in the list,
// which widestCounterIsChosen() checks by name.
std::size_t countPortably(const unsigned char *data, std::size_t size)
{
    return runnableNonSpaceCounters().front().count(data, size);
}

std::vector<unsigned char> pattern(const QString &name, std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    // The fixed seed makes the bytes the same on every run, so a size and offset reported by a
    // failure can be tried again.
    QRandomGenerator random(20240611);
    for (std::size_t i = 0; i < size; ++i) {
        if (name == "all white space")
            bytes[i] = " \t\n\v\f\r"[i % 6];
        else if (name == "no white space")
            bytes[i] = static_cast<unsigned char>('!' + i % 94);
        else if (name == "every byte value")
            bytes[i] = static_cast<unsigned char>(i);
        else // bytes next to the white-space ones, and those sharing their low bits
            bytes[i] = "\x08\t\n\v\f\r\x0e \x1f!\x00\xff\x89\xa0\x29\x8d\x19\x30"[random.bounded(18)];
    }
    return bytes;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Whether XGETBV with ECX = 1 reports which state components are in use:
// CPUID leaf 0xD, sub-leaf 1, EAX bit 2, with the system's XSAVE enabled.
bool processorReportsStateInUse()
{
    unsigned int eax, ebx, ecx, edx;
    // Without OSXSAVE the XGETBV instruction itself faults, so this has to be known before
    // stateInUse() is called.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE))
        return false;
    // __cpuid_count does not check that the leaf exists, as __get_cpuid does, so the highest leaf
    // is asked for first.
    if (__get_cpuid_max(0, nullptr) < 0xD)
        return false;
    __cpuid_count(0xD, 1, eax, ebx, ecx, edx);
    return eax & (1u << 2);
}

// Call it only after processorReportsStateInUse() has said yes, as XGETBV faults on an ECX value
// that the processor does not support. The result comes in two halves, EDX above EAX. Without
// volatile the compiler could take two readings for the same value and reuse the first.
uint64_t stateInUse()
{
    uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (uint64_t(high) << 32) | low;
}
#endif

QByteArray where(std::size_t size, std::size_t offset)
{
    return "size " + QByteArray::number(qulonglong(size)) + " offset "
        + QByteArray::number(qulonglong(offset));
}

} // namespace

class TestFileCharacterCount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void portableCounterFollowsTheClassicLocale();
    void countersAgreeWithThePortableOne_data();
    void countersAgreeWithThePortableOne();
    void filesCountTheSameAcrossBlocks_data();
    void filesCountTheSameAcrossBlocks();
    void widestCounterIsChosen();
    void countersLeaveNoUpperVectorState_data();
    void countersLeaveNoUpperVectorState();
};

void TestFileCharacterCount::initTestCase()
{
    QStringList names;
    // Puts on record what this run covered, as the rows of other counters are skipped.
    for (const NonSpaceCounter &counter : runnableNonSpaceCounters())
        names << QLatin1String(counter.name);
    qInfo("counters this processor runs: %s; blocks of %zu bytes", qPrintable(names.join(", ")),
        fileReadBlockSize());
}

void TestFileCharacterCount::portableCounterFollowsTheClassicLocale()
{
    std::vector<unsigned char> bytes(256 * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        // Taking the byte as unsigned char matters: isspace is undefined for negative values other
        // than EOF, which a signed char above 127 would give.
        const auto expected = static_cast<std::size_t>(std::count_if(
            bytes.begin(), bytes.begin() + size, [](unsigned char c) { return !std::isspace(c); }));
        QCOMPARE(countPortably(bytes.data(), size), expected);
    }
}

void TestFileCharacterCount::countersAgreeWithThePortableOne_data()
{
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("content");
    for (const char *counter : kCounterNames) {
        // The portable counter would only be compared with itself.
        if (qstrcmp(counter, "portable") == 0)
            continue;
        // The first two are the extremes, in which every byte or none is counted. The last name is
        // not tested for in pattern(), which treats any name it does not know as this one.
        for (const char *content :
            {"all white space", "no white space", "every byte value", "near white space"})
            QTest::addRow("%s, %s", counter, content) << counter << content;
    }
}

void TestFileCharacterCount::countersAgreeWithThePortableOne()
{
    QFETCH(QString, counter);
    QFETCH(QString, content);
    const std::optional<NonSpaceCounter> tested = runnableCounter(counter);
    if (!tested)
        QSKIP("this processor cannot run this counter");

    // Every size up to a few steps of the widest vectors, at every alignment.
    constexpr std::size_t kSmall = 300;
    // 64 starts in a row meet every position within a 64-byte vector, wherever the buffer itself
    // begins.
    constexpr std::size_t kAlignments = 64;
    // 255 steps fill a byte lane: SSE2 steps by 16 bytes, AVX2 by 128.
    const std::size_t folds[] = {255 * 16, 2 * 255 * 16, 255 * 128, 2 * 255 * 128};
    // Sizes from 5 below to 5 above each fold are tried, for the first 4075 to 4085, so that a
    // fold made one step early or late shows, as does a tail just after it.
    constexpr std::size_t kAround = 5;
    const std::size_t largest = 2 * 255 * 128 + kAround;
    // The extra 64 bytes leave room for the offset: the largest size, 65285, read from offset 63
    // ends at 65348 of 65349 bytes.
    const std::vector<unsigned char> bytes = pattern(content, largest + kAlignments);

    for (std::size_t offset = 0; offset < kAlignments; ++offset) {
        for (std::size_t size = 0; size <= kSmall; ++size) {
            const unsigned char *data = bytes.data() + offset;
            QVERIFY2(tested->count(data, size) == countPortably(data, size), where(size, offset).constData());
        }
    }
    // The long sizes are tried at four offsets only, which keeps the run short: 4 offsets, 4 folds
    // and 11 sizes make 176 comparisons.
    for (const std::size_t offset : {0, 1, 31, 63}) {
        for (const std::size_t fold : folds) {
            for (std::size_t size = fold - kAround; size <= fold + kAround; ++size) {
                const unsigned char *data = bytes.data() + offset;
                QVERIFY2(
                    tested->count(data, size) == countPortably(data, size), where(size, offset).constData());
            }
        }
    }
}

void TestFileCharacterCount::filesCountTheSameAcrossBlocks_data()
{
    QTest::addColumn<QString>("counter");
    // The portable counter has a row here too, since reading by blocks can go wrong with any
    // counter.
    for (const char *counter : kCounterNames)
        QTest::newRow(counter) << counter;
}

void TestFileCharacterCount::filesCountTheSameAcrossBlocks()
{
    QFETCH(QString, counter);
    const std::optional<NonSpaceCounter> tested = runnableCounter(counter);
    if (!tested)
        QSKIP("this processor cannot run this counter");
    const std::size_t block = fileReadBlockSize();
    const std::vector<unsigned char> bytes = pattern("near white space", 2 * block + 3);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // One block not quite full, one exactly full, a single byte left over for a second block, and
    // two full blocks with three bytes in a third.
    for (const std::size_t size : {block - 1, block, block + 1, 2 * block + 3}) {
        const QString path = folder.filePath(QString::number(size));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(reinterpret_cast<const char *>(bytes.data()), qint64(size)), qint64(size));
        // Closing writes out what QFile still buffers; the file is opened anew by its path below
        // and has to be complete by then.
        out.close();
        const RegularFile file(QFile::encodeName(path));
        QVERIFY(file.isOpen());
        // The expected count is taken over the bytes in memory in one go, so a byte dropped or
        // counted twice between blocks makes the two differ.
        QCOMPARE(fileCharacterCount(file, tested->count), uint64_t(countPortably(bytes.data(), size)));
    }
}

void TestFileCharacterCount::widestCounterIsChosen()
{
    const std::vector<NonSpaceCounter> counters = runnableNonSpaceCounters();
    QVERIFY(widestNonSpaceCount() == counters.back().count);
    // Each counter named once, in order from the portable one up.
    for (std::size_t i = 0; i < counters.size(); ++i)
        QCOMPARE(QLatin1String(counters[i].name), QLatin1String(kCounterNames[i]));
}

void TestFileCharacterCount::countersLeaveNoUpperVectorState_data()
{
    QTest::addColumn<QString>("counter");
    // Only these two have a row: SSE2 works on 128-bit registers, which have no upper half to
    // leave in use.
    QTest::newRow("AVX2") << "AVX2";
    QTest::newRow("AVX-512BW") << "AVX-512BW";
}

// A counter that returns with the upper halves of the vector registers in
// use slows down every SSE instruction on its thread afterwards, the host's
// included, until something clears them.
void TestFileCharacterCount::countersLeaveNoUpperVectorState()
{
#if defined(__x86_64__) && defined(__GNUC__)
    QFETCH(QString, counter);
    const std::optional<NonSpaceCounter> tested = runnableCounter(counter);
    if (!tested)
        QSKIP("this processor cannot run this counter");
    if (!processorReportsStateInUse())
        QSKIP("this processor does not report the state in use (XGETBV with ECX = 1)");
    // The upper halves of YMM0-15 and ZMM0-15.
    constexpr uint64_t kUpperHalves = (1u << 2) | (1u << 6);
    const std::vector<unsigned char> bytes = pattern("near white space", 5000 + 7);
    // Nothing at all, a short run, and 5007 bytes, which is 39 steps of 128 bytes and a tail of
    // 15, so that the different ways out of a counter are tried.
    for (const std::size_t size : {std::size_t(0), std::size_t(100), bytes.size()}) {
        const std::size_t count = tested->count(bytes.data(), size);
        // Read straight after the count, before the code that builds the message can change the
        // registers' state.
        const uint64_t inUse = stateInUse();
        // The mask is 0x44, bits 2 and 6. Other bits may be set, as the use of the plain SSE
        // registers is no concern here.
        QVERIFY2((inUse & kUpperHalves) == 0,
            qPrintable(QStringLiteral("after counting %1 bytes (%2 not white space), state in use: 0x%3")
                           .arg(size)
                           .arg(count)
                           .arg(inUse, 0, 16)));
    }
    // A send's count of a small file, read whole into one block.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile out(folder.filePath("small"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
    out.close();
    const RegularFile file(QFile::encodeName(out.fileName()));
    QVERIFY(file.isOpen());
    // Here the whole path is measured, reading the file included, and not the counter alone.
    const uint64_t count = fileCharacterCount(file, tested->count);
    const uint64_t inUse = stateInUse();
    QVERIFY2((inUse & kUpperHalves) == 0,
        qPrintable(
            QStringLiteral("after counting a file of %1 bytes (%2 not white space), state in use: 0x%3")
                .arg(bytes.size())
                .arg(count)
                .arg(inUse, 0, 16)));
#else
    QSKIP("only x86-64 has vector counters");
#endif
}

QTEST_GUILESS_MAIN(TestFileCharacterCount)
#include "tst_file_character_count.moc"
