#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
# The log's last line sums every stage: "total: N passed, M failed".
begin_stage_results

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WARNINGS_AS_ERRORS=ON
cmake --build build/test -j"$jobs"
ctest_stage "test suite" --test-dir build/test --output-on-failure -j"$jobs"
check_stage "install check" scripts/check-install.sh build/test
# The README's screenshots, rendered again and checked as pictures of the window.
check_stage "screenshots" bash scripts/screenshots.sh build/test build/test/screenshots

# The benchmarks are built so that they never rot, but not run here (scripts/bench.sh runs them).
cmake -S . -B build/test -DQUORVEL_BUILD_BENCHMARKS=ON
cmake --build build/test -j"$jobs" --target quorvel_bench

# Reliability stages, each a script of its own that reports its time.
bash scripts/sanitizers.sh
bash scripts/memcheck.sh
bash scripts/fuzz.sh 60
