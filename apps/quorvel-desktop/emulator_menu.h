// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The demo's one use of the emulator's control interface: a menu that ends
// the session as a sign-in of the same account elsewhere would.
#pragma once

class QMainWindow;

void addEmulatorMenu(QMainWindow *window);
