// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

pragma Singleton
import QtQuick 2.15

// The few colours of the chat, beside those of the style.
QtObject {
    readonly property color failure: "#b3261e"
    readonly property color banner: "#fdecc8"
    readonly property color bannerBorder: "#e0b252"
    readonly property color outgoing: "#d4e8f7"
    readonly property color incoming: "#ececec"
    readonly property color secondaryText: "#5f6368"
    readonly property color peerAvatar: "#e07b39"
    readonly property color groupAvatar: "#6a8caf"
    readonly property int narrowWidth: 640
    readonly property int wideWidth: 1000
}
