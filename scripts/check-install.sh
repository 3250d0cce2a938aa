#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Checks what configured and built trees install, and that hosts can use it.
#
#   scripts/check-install.sh BUILD_DIR [BUILD_DIR...]
#
# A plain configure takes Qt 6, and Qt 5 where Qt 6 cannot be found. For each
# tree, built against Qt 5 or Qt 6 (QUORVEL_QT_MAJOR):
# - Each component, installed alone into a prefix of its own, holds exactly
#   its own files: no internal header, no test program, and no part of the
#   emulator outside the component "emulator"; the component "demo" is the
#   terminal chat, the desktop chat and the Qt Quick chat (quorvel-chat,
#   quorvel-desktop and quorvel-quick,
#   with -qt6 for Qt 6).
# - The prefixes lie outside the loader's path, and nothing runs with
#   LD_LIBRARY_PATH (but a vendor libtim, below): every installed program
#   starts on its run path, and the terminal chat chats there, on the
#   prefix's libraries.
# - libquorvel (libquorvel-qt6 for Qt 6) carries the soname of its major
#   version and exports the class Quorvel alone; the client library
#   libquorvel-client (libquorvel-qt6-client) carries its soname too and
#   exports its public classes alone; the emulator exports only the
#   functions of tim.h and the timemu control API.
# - examples/consumer builds and runs against the installed prefix, found
#   under every name of its package: find_package(QuorvelQt6), or
#   find_package(QuorvelQt5) and its old name find_package(Quorvel); and
#   pkg-config quorvel-qt6, or quorvel-qt5 and its old name quorvel, with an
#   ordinary -Wl,-rpath (the old CMake name by tests/install/old-name-host,
#   which asks for the component Emulator too). examples/client-host, on the
#   target Quorvel::Client and with pkg-config quorvel-qt6-client (or
#   quorvel-qt5-client), builds and chats with echo there, and so does
#   examples/qml-host through the prefix's QML module Quorvel (under
#   <libdir>/qt5/qml, or qt6/qml), found on QML_IMPORT_PATH.
#   examples/emulator-test builds and passes on the installed emulator. The
#   guides show these files as they are (scripts/check-snippets.py).
# - A build of the library alone, against a vendor libtim (the installed
#   emulator standing in for it), without the demos and the tests but with
#   the QML module, looks for neither Qt Widgets, Qt Test nor libedit, and
#   installs and serves the consumer the same way.
# Given several trees, it also installs them all into one prefix, where
# their emulator components are the same files and every consumer runs.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
jobs=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Installed programs and hosts find their libraries by their run paths alone.
unset LD_LIBRARY_PATH

fail() {
    echo "check-install: $*" >&2
    exit 1
}

# cache_value BUILD_DIR NAME
cache_value() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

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

