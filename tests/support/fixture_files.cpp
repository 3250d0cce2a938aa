// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "fixture_files.h"

#include <QFile>
#include <QProcess>

// Gives tests their example files, a table of bad fixtures with the exact error each must give,
// and a second opinion from the JSON Schema. Paths are built from QUORVEL_SOURCE_DIR, set at
// compile time, so the working directory of the test does not matter. schemaProblem() runs a
// Python script as a child process and turns its exit code and error output into one string.
QString exampleFile(const QString &relative)
{
    return QStringLiteral(QUORVEL_SOURCE_DIR "/examples/") + relative;
}

QByteArray exampleContent(const QString &relative)
{
    QFile file(exampleFile(relative));
    // An unreadable file and an empty one both give an empty array, so a caller that must tell
    // them apart has to check the file itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Opening with WriteOnly truncates a file that exists already. The size comparison turns a
    // short write, or the -1 of a failed one, into false.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The expected errors are exact text, so rewording a message of the parser means changing it here
// too. Indexes in the paths count from 0: "groups[1].members[1]" is the second member of the
// second group, the 7 after "carol". The first entry's text is 12 bytes long, so "at byte 12"
// points at its end, where the array breaks off. In the base64 entry a single character cannot
// make up a byte.
QList<BadFixture> badFixtures()
{
    return {
        {"not JSON", R"({"groups": [)", "fixture: not JSON (at byte 12)"},
        {"not an object", R"(["lobby"])", "fixture: not an object"},
        {"a field of no fixture", R"({"groups": [], "users": []})",
            "fixture.users: not a field of this object"},
        {"a member that is no string",
            R"({"groups": [{"group": "team", "members": ["bob"]}, {"group": "crew", "members": ["carol", 7]}]})",
            "groups[1].members[1]: not a string"},
        {"a group without members", R"({"groups": [{"group": "team", "members": []}, {"group": "crew"}]})",
            "groups[1].members: missing"},
        {"an empty identifier", R"({"groups": [{"group": "team", "members": ["bob", ""]}]})",
            "groups[0].members[1]: empty"},
        {"a member twice", R"({"groups": [{"group": "team", "members": ["bob", "bob"]}]})",
            "groups[0].members[1]: a member twice"},
        {"a group twice",
            R"({"groups": [{"group": "team", "members": ["bob"]}, {"group": "team", "members": []}]})",
            "groups[1].group: named twice"},
        {"a user without messages", R"({"waiting": [{"user": "carol", "messages": []}]})",
            "waiting[0].messages: a user listed here needs a message"},
        {"a conversation of no kind",
            R"({"waiting": [{"user": "carol", "messages": [{"peer": "bob", "conversation": "c2c", "elements":
                [{"type": "text", "content": "hi"}]}, {"peer": "bob", "conversation": "dm", "elements": []}]}]})",
            "waiting[0].messages[1].conversation: not \"c2c\" or \"group\""},
        {"an element type of no kind",
            R"({"waiting": [{"user": "carol", "messages": [{"peer": "bob", "conversation": "c2c", "elements":
                [{"type": "text", "content": "hi"}, {"type": "picture"}]}]}]})",
            "waiting[0].messages[0].elements[1].type: not \"text\", \"custom\", \"file\" or a number"},
        {"a file that files lacks",
            R"({"files": [{"file": "notes", "content": "x"}], "waiting": [{"user": "carol", "messages": [{"peer":
                "bob", "conversation": "c2c", "elements": [{"type": "file", "content": "a.txt", "file": "other"}]}]}]})",
            "waiting[0].messages[0].elements[0].file: not a file of \"files\""},
        {"bytes that are no base64", R"({"files": [{"file": "a", "content": "x"}, {"file": "b", "content":
            {"base64": "a"}}]})",
            "files[1].content.base64: not base64"},
        {"a setting of no operation",
            R"({"settings": [{"setting": "delay", "value": "5"}, {"setting": "latency:SendMessage", "value": "5"}]})",
            "settings[1]: \"setting\" names no request operation"},
        {"a fault share out of range", R"({"settings": [{"setting": "fault:SendMsg", "value": "1.5:6014"}]})",
            "settings[0]: \"value\" is not SHARE:CODE[:DESCRIPTION] with a share above 0 up to 1"},
    };
}

QString schemaProblem(const QByteArray &fixture)
{
    QProcess validator;
    validator.start(QStringLiteral("python3"),
        {QStringLiteral(QUORVEL_SOURCE_DIR "/tests/support/validate_fixture.py"),
            QStringLiteral(QUORVEL_SOURCE_DIR "/emulator/fixture.schema.json")});
    // Checked on its own so that a machine without python3 gets a message that says so, not one
    // that looks like a schema error.
    if (!validator.waitForStarted(10000))
        return QStringLiteral("python3 never started: ") + validator.errorString();
    validator.write(fixture);
    // Ends the validator's standard input. Without it, a script that reads to the end of its input
    // would wait until the timeout below.
    validator.closeWriteChannel();
    if (!validator.waitForFinished(30000))
        return QStringLiteral("the schema's validator never finished");
    // The exit code means something only after a normal exit, so a crash is tested first. Either
    // way the validator's error output becomes the answer.
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0)
        return QString::fromUtf8(validator.readAllStandardError()).trimmed();
    return {};
}
