// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Quorvel 1.0

// quorvel-quick: the sign-in, then the conversations, the open one and a
// group's members side by side on a wide window, one at a time on a phone.
ApplicationWindow {
    id: window

    // Set by main() before the client is activated.
    property string initialUser
    property string downloadFolder
    property int appId: 0
    property int accountType: 0
    property alias client: client

    readonly property bool narrow: width < Theme.narrowWidth
    readonly property bool wide: width >= Theme.wideWidth
    readonly property string current: client.conversations.current
    readonly property bool currentIsGroup: current.length > 0 && client.conversations.messages(current) !== null
                                           && client.conversations.messages(current).isGroup
    readonly property bool showSession: client.signedIn || client.offline

    // One size on either Qt, whose default fonts differ.
    font.pixelSize: 15
    width: 1280
    height: 800
    minimumWidth: 360
    minimumHeight: 640
    visible: true
    title: client.userId.length > 0 ? qsTr("%1 — Quorvel").arg(client.userId) : qsTr("Quorvel")

    Client {
        id: client
        objectName: "client"
        active: false
        downloadFolder: window.downloadFolder
        members.groupId: window.currentIsGroup ? window.current : ""
        onNotice: function (text) { window.notify(text) }
    }

    function notify(text) {
        notice.text = text
        notice.visible = true
        noticeTimer.restart()
    }

    function signIn(userId, signature) {
        signInPage.busy = true
        signInPage.error = ""
        var request = client.signIn(userId, signature, appId, accountType)
        request.finished.connect(function () {
            signInPage.busy = false
            if (!request.succeeded)
                signInPage.error = qsTr("The service refused the sign-in (%1).").arg(request.description)
        })
    }

    // A request whose failure the user is told about, since no message shows it.
    function report(request, what) {
        request.finished.connect(function () {
            if (!request.succeeded)
                notify(qsTr("Could not %1 (%2)").arg(what).arg(request.description))
        })
    }

    function open(conversationId) {
        client.conversations.current = conversationId
    }

    function chatWith(peerId) {
        client.conversations.addPeer(peerId)
        open(peerId)
    }

    // A group created or joined opens; a refusal is told.
    function enter(request, what) {
        report(request, what)
        request.finished.connect(function () {
            // The conversation model adds the group once the request has
            // finished, after this handler.
            var groupId = request.target
            if (request.succeeded)
                Qt.callLater(open, groupId)
        })
    }

    function sendFiles(urls) {
        var messages = client.conversations.messages(current)
        for (var i = 0; i < urls.length; ++i)
            messages.sendFile(client.localPath(urls[i]))
    }

    header: ToolBar {
        visible: window.showSession
        RowLayout {
            anchors.fill: parent
            Label {
                objectName: "signedInUser"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: client.signedIn ? (window.narrow ? client.userId : qsTr("Signed in as %1").arg(client.userId))
                                      : qsTr("%1, offline").arg(client.userId)
            }
            ToolButton {
                objectName: "signInElsewhere"
                visible: typeof emulator !== "undefined" && client.signedIn
                text: window.narrow ? qsTr("Elsewhere") : qsTr("Sign in elsewhere")
                onClicked: emulator.signInElsewhere()
            }
            ToolButton {
                objectName: "signOut"
                text: qsTr("Sign out")
                onClicked: client.signOut()
            }
        }
    }

    SignInPage {
        id: signInPage
        anchors.fill: parent
        visible: !window.showSession
        userId: window.initialUser
        onSignInRequested: function (userId, signature) { window.signIn(userId, signature) }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: window.showSession
        spacing: 0

        // What belongs to no message, in a bar of its own that covers nothing.
        Rectangle {
            id: notice
            objectName: "notice"
            property alias text: noticeText.text
            Layout.fillWidth: true
            visible: false
            implicitHeight: noticeText.implicitHeight + 12
            color: palette.toolTipBase
            Label {
                id: noticeText
                anchors.fill: parent
                anchors.margins: 6
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: palette.toolTipText
            }
            Timer {
                id: noticeTimer
                interval: 6000
                onTriggered: notice.visible = false
            }
        }

        OfflineBanner {
            objectName: "offlineBanner"
            Layout.fillWidth: true
            visible: client.offline
            reason: client.offlineReason
            onSignInAgain: window.signIn(client.userId, signInPage.signature)
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ConversationList {
                id: conversationList
                Layout.fillHeight: true
                Layout.fillWidth: window.narrow
                Layout.preferredWidth: window.narrow ? window.width : (window.wide ? 320 : 260)
                visible: !window.narrow || window.current.length === 0
                model: client.conversations
                current: window.current
                signedIn: client.signedIn
                onOpenRequested: function (id) { window.open(id) }
                onChatRequested: function (id) { window.chatWith(id) }
                onCreateRequested: function (id) {
                    window.enter(client.createGroup(id), qsTr("create the group %1").arg(id))
                }
                onJoinRequested: function (id) { window.enter(client.joinGroup(id), qsTr("join the group %1").arg(id)) }
            }

            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: palette.mid
                visible: !window.narrow
            }

            ConversationPane {
                id: conversationPane
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !window.narrow || window.current.length > 0
                conversationId: window.current
                isGroup: window.currentIsGroup
                messages: window.current.length > 0 ? client.conversations.messages(window.current) : null
                canSend: client.signedIn
                showBack: window.narrow
                showMembersButton: !window.wide
                describeCode: client.describeCode
                onBackRequested: window.open("")
                onMembersRequested: memberDrawer.open()
                onAttachRequested: attachDialog.open()
                onTextSubmitted: function (text) { conversationPane.messages.send(text) }
                onRetryRequested: function (row) { conversationPane.messages.retry(row) }
            }

            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: palette.mid
                visible: window.wide && window.currentIsGroup
            }

            MemberPanel {
                Layout.fillHeight: true
                Layout.preferredWidth: 240
                visible: window.wide && window.currentIsGroup
                groupId: window.current
                model: client.members
                onRefreshRequested: client.members.refresh()
                onLeaveRequested: function (id) { window.report(client.quitGroup(id), qsTr("leave the group %1").arg(id)) }
            }
        }
    }

    Drawer {
        id: memberDrawer
        edge: Qt.RightEdge
        width: Math.min(window.width * 0.8, 300)
        height: window.height
        MemberPanel {
            anchors.fill: parent
            groupId: window.current
            model: client.members
            onRefreshRequested: client.members.refresh()
            onLeaveRequested: function (id) {
                memberDrawer.close()
                window.report(client.quitGroup(id), qsTr("leave the group %1").arg(id))
            }
        }
    }

    AttachDialog {
        id: attachDialog
        title: qsTr("Send files to %1").arg(window.current)
        onChosen: function (urls) { window.sendFiles(urls) }
    }
}
