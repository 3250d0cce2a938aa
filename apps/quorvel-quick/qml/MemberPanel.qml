// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The members of the open group, with a refresh and the way out of it.
Pane {
    id: panel

    property string groupId
    property alias model: list.model

    signal refreshRequested()
    signal leaveRequested(string groupId)

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            Layout.fillWidth: true
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.bold: true
            text: qsTr("Members of %1").arg(panel.groupId)
        }
        ListView {
            id: list
            objectName: "members"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            delegate: Label {
                width: ListView.view.width
                padding: 4
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: model.userId
            }
        }
        Button {
            objectName: "refreshMembers"
            Layout.fillWidth: true
            text: qsTr("Refresh")
            onClicked: panel.refreshRequested()
        }
        Button {
            objectName: "leaveGroup"
            Layout.fillWidth: true
            text: qsTr("Leave group")
            onClicked: panel.leaveRequested(panel.groupId)
        }
    }
}
