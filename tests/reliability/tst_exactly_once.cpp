// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Under load, nothing is lost and nothing doubled: 8 host threads start
// requests of every kind while 4 emulator threads complete them in random
// order with random outcomes, and 4 more deliver batches of messages. Every
// request ends in one sigResult of its own kind and code, every message is
// numbered once, every element arrives once with its own content and peer.
//
// QUORVEL_LOAD_SCALE=full runs the full size; the default is a smaller one.
#include "emulator_fixture.h"
#include "file_download.h"
#include "scoped_connection.h"
#include "stdout_capture.h"
#include <quorvel/quorvel.h>

#include <tim_emulator.h>

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// Host threads issue random requests through the facade while the test's own thread, through
// Completer, polls the emulator for pending requests and gives each a random outcome to run on an
// emulator thread. What should be reported is written down as string keys at dispatch, or in
// makeBatches for messages. What is reported goes through the signal handlers into Tally objects
// under keys built the same way, so the final checks compare hashes. The main loop first
// dispatches all requests and downloads, then waits for their outcomes. The comparisons come only
// after the host threads are joined and the emulator is idle.
constexpr int kHostThreads = 8;
constexpr int kCompletionThreads = 4; // emulator threads 0 to 3
constexpr int kDeliveryThreads = 4; // emulator threads 4 to 7
// How long the run may go without a single request dispatched, outcome or
// message received: what is lost by then never comes.
constexpr qint64 kStallMs = 30 * 1000;

struct Scale {
    int requestsPerThread;
    int batches;
    // A bound on the whole run, far above what it takes even under a
    // sanitizer, and below the test's own time-out, so that what never came
    // is counted in the failure instead of the run being killed.
    qint64 deadlineMs;
};

// Unset, or set to anything but "full", the variable gives 8 x 1000 = 8000 requests and 1000
// batches within 100 s. The full size is 160000 requests and 20000 batches within 20 minutes.
Scale scale()
{
    if (qEnvironmentVariable("QUORVEL_LOAD_SCALE") == QLatin1String("full"))
        return {20000, 20000, 20 * 60 * 1000};
    return {1000, 1000, 100 * 1000};
}

// The host's operations; a target names its operation by the tag before the
// first '/', so that the completing side knows the kind of every request.
enum class Operation {
    // The values index kOperations, so both lists keep the same order. Count stays last, since it
    // is also the modulus for the random choice of an operation.
    Login,
    Logout,
    TextToPeer,
    TextToGroup,
    CustomToPeer,
    CustomToGroup,
    FileToPeer,
    FileToGroup,
    CreateGroup,
    JoinGroup,
    QuitGroup,
    MemberList,
    Count
};

// The tag is unique to an operation, but the kind is not: text and custom messages to a peer are
// both reported as "C2C", so they share one count.
struct OperationInfo {
    const char *tag;
    const char *kind;
};

// Logout has an empty tag because it takes no target; kindOf() recognises it by the name of the
// SDK call instead.
constexpr OperationInfo kOperations[] = {
    {"L", "Login"},
    {"", "Logout"},
    {"T", "C2C"},
    {"TG", "C2G"},
    {"U", "C2C"},
    {"UG", "C2G"},
    {"F", "C2CFile"},
    {"FG", "C2GFile"},
    {"CG", "CreateGroup"},
    {"JG", "JoinGroup"},
    {"QG", "QuitGroup"},
    {"ML", "MemberList"},
};
// Catches a missing or surplus row, but not two rows in the wrong order.
static_assert(std::size(kOperations) == static_cast<std::size_t>(Operation::Count));

// The target is passed where the SDK request will carry it, so that Completer can read it back
// from the pending request. Logout drops it and therefore arrives with an empty target.
void start(Quorvel *facade, Operation operation, const QString &target, const QString &file)
{
    switch (operation) {
    case Operation::Login:
        facade->login(1400, target, 0, QStringLiteral("signature"));
        break;
    case Operation::Logout:
        facade->logout();
        break;
    case Operation::TextToPeer:
        facade->sendC2CMsg(target, QStringLiteral("text"));
        break;
    case Operation::TextToGroup:
        facade->sendC2GMsg(target, QStringLiteral("text"));
        break;
    case Operation::CustomToPeer:
        facade->sendCustomC2CMsg(target, QStringLiteral("data"));
        break;
    case Operation::CustomToGroup:
        facade->sendCustomC2GMsg(target, QStringLiteral("data"));
        break;
    case Operation::FileToPeer:
        facade->sendC2CFile(target, file);
        break;
    case Operation::FileToGroup:
        facade->sendC2GFile(target, file);
        break;
    case Operation::CreateGroup:
        facade->createGroup(target);
        break;
    case Operation::JoinGroup:
        facade->joinGroup(target);
        break;
    case Operation::QuitGroup:
        facade->quitGroup(target);
        break;
    case Operation::MemberList:
        facade->queryGroupMemberList(target);
        break;
    case Operation::Count:
        break;
    }
}

