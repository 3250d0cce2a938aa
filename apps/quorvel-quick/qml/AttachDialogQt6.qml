// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick
import QtQuick.Dialogs

// The file dialog of Qt 6's Qt Quick Dialogs, as AttachDialog.
FileDialog {
    signal chosen(var urls)

    objectName: "attachDialog"
    fileMode: FileDialog.OpenFiles
    onAccepted: chosen(selectedFiles)
}
