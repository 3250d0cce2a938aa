#!/usr/bin/env bash
# Renders the desktop chat's screenshots from scripted sessions on Qt's
# offscreen platform, then checks that each file is a picture of the
# window: its size, and not a flat area.
#
#   scripts/screenshots.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR (default build/screenshots) is configured and built as needed;
# the pictures go to OUT_DIR (default docs/), as desktop-SCENE.png.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/screenshots}
out=${2:-docs}
scenes=(sign-in conversation group offline)
window_size=960x640

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvel-desktop-screenshots >/dev/null
tool="$build/apps/quorvel-desktop/scripting/quorvel-desktop-screenshots"

# The scenes set their own faults and delays; the machine's must not change them.
unset QUORVEL_EMULATOR_JOURNAL QUORVEL_EMULATOR_DELAY_MS QUORVEL_EMULATOR_LATENCY QUORVEL_EMULATOR_FAULTS
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="quorvel.debug=false" QT_LOGGING_CONF=

mkdir -p "$out"
files=()
for scene in "${scenes[@]}"; do
    file="$out/desktop-$scene.png"
    # The library's trace of received messages goes to standard output.
    timeout 120 "$tool" render "$scene" "$file" >/dev/null
    files+=("$file")
done
"$tool" check "$window_size" "${files[@]}"
