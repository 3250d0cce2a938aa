// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Quorvel 1.0

// One message: who and when, the text or the file, and for a sent one its
// state, with a retry once it failed.
Item {
    id: bubble

    // The row's roles, as the delegate binds them.
    property int index
    property string sender
    property string text
    property var time
    property bool outgoing
    property int messageState
    property int errorCode
    property bool isFile
    property string fileName
    property var fileSize
    property string filePath
    property string fileError
    // The failure's code as the user reads it.
    property string codeText
    property int maximumWidth: width

    signal retryRequested(int row)

    implicitHeight: frame.implicitHeight + 8

    function stateText() {
        if (messageState === MessageModel.Sending)
            return qsTr("Sending…")
        if (messageState === MessageModel.Sent)
            return qsTr("Sent")
        if (messageState === MessageModel.Failed)
            return qsTr("Failed (%1)").arg(codeText)
        if (isFile && errorCode !== 0)
            return qsTr("Download failed (%1)").arg(codeText)
        return ""
    }

    function sizeText(bytes) {
        if (bytes < 1024)
            return qsTr("%1 bytes").arg(bytes)
        if (bytes < 1024 * 1024)
            return qsTr("%1 KiB").arg((bytes / 1024).toFixed(1))
        return qsTr("%1 MiB").arg((bytes / 1024 / 1024).toFixed(1))
    }

    Rectangle {
        id: frame
        objectName: "message:" + bubble.index
        anchors.right: bubble.outgoing ? parent.right : undefined
        anchors.left: bubble.outgoing ? undefined : parent.left
        anchors.top: parent.top
        anchors.topMargin: 4
        width: Math.min(bubble.maximumWidth, column.implicitWidth + 20)
        implicitHeight: column.implicitHeight + 16
        radius: 10
        color: bubble.outgoing ? Theme.outgoing : Theme.incoming

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 8
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 2

            Label {
                Layout.alignment: bubble.outgoing ? Qt.AlignRight : Qt.AlignLeft
                textFormat: Text.PlainText
                color: Theme.secondaryText
                font.pixelSize: 12
                text: bubble.sender + "  ·  " + Qt.formatTime(bubble.time, "hh:mm")
            }
            Label {
                objectName: "messageText"
                Layout.fillWidth: true
                Layout.maximumWidth: bubble.maximumWidth - 20
                visible: !bubble.isFile
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: bubble.text
            }
            Label {
                objectName: "fileName"
                Layout.fillWidth: true
                Layout.maximumWidth: bubble.maximumWidth - 20
                visible: bubble.isFile
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.bold: true
                text: bubble.fileName.length === 0 ? qsTr("A file")
                      : (bubble.fileSize > 0 ? qsTr("File %1 (%2)").arg(bubble.fileName).arg(sizeText(bubble.fileSize))
                                             : qsTr("File %1").arg(bubble.fileName))
            }
            Label {
                objectName: "filePath"
                Layout.fillWidth: true
                Layout.maximumWidth: bubble.maximumWidth - 20
                visible: bubble.isFile && !bubble.outgoing && (bubble.filePath.length > 0 || bubble.fileError.length > 0)
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: 12
                color: bubble.fileError.length > 0 ? Theme.failure : Theme.secondaryText
                text: bubble.fileError.length > 0 ? qsTr("Not saved: %1").arg(bubble.fileError)
                                                  : qsTr("Saved as %1").arg(bubble.filePath)
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: bubble.maximumWidth - 20
                visible: status.text.length > 0
                spacing: 8
                Label {
                    id: status
                    objectName: "messageState"
                    // Wrapped on a narrow window, so that Retry stays in the bubble.
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: bubble.messageState === MessageModel.Failed || bubble.errorCode !== 0 ? Theme.failure
                                                                                                   : Theme.secondaryText
                    text: bubble.stateText()
                }
                Button {
                    objectName: "retry"
                    visible: bubble.messageState === MessageModel.Failed
                    flat: true
                    padding: 2
                    text: qsTr("Retry")
                    onClicked: bubble.retryRequested(bubble.index)
                }
            }
        }
    }
}
