#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Builds the Debian packages from debian/ with dpkg-buildpackage, without
# the test suite, into OUT_DIR:
#
#   scripts/build-packages.sh OUT_DIR
#
# The build runs on a copy of the tree's files (tracked, and new ones that
# git does not ignore) in a temporary folder, since dpkg-buildpackage
# writes into the tree and beside it: nothing lands in the tree but OUT_DIR.
# OUT_DIR gets the .deb files and the .changes and .buildinfo files.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The folder's name is the source package's, as dpkg-source expects.
copy=$work/quorvel
mkdir "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$copy"

(cd "$copy" && DEB_BUILD_OPTIONS="nocheck terse ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b -j"$(nproc)")
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
echo "build-packages: $(cd "$out" && ls -- *.deb | wc -l) packages in $1"
