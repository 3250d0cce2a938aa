// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A minimal host: what it makes the SDK do is read back from the journal file.
#include <quorvel/quorvel.h>

#include <cstring>

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "uninit") == 0) {
        Quorvel *facade = Quorvel::getInstance();
        facade->initIM();
        facade->uninitIM();
    } else if (std::strcmp(mode, "instance") == 0) {
        Quorvel::getInstance();
    }
    return 0; // "none": the facade is never created
}
