#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Installs the Debian packages that building and testing need, when missing.
# As root it uses apt-get; otherwise it names the missing packages and stops.
#
#   scripts/install-deps.sh          everything: the build, the tests, the CI's stages
#   scripts/install-deps.sh --demo   only what building the demo chat needs
set -euo pipefail

# The library, the emulator and the demo chat, on Qt 5.
demo_packages=(cmake make g++ pkg-config qtbase5-dev
    # the demo chat's line editing
    libedit-dev
    # the shared service's client library
    libhiredis-dev
    # the emulator's log-in signatures: HMAC-SHA256 from OpenSSL's libcrypto
    libssl-dev
    # the emulator's console: its HTTP server and the JSON of its API
    libcpp-httplib-dev nlohmann-json3-dev)

test_packages=(binutils qt6-base-dev libbenchmark-dev
    # the terminal that the demo chat's tests run it in
    tmux
    # the Redis that the shared service's tests start
    redis-server
    # the hosts lab: links with delay, jitter and loss (vde_switch, wirefilter), and cuts
    vde2 nftables
    # the console page's test and screenshots: headless Chromium, driven through Selenium
    chromium chromium-driver python3-selenium
    # the Python client's build from its folder and its pytest suite
    python3-pip python3-setuptools python3-pytest
    # the fixture tests: real exports validated against the fixture's JSON Schema
    python3-jsonschema
    # the desktop chat's text on Qt's offscreen platform, in its tests and screenshots
    fonts-dejavu-core
    # the QML module and quorvel-quick, on Qt 5 and Qt 6: Qt Quick, its
    # Controls, Layouts and file dialog, and Qt Quick Test for their tests
    qtdeclarative5-dev qtquickcontrols2-5-dev qml-module-qtquick2 qml-module-qtquick-window2
    qml-module-qtquick-controls2 qml-module-qtquick-layouts qml-module-qtquick-dialogs qml-module-qttest
    qt6-declarative-dev qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qml6-module-qtqml-workerscript qml6-module-qt-labs-folderlistmodel qml6-module-qttest
    # the Qt 5 file dialog's own controls, Qt Quick Controls 1
    qml-module-qtquick-controls qml-module-qt-labs-folderlistmodel
    # the formatting stage: the clang-format whose output .clang-format was tuned on
    clang-format-14
    # the sanitizer and fuzzing stages: clang, its runtimes, llvm-symbolizer
    clang-14 libclang-rt-14-dev llvm-14
    # the API reference: HTML, and Qt's help format for Qt Creator and Qt Assistant
    doxygen qhelpgenerator-qt5
    # the reference's copies of the guides, and the check of the guides' code
    python3
    # the memcheck stage; valgrind needs the dynamic loader's symbols, which
    # only libc6-dbg carries on Debian
    valgrind libc6-dbg
    # the Debian packages: dpkg-buildpackage with debhelper, the demos' manual
    # pages from their --help, and lintian's checks
    dpkg-dev debhelper help2man lintian)

case "${1:-}" in
--demo) packages=("${demo_packages[@]}") ;;
"") packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
*)
    echo "usage: $0 [--demo]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
