#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Checks that every file of the tree carries its licence, as REUSE
# (reuse.software) asks: an SPDX copyright and licence line near its top, or,
# for a file that cannot carry one (pictures, fuzzing seeds), a path of
# REUSE.toml; and that LICENSES/ holds the text of every licence named.
#
#   scripts/check-licences.sh          fails, naming each file without one
#   scripts/check-licences.sh --fix    adds our header to each such file
set -euo pipefail
cd "$(dirname "$0")/.."

# Spelled in two parts, so that this script does not read as a header itself.
copyright_tag="SPDX-File""CopyrightText:"
licence_tag="SPDX-License""-Identifier:"
copyright="2026 The Quorvel developers"
licence=BSD-3-Clause

# The paths of REUSE.toml as extended regular expressions: * stays within a
# folder, ** crosses folders.
annotated=()
while IFS= read -r glob; do
    regex=$(sed -e 's/[.+?^$()|{}]/\\&/g' -e 's/\*\*/\x01/g' -e 's/\*/[^\/]*/g' -e 's/\x01/.*/g' <<<"$glob")
    annotated+=("^$regex\$")
done < <(sed -n 's/^path *= *//p' REUSE.toml | grep -o '"[^"]*"' | tr -d '"')

is_annotated() {
    local regex
    for regex in "${annotated[@]}"; do
        [[ $1 =~ $regex ]] && return 0
    done
    return 1
}

# The comment that carries the header in a file of this name.
comment_style() {
    case $1 in
        *.cpp | *.h | *.js | *.qml) echo "//" ;;
        *.md | *.html | *.qrc) echo "<!--" ;;
        *.map | *.css) echo "/*" ;;
        *) echo "#" ;;
    esac
}

add_header() {
    local file=$1 header
    case $(comment_style "$file") in
        "//") header="// $copyright_tag $copyright"$'\n'"// $licence_tag $licence" ;;
        "<!--") header="<!--"$'\n'"$copyright_tag $copyright"$'\n'"$licence_tag $licence"$'\n'"-->" ;;
        "/*") header="/* $copyright_tag $copyright */"$'\n'"/* $licence_tag $licence */" ;;
        *) header="# $copyright_tag $copyright"$'\n'"# $licence_tag $licence" ;;
    esac
    local body
    body=$(cat "$file"; echo x)
    body=${body%x}
    if [[ $body == '#!'* ]]; then
        # After the interpreter line, which must stay first.
        printf '%s\n%s\n\n%s' "${body%%$'\n'*}" "$header" "${body#*$'\n'}" >"$file"
    else
        printf '%s\n\n%s' "$header" "$body" >"$file"
    fi
}

# The whole check in one function, read before it runs: --fix may give this
# very file its header while the shell is still reading it.
main() {
    local fix=no file top named
    [ "${1:-}" = --fix ] && fix=yes
    local missing=()
    while IFS= read -r file; do
        [ -f "$file" ] || continue
        case $file in LICENSES/*) continue ;; esac
        if is_annotated "$file"; then
            continue
        fi
        top=$(head -n 12 "$file")
        named=$(sed -n "s/.*$licence_tag \([A-Za-z0-9.+-]*\).*/\1/p" <<<"$top" | head -1)
        if grep -q "$copyright_tag" <<<"$top" && [ -n "$named" ]; then
            [ -f "LICENSES/$named.txt" ] || missing+=("$file (names $named, whose text is not in LICENSES/)")
        elif [ "$fix" = yes ]; then
            add_header "$file"
            echo "added the licence header to $file"
        else
            missing+=("$file")
        fi
    done < <(git ls-files --cached --others --exclude-standard)

    if [ ${#missing[@]} -gt 0 ]; then
        echo "check-licences: these files carry no licence (scripts/check-licences.sh --fix adds ours):" >&2
        printf '  %s\n' "${missing[@]}" >&2
        exit 1
    fi
    echo "check-licences: every file carries its licence"
}

main "$@"; exit
