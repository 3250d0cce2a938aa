// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The conversations, newest activity as the model orders them, and a field
// to chat with a peer or to create or join a group.
Pane {
    id: pane

    property alias model: list.model
    property string current
    property bool signedIn: false

    signal openRequested(string conversationId)
    signal chatRequested(string peerId)
    signal createRequested(string groupId)
    signal joinRequested(string groupId)

    padding: 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: list
            objectName: "conversations"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                id: row
                objectName: "conversation:" + model.conversationId
                width: ListView.view.width
                highlighted: model.conversationId === pane.current
                onClicked: pane.openRequested(model.conversationId)

                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 20
                        color: model.isGroup ? Theme.groupAvatar : Theme.peerAvatar
                        Label {
                            anchors.centerIn: parent
                            color: "white"
                            font.bold: true
                            text: model.isGroup ? "#" : model.conversationId.charAt(0).toUpperCase()
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            font.bold: true
                            text: model.isGroup ? qsTr("%1 (group)").arg(model.conversationId) : model.conversationId
                        }
                        Label {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            color: row.highlighted ? palette.highlightedText : Theme.secondaryText
                            text: model.lastMessage.length > 0 ? model.lastMessage : qsTr("No messages yet")
                        }
                    }
                    Rectangle {
                        objectName: "unread"
                        visible: model.unread > 0
                        Layout.preferredHeight: 22
                        Layout.preferredWidth: Math.max(22, count.implicitWidth + 10)
                        radius: 11
                        color: Theme.groupAvatar
                        Label {
                            id: count
                            anchors.centerIn: parent
                            color: "white"
                            text: model.unread
                        }
                    }
                }
            }

            Label {
                anchors.centerIn: parent
                width: parent.width - 32
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.secondaryText
                text: qsTr("No conversation yet: type a peer or a group below.")
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: palette.mid
        }

        GridLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            columns: 3
            enabled: pane.signedIn

            TextField {
                id: target
                objectName: "target"
                Layout.fillWidth: true
                Layout.columnSpan: 3
                placeholderText: qsTr("echo, lobby, …")
                onAccepted: chat.clicked()
            }
            Button {
                id: chat
                objectName: "openChat"
                Layout.fillWidth: true
                text: qsTr("Chat")
                enabled: target.text.length > 0
                onClicked: { pane.chatRequested(target.text); target.clear() }
            }
            Button {
                objectName: "createGroup"
                Layout.fillWidth: true
                text: qsTr("Create")
                enabled: target.text.length > 0
                onClicked: { pane.createRequested(target.text); target.clear() }
            }
            Button {
                objectName: "joinGroup"
                Layout.fillWidth: true
                text: qsTr("Join")
                enabled: target.text.length > 0
                onClicked: { pane.joinRequested(target.text); target.clear() }
            }
        }
    }
}
