// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtTest 1.15
import Quorvel 1.0

// The client and its requests from JavaScript. The cases run in the order
// of their names, one session through them: refused before the sign-in,
// then signed in as alice.
TestCase {
    id: testCase
    name: "Client"

    readonly property int bound: 10000
    property var received: []
    property var files: []

    Client {
        id: client
        onMessageReceived: function (peer, text) { testCase.received.push({ peer: peer, text: text }) }
        onFileReceived: function (fileName, bytes) {
            var view = new Uint8Array(bytes)
            var content = ""
            for (var i = 0; i < view.length; ++i)
                content += String.fromCharCode(view[i])
            testCase.files.push({ name: fileName, content: content })
        }
    }

    // The request's outcome once it finished, copied: the client deletes
    // the request after its finished().
    function outcome(request, what) {
        var result = { done: false }
        request.finished.connect(function () {
            result.done = true
            result.succeeded = request.succeeded
            result.code = request.code
            result.description = request.description
            result.members = []
            for (var i = 0; i < request.members.length; ++i)
                result.members.push(request.members[i])
            result.target = request.target
        })
        tryVerify(function () { return result.done }, bound, what + " never finished")
        return result
    }

    function waitForMessage(peer, text) {
        tryVerify(function () {
            return received.some(function (m) { return m.peer === peer && m.text === text })
        }, bound, "no message \"" + text + "\" from " + peer)
    }

    function test_1_refused_without_a_session_data() {
        return [
            { tag: "text", send: function () { return client.sendText("echo", "hi") } },
            { tag: "group", send: function () { return client.createGroup("qml-team") } },
            { tag: "file", send: function () { return client.sendFile("echo", sentFile) } },
        ]
    }

    function test_1_refused_without_a_session(data) {
        var result = outcome(data.send(), data.tag)
        verify(!result.succeeded)
        compare(result.code, Request.NotLoggedIn)
        compare(result.description, "code 70003: not logged in")
        verify(!client.signedIn)
    }

    function test_2_sign_in_refused() {
        var result = outcome(client.signIn("alice", ""), "the sign-in without signature")
        verify(!result.succeeded)
        compare(result.code, Request.BadCredentials)
        verify(!client.signedIn)
        compare(client.userId, "")
    }

    function test_3_sign_in() {
        var result = outcome(client.signIn("alice", "signature"), "the sign-in")
        verify(result.succeeded, result.description)
        compare(result.code, 0)
        compare(result.target, "alice")
        verify(client.signedIn)
        compare(client.userId, "alice")
    }

    function test_4_echo_replies() {
        var result = outcome(client.sendText("echo", "hello from QML"), "the text to echo")
        verify(result.succeeded, result.description)
        waitForMessage("echo", "hello from QML")
    }

    function test_5_group() {
        verify(outcome(client.createGroup("qml-team"), "the new group").succeeded)
        var members = outcome(client.queryMembers("qml-team"), "the member list")
        verify(members.succeeded, members.description)
        compare(members.members, ["alice"])

        var again = outcome(client.createGroup("qml-team"), "the group created twice")
        verify(!again.succeeded)
        compare(again.code, Request.GroupExists)

        var joined = outcome(client.joinGroup("lobby"), "the join of lobby")
        verify(joined.succeeded, joined.description)
        verify(outcome(client.queryMembers("lobby"), "lobby's members").members.indexOf("alice") >= 0)
        verify(outcome(client.sendGroupText("lobby", "hi lobby"), "the text to lobby").succeeded)
        waitForMessage("lobby", "hi lobby")

        verify(outcome(client.quitGroup("qml-team"), "the leave").succeeded)
        var gone = outcome(client.quitGroup("qml-team"), "the second leave")
        verify(!gone.succeeded)
        compare(gone.code, Request.NotMember)
    }

    function test_6_file_comes_back() {
        var result = outcome(client.sendFile("echo", sentFile), "the file to echo")
        verify(result.succeeded, result.description)
        tryVerify(function () { return files.length > 0 }, bound, "no file back from echo")
        compare(files[0].content, sentContent)
        verify(files[0].name.indexOf("note.txt") >= 0, files[0].name)
    }

    function test_7_refused_file() {
        var result = outcome(client.sendFile("echo", sentFile + ".missing"), "the missing file")
        verify(!result.succeeded)
        compare(result.code, Request.FileUnreadable)
    }

    function test_8_sign_out() {
        verify(outcome(client.signOut(), "the sign-out").succeeded)
        verify(!client.signedIn)
        compare(outcome(client.sendText("echo", "late"), "the text after the sign-out").code, Request.NotLoggedIn)
    }
}
