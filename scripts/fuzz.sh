#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Builds the fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it from the seed corpus in the tree
# for a fixed time (60 s unless given). New inputs go to a scratch folder,
# not into the tree; a crashing input is kept in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

start=$SECONDS
seconds=${1:-60}
jobs=$(nproc)
dir=build/fuzz
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WARNINGS_AS_ERRORS=ON -DQUORVEL_QT_MAJOR=5 -DQUORVEL_FUZZING=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" -j"$jobs" --target fuzz_incoming

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$dir/artifacts"
log="$dir/fuzz_incoming.log"
status=0
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$dir/tests/reliability/fuzz/fuzz_incoming" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$scratch" tests/reliability/fuzz/corpus >"$log" 2>&1 || status=$?
# The last status line and the final statistics: executions and coverage.
grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1 || true
grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$log" || true
if [ "$status" -ne 0 ]; then
    record_stage fuzzing 0 1
    tail -60 "$log" >&2
    echo "fuzzing failed (status $status); the input is in $dir/artifacts" >&2
    exit "$status"
fi
record_stage fuzzing 1 0
echo "fuzzing stage: $((SECONDS - start)) s"
