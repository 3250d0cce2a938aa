// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Fuzz target: arbitrary bytes become what the SDK hands the library (batches
// of messages with any element types and raw contents, member lists, group
// events, download outcomes), run through the library on the emulator. Every
// signal is checked against what the input says it must be; any difference
// aborts, as does any sanitizer report.
//
// The input is read from the front, one operation after another:
//   0 batch:  count, then per message: flags (peer present, group), peer,
//             element count, then per element: type, content present,
//             content (a file's bytes too); then, with file elements, whether
//             and how the first download is refused, and an outcome per
//             started download
//   1 member list: group, outcome, members (present, identifier)
//   2 group event: members joined, quit or updated, or the group added,
//             deleted or updated; group present, group; members
// A text is a length (small, or one around a buffer's capacity), a count of
// bytes taken from the input, then one fill byte repeated up to the length.
#include "group_observers.h"
#include "sdk_text.h"
#include <quorvel/quorvel.h>

#include <tim_emulator.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kContentCapacity = 8000;
constexpr std::size_t kIdentifierCapacity = 100;

class Input
{
public:
    Input(const uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    { }

    bool empty() const { return m_offset >= m_size; }

    uint8_t byte() { return empty() ? 0 : m_data[m_offset++]; }

    int32_t int32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return static_cast<int32_t>(value);
    }

    std::string text()
    {
        static constexpr std::size_t kAroundCapacities[] = {0, 1, 99, 100, 101, 255, 7999, 8000, 8001, 16384};
        const uint8_t selector = byte();
        const std::size_t length
            = selector < 192 ? selector % 24 : kAroundCapacities[selector % std::size(kAroundCapacities)];
        const std::size_t literal = std::min<std::size_t>(byte(), length);
        std::string out;
        out.reserve(length);
        for (std::size_t i = 0; i < literal && !empty(); ++i)
            out += static_cast<char>(byte());
        out.append(length - out.size(), static_cast<char>(byte()));
        return out;
    }