# use_build BUILD_DIR: the install layout of that tree, in the variables
# below; a tree configured before the Qt switch existed is a Qt 5 one.
use_build() {
    build_dir=$(cd "$1" && pwd)
    qt_major=$(cache_value "$build_dir" QUORVEL_QT_MAJOR)
    qt_major=${qt_major:-5}
    libdir=$(cache_value "$build_dir" CMAKE_INSTALL_LIBDIR)
    qmldir=$(cache_value "$build_dir" QUORVEL_QML_INSTALL_DIR)
    bindir=$(cache_value "$build_dir" CMAKE_INSTALL_BINDIR)
    includedir=$(cache_value "$build_dir" CMAKE_INSTALL_INCLUDEDIR)
    docdir=$(cache_value "$build_dir" CMAKE_INSTALL_DOCDIR)
    docdir=${docdir:-$(cache_value "$build_dir" CMAKE_INSTALL_DATAROOTDIR)/doc/Quorvel}
    package=QuorvelQt$qt_major
    pc=quorvel-qt$qt_major
    # The names that Qt 5 hosts written before the Qt 6 build use.
    old_package=
    old_pc=
    case $qt_major in
        5)
            library=quorvel; headers=$includedir/quorvel; chat=quorvel-chat; desktop=quorvel-desktop
            quick=quorvel-quick
            old_package=Quorvel; old_pc=quorvel
            ;;
        6)
            library=quorvel-qt6; headers=$includedir/quorvel-qt6/quorvel
            chat=quorvel-chat-qt6; desktop=quorvel-desktop-qt6; quick=quorvel-quick-qt6
            ;;
        *) fail "$build_dir is built against Qt $qt_major" ;;
    esac
    client=$library-client
    client_pc=$pc-client
    library_files=(
        "$headers/quorvel.h"
        "$headers/quorvel_export.h"
        "$headers/quorvel_client.h"
        "$headers/quorvel_client_export.h"
        "$headers/quorvel_conversation_model.h"
        "$headers/quorvel_download_folder.h"
        "$headers/quorvel_member_model.h"
        "$headers/quorvel_message_model.h"
        "$headers/quorvel_received_files.h"
        "$headers/quorvel_request.h"
        "$libdir/lib$library.so"
        "$libdir/lib$library.so.1"
        "$libdir/lib$library.so.1.0.0"
        "$libdir/lib$client.so"
        "$libdir/lib$client.so.1"
        "$libdir/lib$client.so.1.0.0"
        "$libdir/cmake/$package/${package}Config.cmake"
        "$libdir/cmake/$package/${package}ConfigVersion.cmake"
        "$libdir/cmake/$package/${package}Targets.cmake"
        "$libdir/cmake/$package/${package}Targets-*.cmake"
        "$libdir/pkgconfig/$pc.pc"
        "$libdir/pkgconfig/$client_pc.pc"
        "$qmldir/Quorvel/qmldir"
        "$qmldir/Quorvel/libquorvel_qml.so"
    )
    # Qt 6's module describes its types for the tools.
    if [ "$qt_major" = 6 ]; then
        library_files+=("$qmldir/Quorvel/quorvel_qml.qmltypes")
    fi
    if [ -n "$old_package" ]; then
        library_files+=(
            "$libdir/cmake/$old_package/${old_package}Config.cmake"
            "$libdir/cmake/$old_package/${old_package}ConfigVersion.cmake"
            "$libdir/pkgconfig/$old_pc.pc"
        )
    fi
    emulator_files=(
        "$bindir/quorvel-emulator"
        "$includedir/quorvel/emulator/tim.h"
        "$includedir/quorvel/emulator/tim_emulator.h"
        "$libdir/libtim.so"
        "$libdir/cmake/QuorvelEmulator/QuorvelEmulatorTargets.cmake"
        "$libdir/cmake/QuorvelEmulator/QuorvelEmulatorTargets-*.cmake"
        "$libdir/pkgconfig/quorvel-emulator.pc"
        "$docdir/emulator/README.md"
        "$docdir/emulator/fixture.schema.json"
    )
    demo_files=(
        "$bindir/$chat"
        "$bindir/$desktop"
        "$bindir/$quick"
    )
}