// The kind that a pending request must be reported with, from its target.
QString kindOf(const timemu::PendingRequest &request)
{
    // These two are told by the SDK call, before the tag is looked at: a log-out has no target,
    // and a download's target is the content of its file element, such as "f12.3.0", which has no
    // tag.
    if (request.operation == "TIMLogout")
        return QStringLiteral("Logout");
    if (request.operation == "GetFileFromFileElem")
        return QStringLiteral("ReceiveFile");
    // The whole first section is compared, so "TG/3/17" gives "TG" and cannot match the shorter
    // tag "T".
    const QString tag = QString::fromStdString(request.target).section(QLatin1Char('/'), 0, 0);
    for (const OperationInfo &info : kOperations) {
        if (*info.tag && tag == QLatin1String(info.tag))
            return QString::fromLatin1(info.kind);
    }
    // Returned as a kind that no host thread counts, so the comparison of kinds fails and shows
    // the odd target.
    return QStringLiteral("unknown target ") + QString::fromStdString(request.target);
}

// Builds for instance "C2C failed 6014" or "MemberList ok 0 ids ML/2/5#0,ML/2/5#1". Expected and
// reported results both pass through here, so a change of format cannot make them disagree.
QString resultKey(const QString &kind, bool success, int code, const QStringList &ids = {})
{
    QString key
        = kind + (success ? QStringLiteral(" ok ") : QStringLiteral(" failed ")) + QString::number(code);
    if (!ids.isEmpty())
        key += QStringLiteral(" ids ") + ids.join(QLatin1Char(','));
    return key;
}

QString resultKey(const QJsonObject &result)
{
    const bool success = result.value(QStringLiteral("Success")).toBool();
    QStringList ids;
    // Presence counts, not content: a member list without members must still carry an empty "ids"
    // array, although its key is then just "MemberList ok 0".
    const bool hasIds = result.contains(QStringLiteral("ids"));
    for (const QJsonValue &id : result.value(QStringLiteral("ids")).toArray())
        ids << id.toString();
    QString key = resultKey(result.value(QStringLiteral("RequstType")).toString(), success,
        result.value(QStringLiteral("ErrorCode")).toInt(), ids);
    // Exactly the three members, and "ids" only in a successful member list.
    const bool memberList = result.value(QStringLiteral("RequstType")) == QLatin1String("MemberList");
    // The suffix makes a key that is never expected, so a wrong set of members shows up as an
    // ordinary difference of counts.
    if (result.size() != (hasIds ? 4 : 3) || hasIds != (success && memberList))
        key += QStringLiteral(" with unexpected members ")
            + QStringList(result.keys()).join(QLatin1Char(','));
    return key;
}

// Counts of keys, filled from any thread.
class Tally
{
public:
    // Runs on whichever thread emits the signal. The count and the total change under one lock, so
    // a reader never sees one without the other.
    void add(const QString &key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counts[key];
        ++m_total;
    }
    // A running total, since the main loop asks for it on each pass and would otherwise have to
    // sum the hash.
    int total() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }
    // Returns a copy made under the lock, which later calls of add() do not change.
    QHash<QString, int> counts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, int> m_counts;
    int m_total = 0;
};

