#!/usr/bin/env bash
# Checks what a configured and built tree installs, and that hosts can use it.
#
#   scripts/check-install.sh BUILD_DIR
#
# - Each component, installed alone into a prefix of its own, holds exactly
#   its own files: no internal header, no test program, and no part of the
#   emulator outside the component "emulator"; the component "demo" is the
#   desktop chat, which starts from the installed prefix.
# - libquorvel carries the soname libquorvel.so.1 and exports the class
#   Quorvel alone; the emulator exports only the functions of tim.h and the
#   timemu control API.
# - examples/consumer builds and runs against the installed prefix, found
#   with find_package(Quorvel) and with pkg-config; examples/emulator-test
#   builds and passes on the installed emulator.
# - A build against a vendor libtim (the installed emulator standing in for
#   it) installs and serves the consumer the same way.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
jobs=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-install: $*" >&2
    exit 1
}

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
bindir=$(cache_value CMAKE_INSTALL_BINDIR)
includedir=$(cache_value CMAKE_INSTALL_INCLUDEDIR)
docdir=$(cache_value CMAKE_INSTALL_DOCDIR)
docdir=${docdir:-$(cache_value CMAKE_INSTALL_DATAROOTDIR)/doc/Quorvel}

library_files=(
    "$includedir/quorvel/quorvel.h"
    "$includedir/quorvel/quorvel_export.h"
    "$libdir/libquorvel.so"
    "$libdir/libquorvel.so.1"
    "$libdir/libquorvel.so.1.0.0"
    "$libdir/cmake/Quorvel/QuorvelConfig.cmake"
    "$libdir/cmake/Quorvel/QuorvelConfigVersion.cmake"
    "$libdir/cmake/Quorvel/QuorvelTargets.cmake"
    "$libdir/cmake/Quorvel/QuorvelTargets-*.cmake"
    "$libdir/pkgconfig/quorvel.pc"
)
emulator_files=(
    "$bindir/quorvel-emulator"
    "$includedir/quorvel/emulator/tim.h"
    "$includedir/quorvel/emulator/tim_emulator.h"
    "$libdir/libtim.so"
    "$libdir/cmake/Quorvel/QuorvelEmulatorTargets.cmake"
    "$libdir/cmake/Quorvel/QuorvelEmulatorTargets-*.cmake"
    "$libdir/pkgconfig/quorvel-emulator.pc"
    "$docdir/emulator/README.md"
)
demo_files=(
    "$bindir/quorvel-desktop"
)

