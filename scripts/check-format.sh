#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Fails on a tracked C or C++ file that does not follow .clang-format, and
# names each one; --fix formats them in place.
#
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
case "${1:-}" in
--fix) fix=true ;;
"") ;;
*)
    echo "usage: $0 [--fix]" >&2
    exit 2
    ;;
esac

# The version that CI installs, so that every machine formats alike.
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
    echo "check-format: $formatter is missing (Debian package clang-format-14)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if $fix; then
    "$formatter" -i "${files[@]}"
    exit 0
fi

unformatted=()
for file in "${files[@]}"; do
    if ! "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done
if [ ${#unformatted[@]} -ne 0 ]; then
    printf 'not formatted: %s\n' "${unformatted[@]}" >&2
    echo "check-format: ${#unformatted[@]} file(s) differ from .clang-format; run scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