    std::optional<std::string> optionalText()
    {
        if (byte() % 5 == 0)
            return std::nullopt;
        return text();
    }

private:
    const uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

// A byte string as the library must see it through a buffer of the given
// capacity: up to its first NUL, at most the capacity, decoded as UTF-8; a
// read that is refused gives the empty string. A text that fills the buffer
// was cut there, and is decoded as the start of a longer one (tst_sdk_text
// holds what that gives).
QString throughBuffer(const std::optional<std::string> &bytes, std::size_t capacity)
{
    if (!bytes)
        return QString();
    const std::size_t length = std::min({bytes->size(), capacity, std::strlen(bytes->c_str())});
    if (length == capacity)
        return quorvel::decodedUpToCut(bytes->data(), static_cast<int>(length));
    return QString::fromUtf8(bytes->data(), static_cast<int>(length));
}

// A NUL-terminated string handed over as a pointer: null is the empty text.
QString throughPointer(const std::optional<std::string> &bytes)
{
    return bytes ? QString::fromUtf8(bytes->c_str()) : QString();
}

QString resultEvent(const QJsonObject &result)
{
    return QStringLiteral("result ")
        + QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
}

QString failedEvent(const char *kind, int32_t code)
{
    return resultEvent(QJsonObject {{QStringLiteral("Success"), false},
        {QStringLiteral("RequstType"), QString::fromLatin1(kind)}, {QStringLiteral("ErrorCode"), code}});
}

QString messageEvent(const QString &peer, const QString &info)
{
    return QStringLiteral("message ") + peer + QChar(0x1f) + info;
}

QString fileEvent(const QString &name, const QByteArray &bytes)
{
    return QStringLiteral("file ") + name + QChar(0x1f) + QString::fromLatin1(bytes.toHex());
}

QString groupEvent(const char *what, const QString &group, const QStringList &ids)
{
    return QString::fromLatin1(what) + QLatin1Char(' ') + group + QChar(0x1f) + ids.join(QChar(0x1e));
}

// What the facade emitted, in order; everything runs on the fuzzing thread.
QStringList g_events;

void expectEvents(const QStringList &expected)
{
    if (g_events == expected)
        return;
    std::fprintf(stderr, "signals differ from the input's\nexpected:\n");
    for (const QString &event : expected)
        std::fprintf(stderr, "  %s\n", qPrintable(event.left(300)));
    std::fprintf(stderr, "emitted:\n");
    for (const QString &event : g_events)
        std::fprintf(stderr, "  %s\n", qPrintable(event.left(300)));
    std::abort();
}

void discardLibraryLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The lines are still built; the target checks signals, not lines.
    if (type == QtDebugMsg && qstrcmp(context.category, "quorvel") == 0)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

struct Download {
    QString name;
    std::string defaultBytes;
};

void deliverBatch(Input &in, QStringList &expected)
{
    std::vector<timemu::Message> batch(in.byte() % 5);
    std::vector<Download> downloads;
    QStringList events;
    int firstFileEvent = -1;
    for (timemu::Message &message : batch) {
        const uint8_t flags = in.byte();
        if (flags & 1)
            message.peer = in.text();
        message.conversationType = flags & 2 ? kCnvGroup : kCnvC2C;
        const QString peer = throughBuffer(message.peer, kIdentifierCapacity);
        for (int e = 0, count = in.byte() % 5; e < count; ++e) {
            static constexpr int32_t kTypes[]
                = {kElemText, kElemCustom, kElemFile, kElemText, kElemCustom, kElemFile, 2};
            const uint8_t selector = in.byte();
            const int32_t type = selector < 7 * 32 ? kTypes[selector % 7] : in.int32();
            timemu::Element element {type, in.optionalText(), std::string()};
            switch (element.type) {
            case kElemText:
            case kElemCustom:
                events << messageEvent(peer, throughBuffer(element.content, kContentCapacity));
                break;
            case kElemFile:
                element.fileBytes = in.text();
                if (firstFileEvent < 0)
                    firstFileEvent = events.size();
                downloads.push_back({throughBuffer(element.content, kIdentifierCapacity), element.fileBytes});
                events << messageEvent(peer, peer);
                break;
            default:
                break;
            }
            message.elements.push_back(std::move(element));
        }
    }
    // A download that the SDK refuses at once is reported as failed with the
    // refusal's status, before its message's sigRecMsg.
    if (firstFileEvent >= 0 && in.byte() % 4 == 0) {
        const auto status = static_cast<int8_t>(in.byte());
        const int32_t refusal = status == 0 ? -1 : status;
        timemu::refuseNextCall("GetFileFromFileElem", refusal);
        events.insert(firstFileEvent, failedEvent("ReceiveFile", refusal));
        downloads.erase(downloads.begin());
    }
    expected += events;
    timemu::deliverMessages(batch);

    const std::vector<timemu::PendingRequest> pending = timemu::pendingRequests();
    if (pending.size() != downloads.size()) {
        std::fprintf(stderr, "%zu downloads pending, %zu started\n", pending.size(), downloads.size());
        std::abort();
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        timemu::Outcome outcome;
        switch (in.byte() % 3) {
        case 0:
            expected << fileEvent(downloads[i].name, QByteArray::fromStdString(downloads[i].defaultBytes));
            break;
        case 1:
            outcome.fileBytes = in.text();
            expected << fileEvent(downloads[i].name, QByteArray::fromStdString(*outcome.fileBytes));
            break;
        default: {
            const int32_t code = in.int32();
            outcome = timemu::Outcome::failed(code, in.optionalText());
            expected << failedEvent("ReceiveFile", code);
            break;
        }
        }
        timemu::complete(pending[i].id, outcome);
    }
}

void listMembers(Input &in, QStringList &expected)
{
    const std::string group = in.text();
    Quorvel::getInstance()->queryGroupMemberList(
        QString::fromUtf8(group.data(), static_cast<int>(group.size())));
    timemu::Outcome outcome;
    if (in.byte() % 4 == 0) {
        const int32_t code = in.int32();
        outcome = timemu::Outcome::failed(code, in.optionalText());
        expected << failedEvent("MemberList", code);
    } else {
        QJsonArray ids;
        for (int i = 0, count = in.byte() % 6; i < count; ++i) {
            outcome.members.push_back(in.optionalText());
            ids.append(throughBuffer(outcome.members.back(), kIdentifierCapacity));
        }
        expected << resultEvent(QJsonObject {{QStringLiteral("Success"), true},
            {QStringLiteral("RequstType"), QStringLiteral("MemberList")}, {QStringLiteral("ErrorCode"), 0},
            {QStringLiteral("ids"), ids}});
    }
    if (!timemu::completeNext(outcome)) {
        std::fprintf(stderr, "the member list was not requested\n");
        std::abort();
    }
}

// The group observer is not registered by initIM, so its functions are
// called as the SDK would once setGroupCallBack has registered them.
void groupMembersChanged(Input &in, QStringList &expected)
{
    const uint8_t what = in.byte() % 6;
    const std::optional<std::string> group = in.optionalText();
    std::vector<std::optional<std::string>> members(in.byte() % 5);
    std::vector<const char *> pointers;
    QStringList ids;
    for (std::optional<std::string> &member : members) {
        member = in.optionalText();
        pointers.push_back(member ? member->c_str() : nullptr);
        ids << throughPointer(member);
    }
    const char *groupId = group ? group->c_str() : nullptr;
    const auto count = static_cast<uint32_t>(pointers.size());
    switch (what) {
    case 0:
        quorvel::onMemberJoin(groupId, pointers.data(), count);
        expected << groupEvent("joined", throughPointer(group), ids);
        break;
    case 1:
        quorvel::onMemberQuit(groupId, pointers.data(), count);
        expected << groupEvent("quit", throughPointer(group), ids);
        break;
    case 2:
        quorvel::onMemberUpdate(groupId, pointers.data(), count);
        break;
    // The group functions only write their line.
    case 3:
        quorvel::onGroupAdd(groupId);
        break;
    case 4:
        quorvel::onGroupDelete(groupId);
        break;
    default:
        quorvel::onGroupUpdate(groupId);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The message trace would flood the fuzzer's output.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    qInstallMessageHandler(&discardLibraryLines);
    timemu::setJournalEnabled(false);

    Quorvel *facade = Quorvel::getInstance();
    QObject::connect(facade, &Quorvel::sigRecMsg,
        [](const QString &peer, const QString &info) { g_events << messageEvent(peer, info); });
    QObject::connect(
        facade, &Quorvel::sigRecFile, [](const QString &name, const char *bytes, uint32_t length) {
            g_events << fileEvent(name, QByteArray(bytes, static_cast<int>(length)));
        });
    QObject::connect(
        facade, &Quorvel::sigResult, [](const QJsonObject &result) { g_events << resultEvent(result); });
    QObject::connect(facade, &Quorvel::sigJoinGroup,
        [](const QString &group, const QStringList &ids) { g_events << groupEvent("joined", group, ids); });
    QObject::connect(facade, &Quorvel::sigQuitGroup,
        [](const QString &group, const QStringList &ids) { g_events << groupEvent("quit", group, ids); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    timemu::reset();
    timemu::setRequestMode(timemu::RequestMode::Manual);
    // Half of the inputs have reads that write no NUL after what they copy;
    // taken from the size, so that no byte of an input changes its meaning.
    timemu::setUnterminatedReads(size % 2 == 1);
    Quorvel::getInstance()->initIM();
    g_events.clear();

    Input in(data, size);
    QStringList expected;
    // Bounded, so that an input cannot hold the fuzzer on one run.
    for (int operations = 0; !in.empty() && operations < 64; ++operations) {
        switch (in.byte() % 3) {
        case 0:
            deliverBatch(in, expected);
            break;
        case 1:
            listMembers(in, expected);
            break;
        default:
            groupMembersChanged(in, expected);
            break;
        }
    }
    expectEvents(expected);
    if (!timemu::pendingRequests().empty()) {
        std::fprintf(stderr, "a request is still pending\n");
        std::abort();
    }
    return 0;
}
