// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Makes a few SDK calls and a reset(), so that a test can see what the
// emulator says about its journal file on standard error.
#include <tim.h>
#include <tim_emulator.h>

int main()
{
    TIMInit();
    timemu::reset();
    TIMInit();
    TIMUninit();
    return 0;
}
