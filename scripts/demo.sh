#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Installs what the demo chat needs, builds it against Qt 5 (what --demo installs)
# and starts it on the emulator.
# Arguments go to quorvel-chat (try --help); relative paths in them and in
# its commands mean what they mean where this script was started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/demo"

"$root/scripts/install-deps.sh" --demo

# Chats started at once in several terminals build one after the other.
mkdir -p "$build"
exec 9>"$build/.lock"
flock 9
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_QT_MAJOR=5 -DBUILD_TESTING=OFF --log-level=WARNING
cmake --build "$build" -j"$(nproc)" --target quorvel-chat
exec 9>&-

echo "quorvel-chat on the libtim emulator: type help for the commands, exit to leave."
exec "$build/apps/quorvel-chat/quorvel-chat" "$@"