# start_programs PREFIX: every installed program loads the prefix's
# libraries and starts.
start_programs() {
    local prefix=$1 program loaded prefix_library
    echo "== Qt $qt_major: every installed program starts"
    for program in "$prefix/$bindir"/*; do
        loaded=$(ldd "$program")
        if grep -q "not found" <<<"$loaded"; then
            fail "$(basename "$program") does not find its libraries:"$'\n'"$(grep "not found" <<<"$loaded")"
        fi
        for prefix_library in "lib$library.so.1" "lib$client.so.1" libtim.so; do
            if grep -q "$prefix_library" <<<"$loaded"; then
                grep -q "$prefix_library => $prefix/" <<<"$loaded" ||
                    fail "$(basename "$program") does not load the prefix's $prefix_library"
            fi
        done
        QT_QPA_PLATFORM=offscreen timeout 60 "$program" --help >/dev/null 2>&1 ||
            fail "the installed $(basename "$program") does not start"
    done
}

# run_chat PREFIX: the installed terminal chat talks with echo, from a pipe,
# on the prefix's libraries.
run_chat() {
    local prefix=$1 loaded output
    echo "== Qt $qt_major: the installed $chat"
    loaded=$(ldd "$prefix/$bindir/$chat")
    grep -q "lib$library\.so\.1 => $prefix/" <<<"$loaded" || fail "$chat does not load the prefix's lib$library.so.1"
    grep -q "libtim\.so => $prefix/" <<<"$loaded" || fail "$chat does not load the prefix's libtim.so"
    output=$(printf 'login alice\nsend echo hello\n' |
        QT_LOGGING_RULES="quorvel.debug=false" timeout 60 "$prefix/$bindir/$chat" --downloads "$work/downloads")
    grep -qx "message from echo: hello" <<<"$output" || fail "$chat did not chat: $output"
}

# consume PREFIX NAME: builds and runs the consumer of the current tree's Qt
# against PREFIX, found under each name of the package, with CMake and with
# pkg-config.
consume() {
    local prefix=$1 name=$2 found_as
    consume_with_cmake "$prefix" "$name" "$source_dir/examples/consumer" "find_package($package)"
    if [ -n "$old_package" ]; then
        consume_with_cmake "$prefix" "$name" "$source_dir/tests/install/old-name-host" "find_package($old_package)"
    fi
    for found_as in $pc $old_pc; do
        consume_with_pkg_config "$prefix" "$name" "$found_as"
    done
}

# consume_with_cmake PREFIX NAME HOST_SOURCE_DIR HOW
consume_with_cmake() {
    local prefix=$1 name=$2 host=$3 how=$4 dir loaded
    dir=$work/$name-consumer-$(basename "$host")
    echo "== Qt $qt_major consumer against the $name prefix, with $how"
    cmake -S "$host" -B "$dir" -DQUORVEL_QT_MAJOR="$qt_major" --no-warn-unused-cli \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >/dev/null
    cmake --build "$dir" -j"$jobs" >/dev/null
    loaded=$(ldd "$dir/quorvel_consumer")
    grep -q "lib$library\.so\.1 => $prefix/" <<<"$loaded" ||
        fail "the consumer built against $name does not load its lib$library.so.1"
    [ "$(awk '{ print $1 }' <<<"$loaded" | grep -E '^libQt[0-9]+Core\.so')" = "libQt${qt_major}Core.so.$qt_major" ] ||
        fail "the consumer built against $name does not load Qt $qt_major Core alone"
    timeout 60 "$dir/quorvel_consumer"
}

# consume_with_pkg_config PREFIX NAME PC_NAME
consume_with_pkg_config() {
    local prefix=$1 name=$2 found_as=$3
    echo "== Qt $qt_major consumer against the $name prefix, with pkg-config $found_as"
    export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
    [ "$(pkg-config --modversion "$found_as")" = 1.0.0 ] || fail "$found_as.pc does not give version 1.0.0"
    # The README's line for a prefix outside the loader's path: the
    # program's run path finds libquorvel, whose own finds libtim.
    # shellcheck disable=SC2046 # pkg-config gives separate words
    g++ -std=c++17 -fPIC "$source_dir/examples/consumer/main.cpp" $(pkg-config --cflags --libs "$found_as") \
        -Wl,-rpath,"$(pkg-config --variable=libdir "$pc")" -o "$work/$name-consumer-pc-$found_as"
    unset PKG_CONFIG_PATH
    timeout 60 "$work/$name-consumer-pc-$found_as"
}

# client_host PREFIX NAME: the client library's host example, built against
# PREFIX with find_package and with pkg-config, chats with echo on the
# prefix's libraries.
client_host() {
    local prefix=$1 name=$2 host
    echo "== Qt $qt_major client host against the $name prefix, with Quorvel::Client"
    cmake -S "$source_dir/examples/client-host" -B "$work/$name-client-host" -DQUORVEL_QT_MAJOR="$qt_major" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >/dev/null
    cmake --build "$work/$name-client-host" -j"$jobs" >/dev/null
    echo "== Qt $qt_major client host against the $name prefix, with pkg-config $client_pc"
    export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
    [ "$(pkg-config --modversion "$client_pc")" = 1.0.0 ] || fail "$client_pc.pc does not give version 1.0.0"
    # shellcheck disable=SC2046 # pkg-config gives separate words
    g++ -std=c++17 -fPIC "$source_dir/examples/client-host/main.cpp" $(pkg-config --cflags --libs "$client_pc") \
        -Wl,-rpath,"$(pkg-config --variable=libdir "$client_pc")" -o "$work/$name-client-host-pc"
    unset PKG_CONFIG_PATH
    for host in "$work/$name-client-host/quorvel_client_host" "$work/$name-client-host-pc"; do
        grep -q "lib$client\.so\.1 => $prefix/" <<<"$(ldd "$host")" ||
            fail "$(basename "$host") built against $name does not load its lib$client.so.1"
        grep -qx 'echo answered "hello"; 2 messages' <<<"$(QT_LOGGING_RULES="quorvel.debug=false" timeout 60 "$host")" ||
            fail "$(basename "$host") built against $name did not chat with echo"
    done
}

# qml_host PREFIX NAME: the QML host example, built with Qt alone, chats
# with echo through the module that PREFIX holds, found on the import path.
qml_host() {
    local prefix=$1 name=$2 output
    echo "== Qt $qt_major QML host on the module of the $name prefix"
    cmake -S "$source_dir/examples/qml-host" -B "$work/$name-qml-host" -DQUORVEL_QT_MAJOR="$qt_major" >/dev/null
    cmake --build "$work/$name-qml-host" -j"$jobs" >/dev/null
    output=$(QML_IMPORT_PATH="$prefix/$qmldir" QML2_IMPORT_PATH="$prefix/$qmldir" QT_LOGGING_RULES="quorvel.debug=false" \
        timeout 60 "$work/$name-qml-host/quorvel_qml_host" 2>&1)
    grep -qx 'qml: echo says: hello from QML' <<<"$output" || fail "the QML host did not chat: $output"
}

# host_test PREFIX NAME: the host's test on the emulator installed there.
host_test() {
    local prefix=$1 name=$2
    echo "== a Qt $qt_major host's test on the emulator of the $name prefix"
    cmake -S "$source_dir/examples/emulator-test" -B "$work/$name-emulator-test" -DQUORVEL_QT_MAJOR="$qt_major" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >/dev/null
    cmake --build "$work/$name-emulator-test" -j"$jobs" >/dev/null
    QT_LOGGING_RULES="quorvel.debug=false" \
        ctest --no-tests=error --test-dir "$work/$name-emulator-test" --output-on-failure --timeout 60
}

# check_build BUILD_DIR: every check of one tree, in prefixes of its own.
check_build() {
    use_build "$1"
    local at=$work/qt$qt_major
    [ ! -e "$at" ] || fail "two trees built against Qt $qt_major"
    mkdir "$at"
    echo "== Qt $qt_major: components installed alone"
    cmake --install "$build_dir" --prefix "$at/library" --component library >/dev/null
    check_manifest "$at/library" "${library_files[@]}"
    cmake --install "$build_dir" --prefix "$at/emulator" --component emulator >/dev/null
    check_manifest "$at/emulator" "${emulator_files[@]}"
    cmake --install "$build_dir" --prefix "$at/demo" --component demo >/dev/null
    check_manifest "$at/demo" "${demo_files[@]}"

    echo "== Qt $qt_major: sonames and exports"
    local lib="$at/library/$libdir" name
    for name in "$library" "$client"; do
        [ "$(readlink "$lib/lib$name.so.1")" = "lib$name.so.1.0.0" ] ||
            fail "lib$name.so.1 does not point at lib$name.so.1.0.0"
        [ "$(readlink "$lib/lib$name.so")" = "lib$name.so.1" ] || fail "lib$name.so does not point at lib$name.so.1"
        readelf -d "$lib/lib$name.so.1.0.0" | grep -q "SONAME.*\[lib$name\.so\.1\]" ||
            fail "lib$name's soname is not lib$name.so.1"
        readelf -d "$lib/lib$name.so.1.0.0" | grep -q "NEEDED.*\[libQt${qt_major}Core\.so\.${qt_major}\]" ||
            fail "lib$name does not link Qt $qt_major Core"
    done
    check_exports "$lib/lib$library.so.1.0.0" '^(Quorvel::|(typeinfo|typeinfo name|vtable) for Quorvel$)'
    check_exports "$lib/lib$client.so.1.0.0" \
        '^(Quorvel(Client|Request|ConversationModel|MessageModel|MemberModel|DownloadFolder|ReceivedFiles)::|(typeinfo|typeinfo name|vtable) for Quorvel(Client|Request|ConversationModel|MessageModel|MemberModel|DownloadFolder|ReceivedFiles)$)'
    local sdk_functions
    sdk_functions=$(grep -oE '^TIM_API [^(]*[^A-Za-z0-9_]([A-Za-z0-9_]+)\(' "$at/emulator/$includedir/quorvel/emulator/tim.h" |
        sed -E 's/.*[^A-Za-z0-9_]([A-Za-z0-9_]+)\($/\1/' | paste -sd'|')
    [ -n "$sdk_functions" ] || fail "no SDK function found in tim.h"
    check_exports "$at/emulator/$libdir/libtim.so" "^(timemu::|($sdk_functions)$)"

    cmake --install "$build_dir" --prefix "$at/full" >/dev/null
    start_programs "$at/full"
    run_chat "$at/full"
    consume "$at/full" "qt$qt_major-full"
    client_host "$at/full" "qt$qt_major-full"
    qml_host "$at/full" "qt$qt_major-full"
    host_test "$at/full" "qt$qt_major-full"

    echo "== Qt $qt_major: the library alone, against a vendor libtim (the installed emulator)"
    # The vendor's SDK in a folder of its own, as it would come.
    local sdk=$at/vendor-sdk
    mkdir -p "$sdk/lib" "$sdk/include"
    cp "$at/full/$libdir/libtim.so" "$sdk/lib/"
    cp "$at/full/$includedir/quorvel/emulator/tim.h" "$sdk/include/"
    # Qt Widgets and Qt Test made impossible to find: looking for them fails.
    cmake -S "$source_dir" -B "$at/vendor-build" -DQUORVEL_QT_MAJOR="$qt_major" --no-warn-unused-cli \
        -DBUILD_TESTING=OFF -DQUORVEL_BUILD_DEMOS=OFF -DQUORVEL_BUILD_QML=ON -DQUORVEL_WARNINGS_AS_ERRORS=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_Qt"$qt_major"Widgets=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt"$qt_major"Test=ON \
        -DQUORVEL_TIM_LIBRARY="$sdk/lib/libtim.so" -DQUORVEL_TIM_INCLUDE_DIR="$sdk/include" >/dev/null
    if grep -qi '^[a-z_]*libedit' "$at/vendor-build/CMakeCache.txt"; then
        fail "the build of the library alone looks for libedit"
    fi
    cmake --build "$at/vendor-build" -j"$jobs" >/dev/null
    cmake --install "$at/vendor-build" --prefix "$at/vendor" >/dev/null
    check_manifest "$at/vendor" "${library_files[@]}"
    # The loader must find a vendor libtim, which lives outside the prefix.
    LD_LIBRARY_PATH="$sdk/lib" consume "$at/vendor" "qt$qt_major-vendor"
}

# check_default_qt: a plain configure takes Qt 6, and Qt 5 where Qt 6 cannot
# be found.
check_default_qt() {
    local dir=$work/default-qt taken
    echo "== the Qt that a plain configure takes"
    cmake -S "$source_dir" -B "$dir/plain" -DBUILD_TESTING=OFF -DQUORVEL_BUILD_DEMOS=OFF >/dev/null
    taken=$(cache_value "$dir/plain" QUORVEL_QT_MAJOR)
    [ "$taken" = 6 ] || fail "a plain configure takes Qt $taken, not Qt 6"
    cmake -S "$source_dir" -B "$dir/without-qt6" -DBUILD_TESTING=OFF -DQUORVEL_BUILD_DEMOS=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
    taken=$(cache_value "$dir/without-qt6" QUORVEL_QT_MAJOR)
    [ "$taken" = 5 ] || fail "a configure that finds no Qt 6 takes Qt $taken, not Qt 5"
}

check_default_qt
for tree in "$@"; do
    check_build "$tree"
done

if [ $# -gt 1 ]; then
    echo "== side by side: every tree installed into one prefix"
    shared=$work/side-by-side
    manifest=()
    emulator_of_first=
    for tree in "$@"; do
        use_build "$tree"
        cmake --install "$build_dir" --prefix "$shared" >/dev/null
        manifest+=("${library_files[@]}" "${demo_files[@]}")
        if [ -z "$emulator_of_first" ]; then
            emulator_of_first=$work/qt$qt_major/emulator
        else
            # The same component from each tree: the same files but for the
            # programs, which differ by their build folders alone, and a
            # libtim with the same exports.
            diff -r --exclude=libtim.so --exclude=quorvel-emulator \
                "$emulator_of_first" "$work/qt$qt_major/emulator" >/dev/null ||
                fail "the emulator components of the Qt 5 and Qt 6 trees differ"
            cmp -s <(nm -D --defined-only "$emulator_of_first/$libdir/libtim.so") \
                <(nm -D --defined-only "$work/qt$qt_major/emulator/$libdir/libtim.so") ||
                fail "the emulators of the trees export different symbols"
        fi
        for program in "$work/qt$qt_major/emulator/$libdir/libtim.so" "$work/qt$qt_major/emulator/$bindir/quorvel-emulator"; do
            if grep -q 'NEEDED.*\[libQt' <<<"$(readelf -d "$program")"; then
                fail "$(basename "$program") links Qt"
            fi
        done
    done
    check_manifest "$shared" "${manifest[@]}" "${emulator_files[@]}"
    for tree in "$@"; do
        use_build "$tree"
        run_chat "$shared"
        consume "$shared" "qt$qt_major-shared"
        client_host "$shared" "qt$qt_major-shared"
        host_test "$shared" "qt$qt_major-shared"
    done
fi

echo "check-install: all checks passed"
