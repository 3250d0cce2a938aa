// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Shown once the service signed the user out, with its reason; the
// conversations stay until the user signs in again or out.
Rectangle {
    id: banner

    property string reason

    signal signInAgain()

    color: Theme.banner
    implicitHeight: row.implicitHeight + 16
    border.color: Theme.bannerBorder

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Label {
            objectName: "offlineReason"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: (banner.reason.length > 0 ? qsTr("The service signed you out: %1.").arg(banner.reason)
                                            : qsTr("The service signed you out."))
                  + " " + qsTr("Nothing is sent or received until you sign in again.")
        }
        Button {
            objectName: "signInAgain"
            text: qsTr("Sign in again")
            onClicked: banner.signInAgain()
        }
    }
}
