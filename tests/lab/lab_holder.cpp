// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A run of the lab that the harness's test kills mid-way: it builds two
// hosts, says "ready", and waits until its standard input closes.
#include "lab_network.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LabNetwork network;
    QString error;
    if (!network.start(2, LinkShape(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    return 0;
}
