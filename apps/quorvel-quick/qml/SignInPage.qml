// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The sign-in form: a user and a signature; the app id and account type
// come from the command line.
Page {
    id: page

    property alias userId: userField.text
    property alias signature: signatureField.text
    property bool busy: false
    property string error

    signal signInRequested(string userId, string signature)

    function submit() {
        if (userField.text.length > 0 && !busy)
            signInRequested(userField.text, signatureField.text)
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        spacing: 12

        Label {
            text: qsTr("Sign in")
            font.pixelSize: 28
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("Messages, files and groups through the Quorvel library. On the emulator, the peer "
                       + "\"echo\" answers every message and file.")
        }
        TextField {
            id: userField
            objectName: "user"
            Layout.fillWidth: true
            placeholderText: qsTr("User, for example alice")
            onAccepted: signatureField.forceActiveFocus()
        }
        TextField {
            id: signatureField
            objectName: "signature"
            Layout.fillWidth: true
            placeholderText: qsTr("The user's signature")
            echoMode: TextInput.Password
            onAccepted: page.submit()
        }
        Button {
            objectName: "signIn"
            Layout.fillWidth: true
            text: page.busy ? qsTr("Signing in…") : qsTr("Sign in")
            enabled: userField.text.length > 0 && !page.busy
            highlighted: true
            onClicked: page.submit()
        }
        Label {
            objectName: "signInError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: page.error
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.failure
        }
    }
}
