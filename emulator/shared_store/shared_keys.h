// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Where the shared service keeps its state in Redis. Every key starts with the
// namespace; each user's, group's and file's keys share one hash tag, so that
// a script touches one slot only and the layout suits a Redis Cluster.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace timemu {

// An identifier as it goes into a key: '{', '}' and '%' percent-encoded, so
// that the hash tag is exactly the identifier.
std::string keyPart(std::string_view identifier);

class SharedKeys
{
public:
    explicit SharedKeys(std::string nameSpace);

    const std::string &nameSpace() const { return m_nameSpace; }
    // A SCAN pattern for the namespace's keys of users, groups and files, and
    // of no other namespace: its glob characters are escaped, and "NS:{"
    // starts no key of another namespace, which never holds '{'.
    std::string taggedKeyPattern() const;
    // The keys beside those: the settings hash and the events.
    std::vector<std::string> untaggedKeys() const { return {sharedSettings(), events()}; }

    // Hash: "token", "since" (Unix ms), "host", "pid" of the current session.
    std::string session(const std::string &user) const { return userKey(user, "session"); }
    // Stream: the messages for the user, kept until a session acknowledges them.
    std::string inbox(const std::string &user) const { return userKey(user, kInbox); }
    // Stream, capped: the forced-offline notices for the user's sessions.
    std::string notices(const std::string &user) const { return userKey(user, "notices"); }
    // String, for a second at a time: the token of a replaced session whose
    // process still hands over what its observer holds.
    std::string handOver(const std::string &user) const { return userKey(user, "handover"); }

    // Hash: "type"; exists as long as the group does.
    std::string group(const std::string &id) const { return groupKey(id, "group"); }
    // List: the members in the order they joined.
    std::string members(const std::string &id) const { return groupKey(id, "members"); }
    // String: set once the namespace has its starting state; in the tag of
    // the group "lobby", which that state creates.
    std::string seeded() const;

    // Hash: the settings that quorvel-emulator makes for every process:
    // "delay", "latency:OPERATION", "fault:OPERATION". Its key keeps the name
    // that every process and script on the service knows.
    std::string sharedSettings() const { return m_nameSpace + ":control"; }
    // Stream, capped: every process's events, JSON lines in "events" and
    // their count in "lines".
    std::string events() const { return m_nameSpace + ":events"; }

    // Hash: the marks of the requests written in the tag of the user or group,
    // each with its write's result for a minute; it lives as long as the
    // longest-lived key of its tag (see the write scripts).
    std::string userRequests(const std::string &user) const { return userKey(user, kRequests); }
    std::string groupRequests(const std::string &group) const { return groupKey(group, kRequests); }
    // For each receiver, userRequests() and inbox(): the keys of a message's
    // delivery, for many receivers at once, each tag made once for both.
    std::vector<std::vector<std::string>> deliveryKeys(const std::vector<std::string_view> &receivers) const;
    // String, for a day: the last batch of events that a writer appended;
    // in the events stream's slot.
    std::string eventWriter(const std::string &writer) const
    {
        return m_nameSpace + ":{" + events() + "}:writer:" + keyPart(writer);
    }
    // String: the count of the lines that the events stream holds; in its slot.
    std::string eventLines() const { return m_nameSpace + ":{" + events() + "}:lines"; }

    // A stored file lives in its owner's tag, so that one script stores it
    // with what it came with: a message to a user, whose tag kind is 'u', or
    // a group's ('g'). Its id, "KIND:OWNER/UNIQUE", names that tag.
    static std::string fileId(char kind, const std::string &owner, const std::string &unique);
    // Hash: "size", "pieces"; list: the pieces. Both expire.
    std::string file(const std::string &id) const { return fileKey(id, "file:"); }
    std::string filePieces(const std::string &id) const { return fileKey(id, "pieces:"); }

private:
    static constexpr char kInbox[] = "inbox";
    static constexpr char kRequests[] = "requests";

    std::string userKey(const std::string &user, const char *what) const;
    std::string groupKey(const std::string &id, const char *what) const;
    std::string fileKey(const std::string &id, const char *what) const;
    // "NS:{K:ID}:", the start of every key of the tag.
    std::string tagOf(char kind, std::string_view id) const;
    std::string tagged(char kind, const std::string &id, const char *what) const;

    std::string m_nameSpace;
};

} // namespace timemu