// The keys whose counts differ, for a readable failure.
QString differences(const QHash<QString, int> &expected, const QHash<QString, int> &actual)
{
    QStringList lines;
    // The union of both sides, since a key may be missing from either one. value() then gives 0
    // for it without inserting it.
    QSet<QString> keys;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        keys.insert(it.key());
    for (auto it = actual.begin(); it != actual.end(); ++it)
        keys.insert(it.key());
    for (const QString &key : keys) {
        if (expected.value(key) != actual.value(key)) {
            lines << QStringLiteral("%1: expected %2, got %3")
                         .arg(key)
                         .arg(expected.value(key))
                         .arg(actual.value(key));
            // Ten lines are enough to read. The hash order is arbitrary, so they are not the first
            // ten in time.
            if (lines.size() == 10)
                break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The library's debug lines, discarded while the load runs: they would be
// hundreds of thousands. Counted, so that they are still built and written.
std::atomic<int> g_debugLines {0};
QtMessageHandler g_previousHandler = nullptr;
void countDebugLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only debug lines of the library's own category are swallowed; its warnings, and the messages
    // of Qt and the test, still reach the previous handler.
    if (type == QtDebugMsg && qstrcmp(context.category, "quorvel") == 0)
        ++g_debugLines;
    else
        g_previousHandler(type, context, message);
}

// The input for the emulator together with what its delivery must produce. Once built it is only
// read.
struct Batches {
    std::vector<std::vector<timemu::Message>> batches;
    int messages = 0;
    QHash<QString, int> received; // sigRecMsg: "peer \x1f info"
    QHash<int, int> elementTypes; // type line number -> count
    int fileElements = 0;
};

QString messageKey(const QString &peer, const QString &info)
{
    // The separator 0x1f occurs in none of the peers or contents made here, so two different pairs
    // cannot join into the same key. File names and their bytes are keyed the same way.
    return peer + QChar(0x1f) + info;
}

// Messages of 0 to 4 elements of every type; every content is unique, so a
// content with another message's peer, or twice, shows.
Batches makeBatches(int count, std::mt19937 &random)
{
    Batches out;
    out.batches.reserve(count);
    for (int b = 0; b < count; ++b) {
        // One to four messages, never none, so the run has at least as many messages as batches.
        std::vector<timemu::Message> batch(1 + random() % 4);
        for (std::size_t m = 0; m < batch.size(); ++m) {
            timemu::Message &message = batch[m];
            // Message 3 of batch 12 is "12.3": its peer is "p12.3" and its first element has the
            // id "12.3.0".
            const std::string name = std::to_string(b) + '.' + std::to_string(m);
            message.peer = "p" + name;
            message.conversationType = random() % 2 ? kCnvC2C : kCnvGroup;
            const QString peer = QString::fromStdString(*message.peer);
            const int elements = random() % 5;
            for (int e = 0; e < elements; ++e) {
                timemu::Element element;
                const std::string id = name + '.' + std::to_string(e);
                switch (random() % 4) {
                case 0:
                    element.type = kElemText;
                    // Non-ASCII text shows whether the content is decoded as UTF-8 on its way to
                    // the signal. A hex escape takes in all the hex digits that follow it, so take
                    // care when adding characters here.
                    element.content = "t" + id + " caf\xc3\xa9 \xe4\xb8\xad"; // UTF-8
                    out.received[messageKey(peer, QString::fromUtf8(element.content->c_str()))]++;
                    break;
                case 1:
                    element.type = kElemCustom;
                    element.content = "c" + id;
                    out.received[messageKey(peer, QString::fromStdString(*element.content))]++;
                    break;
                case 2:
                    element.type = kElemFile;
                    element.content = "f" + id;
                    element.fileBytes = "bytes of f" + id;
                    // A file element is announced by sigRecMsg with the peer itself as the info,
                    // so two files in one message give a count of 2 under one key. The bytes come
                    // separately, through sigRecFile.
                    out.received[messageKey(peer, peer)]++;
                    ++out.fileElements;
                    break;
                default:
                    // No signal is expected for this type; it counts only towards the type lines
                    // in the trace.
                    element.type = 2; // traced only
                    element.content = "i" + id;
                    break;
                }
                // Read the type before the element is moved into the message on the next line.
                out.elementTypes[element.type]++;
                message.elements.push_back(std::move(element));
            }
        }
        out.messages += static_cast<int>(batch.size());
        out.batches.push_back(std::move(batch));
    }
    return out;
}

// Completes every request as it comes, in random order, with random outcomes,
// on the four completion threads; records what each must be reported as.
class Completer
{
public:
    // The seed repeats the sequence of random draws, but not the run: which requests are pending
    // in a round depends on the timing of the threads.
    explicit Completer(std::mt19937::result_type seed)
        : m_random(seed)
    { }

    // One round over what is pending now; returns the number dispatched.
    int round()
    {
        std::vector<timemu::PendingRequest> fresh;
        for (timemu::PendingRequest &request : timemu::pendingRequests()) {
            // A request already handed to an emulator thread may still be listed as pending, and
            // must not be completed twice.
            if (!m_dispatched.count(request.id))
                fresh.push_back(std::move(request));
        }
        std::shuffle(fresh.begin(), fresh.end(), m_random);
        // Some wait for a later round, behind requests started after them.
        const std::size_t now = fresh.size() - fresh.size() / 4;
        int dispatched = 0;
        for (std::size_t i = 0; i < now; ++i) {
            dispatch(fresh[i]);
            ++dispatched;
        }
        return dispatched;
    }

    int dispatched() const { return static_cast<int>(m_dispatched.size()); }
    const QHash<QString, int> &results() const { return m_results; }
    const QHash<QString, int> &files() const { return m_files; }
    const QHash<QString, int> &kinds() const { return m_kinds; }
    int duplicateTargets() const { return m_duplicateTargets; }

private:
    void dispatch(const timemu::PendingRequest &request)
    {
        // Ids are never removed, because dispatched() is the size of this set and the main loop
        // compares it with the number of requests to come.
        m_dispatched.insert(request.id);
        const QString kind = kindOf(request);
        m_kinds[kind]++;
        // Targets of requests are unique, so one seen under a second id means that the library
        // passed the same request on twice. Log-outs have no target and are left out.
        if (!request.target.empty() && !m_targets.insert(request.target).second)
            ++m_duplicateTargets;

        timemu::Outcome outcome;
        // About half fail. The outcome is otherwise left as constructed, which stands for success.
        if (m_random() % 2) {
            static constexpr int32_t kCodes[] = {0, 1, -1, 6014, 10010, 70003, INT_MIN, INT_MAX};
            // One time in three the code is any 32-bit value, otherwise one from the list. The
            // list holds 0, so a failure with code 0 must still be told from a success: "failed 0"
            // is not "ok 0".
            const int32_t code
                = m_random() % 3 ? kCodes[m_random() % std::size(kCodes)] : static_cast<int32_t>(m_random());
            std::optional<std::string> description;
            // The text contains "%1", which QString::arg would replace if the text were used as a
            // pattern. It is not part of the expected key.
            if (m_random() % 2)
                description = "failure %1 of " + request.target;
            outcome = timemu::Outcome::failed(code, description);
            // A failed download is counted here too, as "ReceiveFile failed" with its code; only a
            // successful one goes to m_files.
            m_results[resultKey(kind, false, code)]++;
        } else if (kind == QLatin1String("MemberList")) {
            QStringList ids;
            for (unsigned i = 0, n = m_random() % 4; i < n; ++i) {
                const std::string id = request.target + '#' + std::to_string(i);
                outcome.members.push_back(id);
                ids << QString::fromStdString(id);
            }
            m_results[resultKey(kind, true, 0, ids)]++;
        } else if (kind == QLatin1String("ReceiveFile")) {
            // Half of the successful downloads bring bytes of their own. The others leave them
            // unset, and the bytes given with the message's element in makeBatches are expected.
            if (m_random() % 2)
                outcome.fileBytes = "other bytes for " + request.target;
            const std::string bytes = outcome.fileBytes ? *outcome.fileBytes : "bytes of " + request.target;
            m_files[messageKey(QString::fromStdString(request.target), QString::fromStdString(bytes))]++;
        } else {
            m_results[resultKey(kind, true, 0)]++;
        }
        // The outcome may be reported on the other thread before this call returns, so the
        // expectation is recorded first.
        timemu::complete(request.id, outcome, timemu::emulatorThread(m_random() % kCompletionThreads));
    }

    // The members below have no lock: the test's own thread alone calls round() and the accessors.
    std::mt19937 m_random;
    std::unordered_set<uint64_t> m_dispatched;
    std::unordered_set<std::string> m_targets;
    int m_duplicateTargets = 0;
    QHash<QString, int> m_results;
    QHash<QString, int> m_files;
    QHash<QString, int> m_kinds;
};

} // namespace

class TestExactlyOnce : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyRequestAndMessageOnceUnderLoad();

private:
    QTemporaryDir m_dir;
};

