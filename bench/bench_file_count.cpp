// The file count of a send: sendC2CFile on a 1 GiB file in the page cache,
// against reading the same file with a plain read() loop into a 1 MiB
// buffer, as `cat FILE > /dev/null` does; the same count with each counter
// that the processor runs; and the peak memory the send adds.
#include "bench_support.h"
#include "figures.h"
#include "file_character_count.h"
#include "quorvel.h"
#include "regular_file.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kFileSize = std::size_t(1) << 30;
constexpr std::size_t kReadBufferSize = std::size_t(1) << 20;

// The 1 GiB file, made once in a temporary folder. Its name and the folder
// are removed as soon as it is written, so nothing is left behind by a run
// that is interrupted; it is reached through its descriptor's /proc path and
// its storage goes when the process ends.
class LargeFile
{
public:
    static LargeFile &instance()
    {
        static LargeFile file;
        return file;
    }

    bool ok() const { return m_descriptor >= 0; }
    const std::string &error() const { return m_error; }
    const std::string &path() const { return m_path; }
    // The share of the file's pages in the page cache, from 0 to 1.
    double residentShare() const;

private:
    LargeFile();

    int m_descriptor = -1;
    std::string m_path;
    std::string m_error;
};

LargeFile::LargeFile()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        m_error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
        return;
    }
    const std::string name = folder + "/one-gib";
    const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int openError = errno;
    ::unlink(name.c_str());
    ::rmdir(folder.c_str());
    if (descriptor < 0) {
        m_error = "cannot make the file: " + std::string(std::strerror(openError));
        return;
    }

    // Text-like bytes with white space among them, so that the count has work.
    std::vector<char> block(kReadBufferSize);
    std::mt19937 random(8);
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 \t\n\r";
    for (char &c : block)
        c = kAlphabet[random() % (sizeof kAlphabet - 1)];
    for (std::size_t written = 0; written < kFileSize; written += block.size()) {
        if (::write(descriptor, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            m_error = "cannot write the file: " + std::string(std::strerror(errno));
            ::close(descriptor);
            return;
        }
    }
    m_descriptor = descriptor;
    m_path = "/proc/self/fd/" + std::to_string(descriptor);
}

double LargeFile::residentShare() const
{
    void *map = ::mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, m_descriptor, 0);
    if (map == MAP_FAILED)
        return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages((kFileSize + page - 1) / page);
    std::size_t resident = 0;
    if (::mincore(map, kFileSize, pages.data()) == 0) {
        for (unsigned char p : pages)
            resident += p & 1;
    }
    ::munmap(map, kFileSize);
    return static_cast<double>(resident) / static_cast<double>(pages.size());
}

// Reads the whole file as cat does; the buffer is made once.
std::size_t readAll(const std::string &path)
{
    static const std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    ssize_t got;
    while ((got = ::read(descriptor, buffer.get(), kReadBufferSize)) > 0)
        total += static_cast<std::size_t>(got);
    ::close(descriptor);
    return total;
}

// The file ready in the page cache, or the benchmark skipped with the reason.
const LargeFile *readyFile(benchmark::State &state)
{
    const LargeFile &file = LargeFile::instance();
    if (!file.ok()) {
        state.SkipWithError(file.error().c_str());
        return nullptr;
    }
    readAll(file.path());
    return &file;
}

void BM_FileCountReadLoop(benchmark::State &state)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(file->path()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
    state.counters["page_cache_share"] = file->residentShare();
}
BENCHMARK(BM_FileCountReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sends of the large file on the emulator, whose requests complete when the
// benchmark is over.
class FileSends
{
public:
    explicit FileSends(const LargeFile &file)
        : m_path(QString::fromStdString(file.path()))
    {
        bench::prepareEmulator();
    }
    ~FileSends() { timemu::completeAll(timemu::Outcome::succeeded()); }

    void send() { Quorvel::getInstance()->sendC2CFile(m_peer, m_path); }

private:
    const QString m_peer = QStringLiteral("peer-0001");
    const QString m_path;
};

void BM_FileCountSend(benchmark::State &state)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    FileSends sends(*file);
    for (auto _ : state)
        sends.send();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_FileCountSend)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's read loop with one counter, whether or not it is the one
// that sends use.
void BM_FileCountPath(benchmark::State &state, quorvel::NonSpaceCount count)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    const QByteArray path = QByteArray::fromStdString(file->path());
    for (auto _ : state) {
        const quorvel::RegularFile opened(path);
        benchmark::DoNotOptimize(quorvel::fileCharacterCount(opened, count));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

const int g_pathFigures = [] {
    int order = 12;
    for (const quorvel::NonSpaceCounter &counter : quorvel::runnableNonSpaceCounters()) {
        const std::string name = std::string("BM_FileCountPath/") + counter.name;
        benchmark::RegisterBenchmark(name.c_str(), BM_FileCountPath, counter.count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        bench::addQuantity(order++, std::string("  the count with ") + counter.name + " vs read() loop",
            bench::Unit::Ratio, [name](const bench::Results &r) {
                return bench::ratio(r.seconds(name), r.seconds("BM_FileCountReadLoop"));
            });
    }
    return order;
}();

// A field of /proc/self/status in bytes, or -1.
long long statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024; // given in kB
    }
    return -1;
}

// The resident memory's high-water mark, set back to the current size. Free
// heap memory goes back to the system first, so that what the send takes
// shows however often it ran before.
bool resetPeakMemory()
{
    malloc_trim(0);
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

void BM_FileCountPeakMemory(benchmark::State &state)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    FileSends sends(*file);
    long long added = 0;
    for (auto _ : state) {
        if (!resetPeakMemory()) {
            state.SkipWithError("cannot reset the peak of resident memory (/proc/self/clear_refs)");
            break;
        }
        const long long before = statusBytes("VmRSS");
        sends.send();
        added = std::max(added, statusBytes("VmHWM") - before);
    }
    state.counters["peak_added_bytes"] = static_cast<double>(added);
}
BENCHMARK(BM_FileCountPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

const int g_figures = [] {
    bench::addTimeRatio(10, "File count: sendC2CFile vs read() loop, 1 GiB in the page cache",
        "BM_FileCountSend", "BM_FileCountReadLoop", 1.2);
    bench::addQuantity(11, "  share of the file in the page cache", bench::Unit::Ratio,
        [](const bench::Results &r) { return r.counter("BM_FileCountReadLoop", "page_cache_share"); });
    return bench::addTarget(
        19, "File count: peak memory that sendC2CFile adds, 1 GiB", bench::Unit::MiB,
        [](const bench::Results &r) { return r.counter("BM_FileCountPeakMemory", "peak_added_bytes"); },
        bench::Goal::Below, 8.0 * 1024 * 1024);
}();

} // namespace
