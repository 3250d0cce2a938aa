// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

import QtQuick 2.15
import QtTest 1.15
import Quorvel 1.0

TestCase {
    name: "Client"

    Client {
        id: client
    }

    function test_loads() {
        verify(client !== null)
    }
}
