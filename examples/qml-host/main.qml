// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A QML host: signs in, says hello to the peer "echo", and ends with its reply.
import QtQml 2.15
import Quorvel 1.0

Client {
    Component.onCompleted: {
        var request = signIn("alice", "alice's signature")
        request.finished.connect(function () {
            if (!request.succeeded) {
                console.log("not signed in: " + request.description)
                Qt.exit(1)
            }
            sendText("echo", "hello from QML")
        })
    }
    onMessageReceived: function (peer, text) {
        console.log(peer + " says: " + text)
        Qt.exit(0)
    }
}
