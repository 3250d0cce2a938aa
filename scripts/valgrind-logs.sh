#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Stands in for valgrind under "ctest -T memcheck". ctest names one log file
# per test, but a test that starts child processes would have each child
# overwrite it: every process writes a log of its own here, and they are
# joined into ctest's file afterwards, so that ctest counts every defect.
set -uo pipefail

args=()
log=
for arg in "$@"; do
    case $arg in
        --log-file=*) log=${arg#--log-file=}; args+=("--log-file=$log.%p") ;;
        *) args+=("$arg") ;;
    esac
done
valgrind "${args[@]}"
status=$?
if [ -n "$log" ]; then
    cat "$log".* >"$log" 2>/dev/null
    rm -f "$log".*
fi
exit $status
