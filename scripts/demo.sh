#!/usr/bin/env bash
# Installs what is missing, builds the demo chat and starts it on the emulator.
# Arguments go to quorvel-chat (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF --log-level=WARNING
cmake --build build/demo -j"$(nproc)" --target quorvel-chat
echo "quorvel-chat on the libtim emulator: type help for the commands, exit to leave."
exec build/demo/apps/quorvel-chat/quorvel-chat "$@"
