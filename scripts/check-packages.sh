#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Builds the Debian packages (scripts/build-packages.sh, without the test
# suite), checks them with lintian, and uses them as a Debian host would,
# without installing them on this machine:
# - lintian reports no error and no warning (those left are overridden in
#   debian/, each with its reason);
# - apt-get, simulating, installs them all together, and a Qt 6 host's and
#   a Qt 5 host's packages alone;
# - every package is there, and the packages unpacked with dpkg-deb -x
#   into a temporary root hold the reference where Qt's help looks for it;
# - in that root, examples/consumer builds and runs against each CMake
#   package (QuorvelQt6, QuorvelQt5, and its old name Quorvel with
#   tests/install/old-name-host) and each pkg-config file (quorvel-qt6,
#   quorvel-qt5, quorvel); examples/emulator-test passes on the packaged
#   emulator; the packaged terminal chats chat.
# The root is outside the loader's path and the packages carry no run path,
# as on a system where they are installed, so the programs run with
# LD_LIBRARY_PATH naming the root's library folder.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
packages=(libquorvel1 libquorvel-dev libquorvel-qt6-1 libquorvel-qt6-dev qml-module-quorvel qml6-module-quorvel libtim
    quorvel-emulator quorvel-demos quorvel-doc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check-packages: $*" >&2
    exit 1
}

start=$SECONDS
bash "$source_dir/scripts/build-packages.sh" "$work/debs"
echo "check-packages: built in $((SECONDS - start)) s"

echo "== lintian"
lintian --fail-on error,warning --display-info "$work"/debs/*.changes || fail "lintian reports an error or a warning"

# installs PACKAGE...: apt-get, simulating, installs these packages alone.
installs() {
    local debs=() package
    for package in "$@"; do
        debs+=("$work"/debs/"${package}"_*.deb)
    done
    apt-get install --simulate -qq "${debs[@]}" >"$work/apt.log" 2>&1 ||
        fail "the packages $* do not install together:"$'\n'"$(cat "$work/apt.log")"
}
echo "== the packages install together, and each host's set alone (apt-get --simulate)"
installs "${packages[@]}"
installs libquorvel-qt6-dev libquorvel-qt6-1 libtim quorvel-emulator
installs libquorvel-dev libquorvel1 libtim quorvel-emulator

echo "== every package, unpacked into one root"
root=$work/root
for package in "${packages[@]}"; do
    deb=("$work"/debs/"${package}"_*.deb)
    [ -e "${deb[0]}" ] || fail "no package $package was built"
    dpkg-deb -x "${deb[0]}" "$root"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch
for qt in qt5 qt6; do
    [ "$(head -c 15 "$root/usr/share/$qt/doc/quorvel.qch")" = "SQLite format 3" ] ||
        fail "quorvel-doc puts no quorvel.qch into /usr/share/$qt/doc"
done
[ -s "$root/usr/share/doc/quorvel-doc/html/index.html" ] || fail "quorvel-doc holds no HTML reference"

export LD_LIBRARY_PATH=$libdir
export QT_LOGGING_RULES="quorvel.debug=false"

# loads_root PROGRAM LIBRARY: the program loads LIBRARY from the root.
loads_root() {
    grep -q "$2 => $libdir/" <<<"$(ldd "$1")" || fail "$(basename "$1") does not load the root's $2"
}

# cmake_host QT HOST_SOURCE_DIR HOW: the host built and run in the root.
cmake_host() {
    local qt=$1 host=$2 how=$3 dir library=libquorvel.so.1
    dir=$work/qt$1-$(basename "$2")
    [ "$qt" = 5 ] || library=libquorvel-qt$qt.so.1
    echo "== a Qt $qt host with $how"
    cmake -S "$host" -B "$dir" -DQUORVEL_QT_MAJOR="$qt" --no-warn-unused-cli \
        -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >/dev/null
    cmake --build "$dir" -j"$jobs" >/dev/null
    if [ -e "$dir/CTestTestfile.cmake" ]; then
        ctest --no-tests=error --test-dir "$dir" --output-on-failure --timeout 60
    else
        loads_root "$dir/quorvel_consumer" "$library"
        loads_root "$dir/quorvel_consumer" libtim.so
        timeout 60 "$dir/quorvel_consumer"
    fi
}

# pkg_config_host QT NAME: the consumer built with pkg-config NAME in the root.
pkg_config_host() {
    local qt=$1 name=$2 program=$work/pkg-config-$2 library=libquorvel.so.1
    [ "$qt" = 5 ] || library=libquorvel-qt$qt.so.1
    echo "== a Qt $qt host with pkg-config $name"
    local flags
    flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs "$name") ||
        fail "pkg-config does not find $name in the root"
    # shellcheck disable=SC2086 # pkg-config gives separate words
    g++ -std=c++17 -fPIC "$source_dir/examples/consumer/main.cpp" $flags -o "$program"
    loads_root "$program" "$library"
    timeout 60 "$program"
}

for qt in 6 5; do
    cmake_host $qt "$source_dir/examples/consumer" "find_package(QuorvelQt$qt)"
    cmake_host $qt "$source_dir/examples/emulator-test" "find_package(QuorvelQt$qt COMPONENTS Emulator)"
done
cmake_host 5 "$source_dir/tests/install/old-name-host" "find_package(Quorvel COMPONENTS Emulator)"
pkg_config_host 6 quorvel-qt6
pkg_config_host 5 quorvel-qt5
pkg_config_host 5 quorvel

echo "== the packaged demos and emulator command"
for chat in quorvel-chat quorvel-chat-qt6; do
    output=$(printf 'login alice\nsend echo hello\n' | timeout 60 "$root/usr/bin/$chat" --downloads "$work/downloads")
    grep -qx "message from echo: hello" <<<"$output" || fail "the packaged $chat did not chat: $output"
done
for program in quorvel-desktop quorvel-desktop-qt6 quorvel-emulator; do
    QT_QPA_PLATFORM=offscreen timeout 60 "$root/usr/bin/$program" --help >/dev/null ||
        fail "the packaged $program does not start"
done

echo "check-packages: all checks passed in $((SECONDS - start)) s"
