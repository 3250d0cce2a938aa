# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Counts what each stage of the test command ran, so that the log can end
# with one line that sums them all. Sourced by the stage scripts:
#
#   ctest_stage NAME CTEST_ARGUMENTS...   runs ctest, records its counts
#   check_stage NAME COMMAND...           runs a check, records 1 passed or 1 failed
#   record_ctest_stage NAME LOG STATUS    records the counts of a ctest run's log
#   record_stage NAME PASSED FAILED       records counts made some other way
#
# Each returns the status of what it ran. The counts go to the file that
# QUORVEL_STAGE_RESULTS names, which scripts/test.sh sets for the scripts it
# starts and sums at its end; a stage script run on its own records nothing.

record_stage() {
    local name=$1 passed=$2 failed=$3
    # Worded so that only the sum at the end reads as the outcome.
    echo "$name stage: $passed tests passed, $failed failed"
    if [ -n "${QUORVEL_STAGE_RESULTS:-}" ]; then
        printf '%s\t%s\t%s\n' "$passed" "$failed" "$name" >>"$QUORVEL_STAGE_RESULTS"
    fi
}

record_ctest_stage() {
    local name=$1 log=$2 status=$3 counts passed failed total
    # "100% tests passed, 0 tests failed out of 26"
    counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -1)
    if [ -n "$counts" ]; then
        read -r failed total <<<"$counts"
        passed=$((total - failed))
    else
        # ctest stopped before running anything: no test matched, or it could not start.
        passed=0 failed=1
    fi
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
    record_stage "$name" "$passed" "$failed"
}

ctest_stage() {
    local name=$1 log status=0
    shift
    log=$(mktemp)
    ctest --no-tests=error "$@" 2>&1 | tee "$log" || status=$?
    record_ctest_stage "$name" "$log" "$status"
    rm -f "$log"
    return "$status"
}

check_stage() {
    local name=$1 status=0
    shift
    "$@" || status=$?
    if [ "$status" -eq 0 ]; then
        record_stage "$name" 1 0
    else
        record_stage "$name" 0 1
    fi
    return "$status"
}

# Called once by scripts/test.sh: starts the count, and on exit, whatever
# stopped it, ends the log with the sum, alone on the last line.
begin_stage_results() {
    QUORVEL_STAGE_RESULTS=$(mktemp)
    export QUORVEL_STAGE_RESULTS
    trap 'print_stage_total' EXIT
}

print_stage_total() {
    local status=$? passed failed
    read -r passed failed < <(awk -F'\t' '{ p += $1; f += $2 } END { print p + 0, f + 0 }' "$QUORVEL_STAGE_RESULTS")
    rm -f "$QUORVEL_STAGE_RESULTS"
    # A stage that stopped the command before recording anything is a failure too.
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
    echo
    echo "total: $passed passed, $failed failed"
    exit "$status"
}