# check_manifest PREFIX PATTERN...: the prefix holds exactly one file for
# each pattern (shell glob, relative to the prefix) and nothing else.
check_manifest() {
    local prefix=$1 file pattern matched
    shift
    while IFS= read -r file; do
        matched=no
        for pattern in "$@"; do
            # shellcheck disable=SC2053 # the pattern is a glob on purpose
            if [[ $file == $pattern ]]; then
                matched=yes
                break
            fi
        done
        [ "$matched" = yes ] || fail "$prefix holds $file, which is not part of it"
    done < <(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
    for pattern in "$@"; do
        # shellcheck disable=SC2206 # expand the glob inside the prefix
        local found=("$prefix"/$pattern)
        [ -e "${found[0]}" ] || fail "$prefix lacks $pattern"
        [ ${#found[@]} -eq 1 ] || fail "$prefix holds more than one $pattern"
    done
}

# check_exports LIBRARY ALLOWED_REGEX: every defined dynamic symbol,
# demangled, matches the extended regular expression.
check_exports() {
    local unexpected
    unexpected=$(nm -D --defined-only "$1" | awk '{ print $NF }' | c++filt | grep -Ev "$2" || true)
    [ -z "$unexpected" ] || fail "$(basename "$1") exports more than it should:"$'\n'"$unexpected"
}

echo "== components installed alone"
cmake --install "$build_dir" --prefix "$work/library" --component library >/dev/null
check_manifest "$work/library" "${library_files[@]}"
cmake --install "$build_dir" --prefix "$work/emulator" --component emulator >/dev/null
check_manifest "$work/emulator" "${emulator_files[@]}"
cmake --install "$build_dir" --prefix "$work/demo" --component demo >/dev/null
check_manifest "$work/demo" "${demo_files[@]}"

echo "== soname and exports"
lib="$work/library/$libdir"
[ "$(readlink "$lib/libquorvel.so.1")" = libquorvel.so.1.0.0 ] || fail "libquorvel.so.1 does not point at libquorvel.so.1.0.0"
[ "$(readlink "$lib/libquorvel.so")" = libquorvel.so.1 ] || fail "libquorvel.so does not point at libquorvel.so.1"
readelf -d "$lib/libquorvel.so.1.0.0" | grep -q 'SONAME.*\[libquorvel\.so\.1\]' || fail "libquorvel's soname is not libquorvel.so.1"
check_exports "$lib/libquorvel.so.1.0.0" '^(Quorvel::|(typeinfo|typeinfo name|vtable) for Quorvel$)'
sdk_functions=$(grep -oE '^TIM_API [^(]*[^A-Za-z0-9_]([A-Za-z0-9_]+)\(' "$work/emulator/$includedir/quorvel/emulator/tim.h" |
    sed -E 's/.*[^A-Za-z0-9_]([A-Za-z0-9_]+)\($/\1/' | paste -sd'|')
[ -n "$sdk_functions" ] || fail "no SDK function found in tim.h"
check_exports "$work/emulator/$libdir/libtim.so" "^(timemu::|($sdk_functions)$)"

# consume PREFIX NAME: builds and runs the consumer against PREFIX, found
# with CMake and with pkg-config.
consume() {
    local prefix=$1 name=$2
    local library_path="$prefix/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    echo "== consumer against the $name prefix, with find_package(Quorvel)"
    cmake -S "$source_dir/examples/consumer" -B "$work/$name-consumer" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >/dev/null
    cmake --build "$work/$name-consumer" -j"$jobs" >/dev/null
    LD_LIBRARY_PATH="$library_path" timeout 60 "$work/$name-consumer/quorvel_consumer"

    echo "== consumer against the $name prefix, with pkg-config"
    export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
    [ "$(pkg-config --modversion quorvel)" = 1.0.0 ] || fail "quorvel.pc does not give version 1.0.0"
    # ld resolves libquorvel's own libtim through LD_LIBRARY_PATH.
    # shellcheck disable=SC2046 # pkg-config gives separate words
    LD_LIBRARY_PATH="$library_path" g++ -std=c++17 -fPIC "$source_dir/examples/consumer/main.cpp" \
        $(pkg-config --cflags --libs quorvel) -o "$work/$name-consumer-pc"
    unset PKG_CONFIG_PATH
    LD_LIBRARY_PATH="$library_path" timeout 60 "$work/$name-consumer-pc"
}

cmake --install "$build_dir" --prefix "$work/full" >/dev/null
consume "$work/full" full

echo "== the installed desktop chat starts"
QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$work/full/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    timeout 60 "$work/full/$bindir/quorvel-desktop" --help | grep -- '--downloads' >/dev/null ||
    fail "the installed quorvel-desktop does not start"

echo "== a host's test on the installed emulator"
cmake -S "$source_dir/examples/emulator-test" -B "$work/emulator-test" \
    -DCMAKE_PREFIX_PATH="$work/full" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >/dev/null
cmake --build "$work/emulator-test" -j"$jobs" >/dev/null
LD_LIBRARY_PATH="$work/full/$libdir" QT_LOGGING_RULES="quorvel.debug=false" \
    ctest --no-tests=error --test-dir "$work/emulator-test" --output-on-failure --timeout 60

echo "== build against a vendor libtim (the installed emulator)"
cmake -S "$source_dir" -B "$work/vendor-build" -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_WARNINGS_AS_ERRORS=ON \
    -DQUORVEL_TIM_LIBRARY="$work/full/$libdir/libtim.so" \
    -DQUORVEL_TIM_INCLUDE_DIR="$work/full/$includedir/quorvel/emulator" >/dev/null
cmake --build "$work/vendor-build" -j"$jobs" >/dev/null
cmake --install "$work/vendor-build" --prefix "$work/vendor" >/dev/null
check_manifest "$work/vendor" "${library_files[@]}"
LD_LIBRARY_PATH="$work/full/$libdir" consume "$work/vendor" vendor

echo "check-install: all checks passed"
