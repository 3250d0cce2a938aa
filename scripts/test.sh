#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Sets everything up on a fresh Debian 12 machine and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
# The log's last line sums every stage: "total: N passed, M failed".
begin_stage_results

scripts/install-deps.sh

# Every file carries its licence.
check_stage "licences" bash scripts/check-licences.sh
# Every C and C++ file follows .clang-format.
check_stage "formatting" bash scripts/check-format.sh

jobs=$(nproc)

# The normal suite against Qt 5 and Qt 6, each named: a plain configure takes Qt 6.
# build_and_test DIR QT [CTEST_ARGUMENTS...]
build_and_test() {
    local dir=$1 qt=$2
    shift 2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WARNINGS_AS_ERRORS=ON -DQUORVEL_QT_MAJOR="$qt"
    cmake --build "$dir" -j"$jobs"
    ctest_stage "Qt $qt test suite" --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}
build_and_test build/test 5
# The fault table (label "faults") runs once, in the Qt 5 suite: its faults
# are the emulator's, the same under either Qt. So do the Redis Cluster tests
# (label "cluster"), the hosts lab's partition table among them.
build_and_test build/test-qt6 6 -LE 'faults|cluster'

# Each tree alone, then both side by side in one prefix.
check_stage "install check" scripts/check-install.sh build/test build/test-qt6

# The Debian packages, built without the test suite, and hosts on them.
check_stage "Debian packages" bash scripts/check-packages.sh

# The API reference of the public headers and the guides, which fails on an
# undocumented member, and its help file's keywords and pages.
check_stage "API reference" bash scripts/docs.sh

# The guides' screenshots, rendered again by each build and checked as
# pictures of the window.
for dir in build/test build/test-qt6; do
    check_stage "screenshots ($dir)" bash scripts/screenshots.sh "$dir" "$dir/screenshots"
done

# The benchmarks are built so that they never rot, but not run here (scripts/bench.sh runs them).
for dir in build/test build/test-qt6; do
    cmake -S . -B "$dir" -DQUORVEL_BUILD_BENCHMARKS=ON
    cmake --build "$dir" -j"$jobs" --target quorvel_bench
done

# Reliability stages, each a script of its own that reports its time.
bash scripts/sanitizers.sh
# memcheck runs on the Qt 5 suite's own build (the same configuration), so
# that it costs no build of its own.
bash scripts/memcheck.sh build/test
bash scripts/fuzz.sh 60
