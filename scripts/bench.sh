#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Installs what is missing, builds the benchmarks in Release and runs them all:
# prints each figure beside its target with "meets" or "misses", and writes
# the raw results as JSON (build/bench/results.json, or the path in
# QUORVEL_BENCH_OUT). Further arguments go to the benchmark program, e.g.
# --benchmark_filter=Outcomes. QUORVEL_QT_MAJOR=6 measures the Qt 6 build
# (in build/bench-qt6).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
qt=${QUORVEL_QT_MAJOR:-5}
dir=build/bench
[ "$qt" = 5 ] || dir=build/bench-qt$qt
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_BUILD_BENCHMARKS=ON \
    -DQUORVEL_QT_MAJOR="$qt"
cmake --build "$dir" -j"$jobs" --target quorvel_bench

out=${QUORVEL_BENCH_OUT:-$dir/results.json}
# A journal file would add a write per SDK call to every figure.
env -u QUORVEL_EMULATOR_JOURNAL "$dir/bench/quorvel_bench" \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json "$@"
echo "Raw results: $out"