void TestExactlyOnce::initTestCase()
{
    QVERIFY(m_dir.isValid());
    timemu::reset();
    // In this mode a request stays pending until timemu::complete() is called for it, which
    // Completer relies on.
    timemu::setRequestMode(timemu::RequestMode::Manual);
    // The journal would keep every call of the run in memory.
    timemu::setJournalEnabled(false);
    Quorvel::getInstance()->initIM();
}

void TestExactlyOnce::cleanupTestCase()
{
    timemu::reset();
    timemu::setJournalEnabled(true);
}

void TestExactlyOnce::everyRequestAndMessageOnceUnderLoad()
{
    const Scale size = scale();
    const auto seed = QRandomGenerator::global()->generate();
    // The seed is new in each run, so it is printed to be at hand after a failure.
    qInfo("%d host threads x %d requests, %d batches, seed %u", kHostThreads, size.requestsPerThread,
        size.batches, seed);
    std::mt19937 random(seed);
    const Batches batches = makeBatches(size.batches, random);
    const int requests = kHostThreads * size.requestsPerThread;

    QFile file(m_dir.filePath(QStringLiteral("sent.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a b\nc");
    file.close();
    const QString filePath = file.fileName();

    Tally results;
    Tally received;
    Tally files;
    Quorvel *facade = Quorvel::getInstance();
    // The count is global to the process, so the end of the test compares with this value rather
    // than with 0.
    const int64_t downloadsBefore = quorvel::liveFileDownloads();
    // The handlers must run directly in the emitting thread: this thread runs no event loop during
    // the load, so queued calls would not arrive in time. The connections are declared after the
    // tallies they write to and are therefore destroyed before them.
    const ScopedConnection resultConnection(connect(
        facade, &Quorvel::sigResult, this, [&](const QJsonObject &obj) { results.add(resultKey(obj)); },
        Qt::DirectConnection));
    const ScopedConnection messageConnection(connect(
        facade, &Quorvel::sigRecMsg, this,
        [&](const QString &peer, const QString &info) { received.add(messageKey(peer, info)); },
        Qt::DirectConnection));
    const ScopedConnection fileConnection(connect(
        facade, &Quorvel::sigRecFile, this,
        [&](const QString &name, const char *bytes, uint32_t length) {
            files.add(messageKey(name, QString::fromUtf8(bytes, static_cast<int>(length))));
        },
        Qt::DirectConnection));

    QHash<QString, int> started;
    QElapsedTimer timer;
    timer.start();
    bool finished = false;
    bool stalled = false;
    bool idle = false;
    int resultsExpected = 0;
    int receivedExpected = 0;
    Completer completer(seed);
    QByteArray trace;
    {
        // Installed before the host threads start. No check that returns early may stand in this
        // block, since destroying a thread that was not joined ends the process.
        g_previousHandler = qInstallMessageHandler(&countDebugLines);
        StdoutCapture stdoutCapture;

        std::vector<std::thread> hosts;
        // Sized up front and never resized while the threads run. Each thread writes only its own
        // element, so no lock is needed.
        std::vector<QHash<QString, int>> startedBy(kHostThreads);
        for (int t = 0; t < kHostThreads; ++t) {
            // t is copied because the loop goes on changing it; the rest is used by reference and
            // outlives the threads, which are joined in this block.
            hosts.emplace_back([&, t] {
                std::mt19937 own(seed + 1 + t);
                for (int i = 0; i < size.requestsPerThread; ++i) {
                    const auto operation = static_cast<Operation>(own() % static_cast<int>(Operation::Count));
                    const OperationInfo &info = kOperations[static_cast<int>(operation)];
                    // For example "TG/3/17" for request 17 of thread 3. Thread and index together
                    // make the target unique.
                    const QString target
                        = QStringLiteral("%1/%2/%3").arg(QLatin1String(info.tag)).arg(t).arg(i);
                    start(facade, operation, target, filePath);
                    startedBy[t][QString::fromLatin1(info.kind)]++;
                }
            });
        }
        // Batch 6 goes to emulator thread 4 + 6 % 4 = 6, apart from the threads 0 to 3 that run
        // the completions.
        for (int b = 0; b < size.batches; ++b)
            timemu::deliverMessages(
                batches.batches[b], timemu::emulatorThread(kCompletionThreads + b % kDeliveryThreads));

        // Each file element received makes the library start a download, which is pending and
        // completed like the hosts' own requests.
        const int toComplete = requests + batches.fileElements;
        resultsExpected = requests + batches.fileElements;
        receivedExpected = [&] {
            int n = 0;
            for (int count : batches.received)
                n += count;
            return n;
        }();
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        // No real sum is negative, so the first pass counts as progress.
        long long lastProgress = -1;
        while (!timer.hasExpired(size.deadlineMs) && !sinceProgress.hasExpired(kStallMs)) {
            // None of the four numbers ever falls, so any arrival changes the sum.
            const long long progress
                = completer.dispatched() + results.total() + files.total() + received.total();
            if (progress != lastProgress) {
                lastProgress = progress;
                sinceProgress.restart();
            }
            // Outcomes are not looked at until all is dispatched. The pause is taken only when a
            // round found nothing to do.
            if (completer.dispatched() < toComplete) {
                if (completer.round() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Not an exact match: a surplus outcome must end the wait too, and is then found by
            // the comparison of counts.
            if (results.total() + files.total() >= resultsExpected && received.total() >= receivedExpected) {
                finished = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Taken before the joins and the wait for idle, whose own duration could otherwise make a
        // missed deadline look like a stall.
        stalled = !finished && sinceProgress.hasExpired(kStallMs);
        for (std::thread &host : hosts)
            host.join();
        // The last signal can come before its task has ended. Waiting lets a late duplicate, trace
        // line or freed download still be counted.
        idle = fixture::waitIdle(std::chrono::milliseconds(kStallMs));
        for (const QHash<QString, int> &counts : startedBy) {
            for (auto it = counts.begin(); it != counts.end(); ++it)
                started[it.key()] += it.value();
        }
        trace = stdoutCapture.finish();
        qInstallMessageHandler(g_previousHandler);
    }
    const qint64 elapsed = timer.elapsed();
    // Checked first, because after an incomplete run the later comparisons would fail as well and
    // say less.
    QVERIFY2(finished,
        qPrintable(
            QStringLiteral("%1: %2 of %3 requests and downloads dispatched, %4 of %5 results and files, "
                           "%6 of %7 messages received")
                .arg(stalled ? QStringLiteral("nothing more came for %1 s").arg(kStallMs / 1000)
                             : QStringLiteral("not all came within %1 s").arg(size.deadlineMs / 1000))
                .arg(completer.dispatched())
                .arg(requests + batches.fileElements)
                .arg(results.total() + files.total())
                .arg(resultsExpected)
                .arg(received.total())
                .arg(receivedExpected)));
    QVERIFY2(idle, "the emulator threads never became idle: one of their tasks never ended");
    qInfo("%d requests, %d downloads, %d messages in %d batches in %lld ms; %d debug lines", requests,
        batches.fileElements, batches.messages, size.batches, elapsed, g_debugLines.load());

    // Each started request reached the SDK once, with its own target.
    QCOMPARE(completer.duplicateTargets(), 0);
    // Downloads are taken out of this copy, since the library starts them and the host threads did
    // not count them. take() gives 0 if there were none.
    QHash<QString, int> seenKinds = completer.kinds();
    QCOMPARE(seenKinds.take(QStringLiteral("ReceiveFile")), batches.fileElements);
    QCOMPARE(seenKinds, started);
    QVERIFY(timemu::pendingRequests().empty());
    // Every download freed once, whichever way it ended.
    QCOMPARE(quorvel::liveFileDownloads(), downloadsBefore);

    // Each ended in one outcome of its own kind and code.
    QVERIFY2(results.counts() == completer.results(),
        qPrintable(differences(completer.results(), results.counts())));
    QVERIFY2(files.counts() == completer.files(), qPrintable(differences(completer.files(), files.counts())));

    // Each text and custom element once, with its own peer; each file once.
    QVERIFY2(
        received.counts() == batches.received, qPrintable(differences(batches.received, received.counts())));

    // Every message numbered once, from 0 on; one type line per element.
    std::vector<int> numbered(batches.messages, 0);
    QHash<int, int> typeLines;
    int badLines = 0;
    for (const QByteArray &line : trace.split('\n')) {
        bool ok = false;
        if (line.startsWith("new message ")) {
            // 12 is the length of "new message ".
            const int number = line.mid(12).toInt(&ok);
            if (ok && number >= 0 && number < batches.messages)
                numbered[number]++;
            else
                ++badLines;
        } else if (line.startsWith("type = <") && line.endsWith('>')) {
            // The prefix has 8 characters and the closing bracket is one more: "type = <2>" has
            // 10, so one character is left, "2".
            typeLines[line.mid(8, line.size() - 9).toInt(&ok)]++;
            badLines += ok ? 0 : 1;
        } else if (!line.isEmpty()) {
            // Any other text is bad, which also catches lines of two threads written into each
            // other. Empty pieces, such as the one after the last newline, are allowed.
            ++badLines;
        }
    }
    QCOMPARE(badLines, 0);
    // If both the smallest and the largest count are 1, all are. The vector is not empty, since a
    // batch has at least one message.
    const auto [fewest, most] = std::minmax_element(numbered.begin(), numbered.end());
    QCOMPARE(*fewest, 1);
    QCOMPARE(*most, 1);
    QCOMPARE(typeLines, batches.elementTypes);
}

QTEST_GUILESS_MAIN(TestExactlyOnce)
#include "tst_exactly_once.moc"
