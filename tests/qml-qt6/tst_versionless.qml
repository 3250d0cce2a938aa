// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick
import QtTest
import Quorvel

// Qt 6 imports the module without a version, as its own modules.
TestCase {
    name: "Versionless"

    Client {
        id: client
        active: false
    }

    function test_import() {
        verify(client.conversations !== null)
        compare(Request.NotLoggedIn, 70003)
    }
}
