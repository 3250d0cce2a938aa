#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# As root it uses apt-get; otherwise it names the missing packages and stops.
set -euo pipefail

packages=(cmake make g++ binutils pkg-config qtbase5-dev qt6-base-dev libbenchmark-dev
    # the demo chat's line editing, and the terminal that its tests run it in
    libedit-dev tmux
    # the shared service: its client library, and the Redis that its tests start
    libhiredis-dev redis-server
    # the emulator's log-in signatures: HMAC-SHA256 from OpenSSL's libcrypto
    libssl-dev
    # the desktop chat's text on Qt's offscreen platform, in its tests and screenshots
    fonts-dejavu-core
    # the sanitizer and fuzzing stages: clang, its runtimes, llvm-symbolizer
    clang-14 libclang-rt-14-dev llvm-14
    # the API reference: HTML, and Qt's help format for Qt Creator and Qt Assistant
    doxygen qhelpgenerator-qt5
    # the memcheck stage; valgrind needs the dynamic loader's symbols, which
    # only libc6-dbg carries on Debian
    valgrind libc6-dbg)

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
