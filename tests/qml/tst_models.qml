// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtTest 1.15
import Quorvel 1.0

// The client's models from QML, as a view's delegates read them, and the
// session's properties through a forced sign-out. One session as carol, in
// the order of the cases' names.
TestCase {
    id: testCase
    name: "Models"

    readonly property int bound: 10000

    Client {
        id: client
    }

    // Each row's roles by their names, as a view's delegate reads them.
    Instantiator {
        id: conversations
        model: client.conversations
        delegate: QtObject { readonly property var roles: model }
    }
    Instantiator {
        id: messages
        model: client.conversations.messages("echo")
        delegate: QtObject { readonly property var roles: model }
    }
    Instantiator {
        id: members
        model: client.members
        delegate: QtObject { readonly property var roles: model }
    }

    function row(instantiator, index) {
        return instantiator.objectAt(index).roles
    }

    function finished(request, what) {
        var done = { value: false, succeeded: false }
        request.finished.connect(function () {
            done.value = true
            done.succeeded = request.succeeded
        })
        tryVerify(function () { return done.value }, bound, what + " never finished")
        return done.succeeded
    }

    function conversationRow(id) {
        return client.conversations.indexOf(id)
    }

    function conversation(id) {
        return row(conversations, conversationRow(id))
    }

    function test_1_sign_in() {
        verify(finished(client.signIn("carol", "signature"), "the sign-in"))
        compare(client.conversations.rowCount(), 0)
    }

    function test_2_messages_with_their_state() {
        client.conversations.addPeer("echo")
        client.conversations.current = "echo"
        var echo = client.conversations.messages("echo")
        verify(echo !== null)
        // The Instantiator's model binding reads messages("echo") once more.
        messages.model = echo
        compare(echo.send("hi echo"), 0)
        compare(row(messages, 0).outgoing, true)
        compare(row(messages, 0).state, MessageModel.Sending)
        tryCompare(row(messages, 0), "state", MessageModel.Sent, bound, "the state Sent")
        tryCompare(messages, "count", 2, bound, "echo's reply")
        compare(row(messages, 1).text, "hi echo")
        compare(row(messages, 1).outgoing, false)
        compare(row(messages, 1).state, MessageModel.Received)
        compare(conversation("echo").lastMessage, "hi echo")
        // Read at once: it is the current conversation.
        compare(conversation("echo").unread, 0)
    }

    function test_3_received_file_saved() {
        client.downloadFolder = downloads
        var before = messages.count
        compare(messages.model.sendFile(client.localPath(sentFile)), before)
        tryVerify(function () { return messages.count === before + 2 && row(messages, before + 1).isFile },
                  bound, "the file back from echo")
        compare(row(messages, before).state, MessageModel.Sent)
        var received = row(messages, before + 1)
        compare(received.fileName, "note.txt")
        compare(received.filePath, downloads + "/note.txt")
        compare(received.fileError, "")
        compare(received.fileSize, sentContent.length)
    }

    function test_4_group_and_members() {
        verify(finished(client.joinGroup("lobby"), "the join"))
        verify(conversationRow("lobby") >= 0, "lobby is no conversation")
        compare(conversation("lobby").isGroup, true)
        client.members.groupId = "lobby"
        tryVerify(function () { return members.count >= 2 }, bound, "lobby's members")
        var ids = []
        for (var i = 0; i < members.count; ++i)
            ids.push(row(members, i).userId)
        verify(ids.indexOf("carol") >= 0, ids)
        verify(ids.indexOf("echo") >= 0, ids)

        verify(finished(client.quitGroup("lobby"), "the leave"))
        compare(conversationRow("lobby"), -1)
        // Listed again after the leave, without carol.
        tryCompare(members, "count", ids.length - 1, bound, "the members after the leave")
        for (var j = 0; j < members.count; ++j)
            verify(row(members, j).userId !== "carol")
    }

    function test_5_forced_offline() {
        emulator.signInElsewhere()
        tryVerify(function () { return client.offline }, bound, "the forced sign-out")
        verify(!client.signedIn)
        compare(client.userId, "carol")
        // The facade gives no reason; only a host's hook does.
        compare(client.offlineReason, "")
        verify(conversationRow("echo") >= 0, "the conversations went with the session")

        verify(finished(client.signIn("carol", "signature"), "the sign-in again"))
        verify(!client.offline)
        verify(client.signedIn)
        verify(conversationRow("echo") >= 0, "the conversations went with the new session")
    }
}
