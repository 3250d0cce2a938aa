#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Runs the Qt 5 test suite under valgrind's memcheck: any memory error, or any
# block definitely lost, fails the test it happens in. Test programs that
# start child processes have them checked too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

start=$SECONDS
jobs=$(nproc)
dir=${1:-build/memcheck}

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WARNINGS_AS_ERRORS=ON -DQUORVEL_QT_MAJOR=5 >/dev/null
cmake --build "$dir" -j"$jobs"

options=(
    --error-exitcode=99
    --leak-check=full
    --show-leak-kinds=definite
    --errors-for-leak-kinds=definite
    --num-callers=40
    --trace-children=yes
    # Redis and tmux are not ours: the shared service's tests start Redis,
    # the terminal test runs the chat in tmux.
    "--trace-children-skip=*/redis-server,*/redis-cli,*/tmux"
    --suppressions="$PWD/scripts/suppressions/valgrind.supp"
    --gen-suppressions=all
    # No gdb server, so that no run leaves its pipes in the temporary folder.
    --vgdb=no
)
# The full-size load test is left to the ThreadSanitizer stage: under
# valgrind it would take far longer than it proves; a CMake script has none
# of our code.
# Qt's regular expressions otherwise run PCRE2's JIT code, which reads past
# the end of its subject in 16-byte loads that valgrind cannot tell from
# errors (and cannot name: the code has no symbols).
export QT_ENABLE_REGEXP_JIT=0
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
ctest --no-tests=error --test-dir "$dir" --output-on-failure -j"$jobs" -T memcheck -LE 'load-full|processes|cmake-script|cluster' \
    --overwrite MemoryCheckType=Valgrind \
    --overwrite MemoryCheckCommand="$PWD/scripts/valgrind-logs.sh" \
    --overwrite MemoryCheckCommandOptions="${options[*]}" 2>&1 | grep -v DartConfiguration.tcl | tee "$output" || status=$?
# A defect in a child process whose exit status its test ignores still counts.
if [ "$status" -eq 0 ] && grep -q 'Defects: [1-9]' "$output"; then
    echo "valgrind found defects: see the logs named above" >&2
    status=1
fi
record_ctest_stage "valgrind memcheck" "$output" "$status"
[ "$status" -eq 0 ] || exit "$status"
echo "valgrind memcheck stage: $((SECONDS - start)) s"
