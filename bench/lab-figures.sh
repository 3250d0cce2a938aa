#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# The shared service's figures across the hosts lab, as root: builds the
# Qt 5 tree in Release with its tests (the lab and the fault peer are
# theirs) and runs bench/lab_figures.cpp, which prints its tables.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

dir=build/lab-figures
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCHMARKS=ON -DQUORVEL_QT_MAJOR=5
cmake --build "$dir" -j"$(nproc)" --target quorvel_lab_figures
QT_LOGGING_RULES="quorvel.debug=false" "$dir/bench/quorvel_lab_figures"
