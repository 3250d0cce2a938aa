#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Builds the library, the emulator and the tests with clang's sanitizers and
# runs them: the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# the tests labelled "concurrency" and "load-full" under ThreadSanitizer. Qt
# itself is not instrumented. Any report fails the stage. The build is a Qt 5
# one; QUORVEL_QT_MAJOR=6 makes it a Qt 6 one, in folders of its own. Under
# Qt 6, run the asan stage alone: clang 14's ThreadSanitizer stops in its own
# runtime when Qt 6's QProcess starts a child.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

jobs=$(nproc)
supp="$PWD/scripts/suppressions"
qt=${QUORVEL_QT_MAJOR:-5}
suffix=
[ "$qt" = 5 ] || suffix=-qt$qt

# configure_and_build DIR FLAGS [LABELS]: with LABELS, only the programs of
# the tests that carry them (and what those depend on) are built.
configure_and_build() {
    local dir=$1 flags=$2 labels=${3:-}
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WARNINGS_AS_ERRORS=ON -DQUORVEL_QT_MAJOR="$qt" \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
    local targets=()
    if [ -n "$labels" ]; then
        # A test's program is the target of the test's name, where there is one
        # (tst_exactly_once_full runs tst_exactly_once, which is labelled too).
        mapfile -t targets < <(comm -12 \
            <(ctest --test-dir "$dir" -N -L "$labels" | sed -n 's/^ *Test *#[0-9]*: //p' | sort -u) \
            <(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort -u))
        [ ${#targets[@]} -gt 0 ] || { echo "no test carries the labels $labels" >&2; exit 1; }
    fi
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
    else
        cmake --build "$dir" -j"$jobs"
    fi
}

stage_asan() {
    local start=$SECONDS
    configure_and_build "build/asan$suffix" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_init_order=1:detect_stack_use_after_return=1:check_initialization_order=1" \
    LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest_stage "AddressSanitizer + UndefinedBehaviorSanitizer" --test-dir "build/asan$suffix" --output-on-failure -j"$jobs" \
            -LE cluster
    echo "AddressSanitizer + UndefinedBehaviorSanitizer stage: $((SECONDS - start)) s"
}

stage_tsan() {
    local start=$SECONDS
    local labels='concurrency|load-full'
    configure_and_build "build/tsan$suffix" "-fsanitize=thread -fno-omit-frame-pointer" "$labels"
    TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
        ctest_stage ThreadSanitizer --test-dir "build/tsan$suffix" --output-on-failure -j"$jobs" -L "$labels" -LE cluster
    echo "ThreadSanitizer stage: $((SECONDS - start)) s"
}

case "${1:-all}" in
    asan) stage_asan ;;
    tsan) stage_tsan ;;
    all) stage_asan; stage_tsan ;;
    *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;;
esac
