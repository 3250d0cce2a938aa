// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtQuick.Dialogs 1.3

// The file dialog of Qt 5's Qt Quick Dialogs, as AttachDialog.
FileDialog {
    signal chosen(var urls)

    objectName: "attachDialog"
    selectMultiple: true
    folder: shortcuts.home
    onAccepted: chosen(fileUrls)
}
