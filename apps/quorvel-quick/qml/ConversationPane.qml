// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The open conversation: its title, its messages and the field to write in.
// On a narrow window it has a way back to the list, and a group's members
// open from its header when no panel shows them.
Page {
    id: pane

    property string conversationId
    property bool isGroup: false
    property var messages: null
    property bool canSend: false
    property bool showBack: false
    property bool showMembersButton: false
    property var describeCode: function (code) { return String(code) }

    signal backRequested()
    signal membersRequested()
    signal attachRequested()
    signal textSubmitted(string text)
    signal retryRequested(int row)

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: 4
            ToolButton {
                objectName: "back"
                visible: pane.showBack
                text: "‹"
                font.pixelSize: 22
                onClicked: pane.backRequested()
            }
            Label {
                objectName: "conversationTitle"
                Layout.fillWidth: true
                Layout.leftMargin: pane.showBack ? 0 : 12
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 17
                text: pane.conversationId.length === 0
                      ? qsTr("No conversation open")
                      : (pane.isGroup ? qsTr("Group %1").arg(pane.conversationId)
                                      : qsTr("Chat with %1").arg(pane.conversationId))
            }
            ToolButton {
                objectName: "showMembers"
                visible: pane.showMembersButton && pane.isGroup
                text: qsTr("Members")
                onClicked: pane.membersRequested()
            }
            ToolButton {
                objectName: "attach"
                enabled: pane.canSend && pane.conversationId.length > 0
                text: qsTr("Attach…")
                onClicked: pane.attachRequested()
            }
        }
    }

    ListView {
        id: list
        objectName: "messages"
        anchors.fill: parent
        anchors.margins: 8
        clip: true
        spacing: 4
        model: pane.messages
        ScrollBar.vertical: ScrollBar {}
        onCountChanged: positionViewAtEnd()

        delegate: MessageBubble {
            width: ListView.view.width
            maximumWidth: Math.max(160, ListView.view.width * 0.75)
            index: model.index
            sender: model.sender
            text: model.text
            time: model.time
            outgoing: model.outgoing
            messageState: model.state
            errorCode: model.errorCode
            isFile: model.isFile
            fileName: model.fileName
            fileSize: model.fileSize
            filePath: model.filePath
            fileError: model.fileError
            codeText: pane.describeCode(model.errorCode)
            onRetryRequested: function (row) { pane.retryRequested(row) }
        }

        Label {
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.secondaryText
            visible: list.count === 0
            text: pane.conversationId.length === 0
                  ? qsTr("Choose a conversation, or type a peer or a group below the list.")
                  : qsTr("No messages yet.")
        }
    }

    footer: Pane {
        padding: 8
        RowLayout {
            anchors.fill: parent
            spacing: 8
            TextField {
                id: compose
                objectName: "compose"
                Layout.fillWidth: true
                enabled: pane.canSend && pane.conversationId.length > 0
                placeholderText: qsTr("Write a message")
                onAccepted: send.clicked()
            }
            Button {
                id: send
                objectName: "send"
                text: qsTr("Send")
                highlighted: true
                enabled: compose.enabled && compose.text.length > 0
                onClicked: {
                    pane.textSubmitted(compose.text)
                    compose.clear()
                }
            }
        }
    }
}
