#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Builds the API reference (HTML and quorvel.qch) from the public headers and
# the guides, where any undocumented public member and any link that leads
# nowhere fails the build, and checks what the component "doc" installs: the
# include line that hosts write, and a help file whose keywords are the plain
# names and which holds every guide.
#
#   scripts/docs.sh [BUILD_DIR]     (default build/docs)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build/docs}
fail() {
    echo "docs: $*" >&2
    exit 1
}

# The reference alone: no test, no demo, nothing compiled.
cmake -S . -B "$dir" -DQUORVEL_QT_MAJOR=5 -DQUORVEL_BUILD_DOCS=ON -DBUILD_TESTING=OFF -DQUORVEL_BUILD_DEMOS=OFF >/dev/null
cmake --build "$dir" --target quorvel_docs

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$dir" --prefix "$prefix" --component doc >/dev/null
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$dir/CMakeCache.txt"
}
docdir=$(cache_value CMAKE_INSTALL_DOCDIR)
docdir=${docdir:-$(cache_value CMAKE_INSTALL_DATAROOTDIR)/doc/Quorvel}
for file in html/index.html html/classQuorvel.html html/classQuorvelClient.html html/classQuorvelRequest.html \
    html/classQuorvelConversationModel.html html/classQuorvelMessageModel.html html/classQuorvelMemberModel.html \
    html/classQuorvelReceivedFiles.html html/classQuorvelDownloadFolder.html \
    html/namespacetimemu.html quorvel.qch; do
    [ -s "$prefix/$docdir/$file" ] || fail "the component doc lacks $docdir/$file"
done
# Qt's help files are SQLite databases.
[ "$(head -c 15 "$prefix/$docdir/quorvel.qch")" = "SQLite format 3" ] || fail "quorvel.qch is no Qt help file"
grep -q '#include &lt;<a [^>]*>quorvel/quorvel.h</a>&gt;' "$prefix/$docdir/html/classQuorvel.html" ||
    fail "the class page does not say #include <quorvel/quorvel.h>"
shopt -s nullglob
python3 docs/check_qch.py "$prefix/$docdir/quorvel.qch" README.md docs/*.md emulator/README.md clients/*/README.md ||
    fail "quorvel.qch lacks a keyword or a guide"
echo "docs: the API reference builds and installs"
