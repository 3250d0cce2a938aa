// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Runs the fuzz target over saved inputs (files, or folders of them), for a
// build without libFuzzer: the seed corpus becomes a regression test.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
    // Runs once before the first input, as under libFuzzer, and connects the signals that each
    // input is checked against.
    LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo path(QString::fromLocal8Bit(argv[i]));
        QStringList files;
        if (path.isDir()) {
            // Takes only the files directly in the folder, sorted by name, so that repeated runs
            // go in the same order.
            for (const QString &name : QDir(path.filePath()).entryList(QDir::Files, QDir::Name))
                files << QDir(path.filePath()).filePath(name);
        } else {
            files << path.filePath();
        }
        for (const QString &name : files) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
                return 1;
            }
            const QByteArray data = file.readAll();
            // A difference aborts the process in here, so the inputs after a failing one are not
            // run.
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
            ++inputs;
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", inputs);
    // Replaying nothing counts as a failure, so that an empty folder does not pass as a success.
    return inputs > 0 ? 0 : 1;
}
