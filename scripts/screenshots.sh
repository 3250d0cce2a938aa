#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Renders the desktop chat's screenshots from scripted sessions on Qt's
# offscreen platform, then checks that each file is a picture of the
# window: its size, and not a flat area.
#
#   scripts/screenshots.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR (default build/screenshots) is configured and built as needed;
# the pictures go to OUT_DIR (default docs/), as desktop-SCENE.png, and
# the Qt Quick chat's as quick-SCENE.png, at 1280x800 and at a phone's
# 360x640 (quick-phone.png, quick-offline.png and quick-sign-in.png). Five
# scenes run on the embedded service, one of them (smallest) in the window
# at its smallest size; desktop-alice-and-bob.png shows two
# processes, alice's and bob's, chatting on one shared service, in a
# redis-server that this script starts on a free loopback port, with a
# temporary folder and no persistence, and stops at its end. From the Qt 5
# build (the page is the same in both) it also renders the emulator's
# console in headless Chromium, beside two chats: console.png at 1280x800
# and console-narrow.png in a narrow window.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/screenshots}
out=${2:-docs}
scenes=(sign-in conversation group offline)
window_size=960x640
smallest_size=560x400
# Two windows under their title bars, 16 pixels apart (the compose command).
pair_size=1968x702

fail() {
    echo "screenshots: $*" >&2
    exit 1
}
command -v redis-server >/dev/null || fail "redis-server is missing (scripts/install-deps.sh installs it)"

# A new tree is a Qt 5 one, the build that renders the console too.
configure=(cmake -S . -B "$build")
[ -e "$build/CMakeCache.txt" ] || configure+=(-DQUORVEL_QT_MAJOR=5)
"${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvel-desktop-screenshots quorvel-quick-screenshots >/dev/null
tool="$build/apps/quorvel-desktop/scripting/quorvel-desktop-screenshots"
quick_tool="$build/apps/quorvel-quick/scripting/quorvel-quick-screenshots"

# The scenes set their own faults and delays; the machine's must not change them.
unset QUORVEL_EMULATOR_JOURNAL QUORVEL_EMULATOR_DELAY_MS QUORVEL_EMULATOR_LATENCY QUORVEL_EMULATOR_FAULTS \
    QUORVEL_EMULATOR_SERVICE QUORVEL_EMULATOR_NAMESPACE
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="quorvel.debug=false" QT_LOGGING_CONF=

work=$(mktemp -d)
redis_pid=
cleanup() {
    if [ -n "$redis_pid" ]; then
        kill "$redis_pid" 2>/dev/null || true
        wait "$redis_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# render SCENE FILE: the library's trace of received messages goes to
# standard output, which the pictures do not need.
render() {
    timeout 180 "$tool" render "$1" "$2" >/dev/null
}

mkdir -p "$out"
files=()
for scene in "${scenes[@]}"; do
    render "$scene" "$out/desktop-$scene.png"
    files+=("$out/desktop-$scene.png")
done
render smallest "$out/desktop-smallest.png"

# The Qt Quick chat, on the software scene graph that the offscreen platform needs.
render_quick() {
    QT_QUICK_BACKEND=software timeout 180 "$quick_tool" render "$@" >/dev/null
}
render_quick conversation 1280x800 "$out/quick-conversation.png"
render_quick group 1280x800 "$out/quick-group.png"
render_quick conversation 360x640 "$out/quick-phone.png"
render_quick offline 360x640 "$out/quick-offline.png"
render_quick sign-in 360x640 "$out/quick-sign-in.png"
"$quick_tool" check 1280x800 "$out/quick-conversation.png" "$out/quick-group.png"
"$quick_tool" check 360x640 "$out/quick-phone.png" "$out/quick-offline.png" "$out/quick-sign-in.png"

# A port that redis-server binds itself: its own log says so. Another
# server that answers on a taken port cannot be mistaken for it.
start_redis() {
    local attempt port
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 40000))
        : >"$work/redis.log"
        redis-server --port "$port" --bind 127.0.0.1 --dir "$work" --save '' --appendonly no \
            --daemonize no --logfile "$work/redis.log" &
        redis_pid=$!
        for _ in $(seq 200); do
            if grep -q "Ready to accept connections" "$work/redis.log"; then
                redis_port=$port
                return 0
            fi
            kill -0 "$redis_pid" 2>/dev/null || break
            sleep 0.05
        done
        kill "$redis_pid" 2>/dev/null || true
        wait "$redis_pid" 2>/dev/null || true
        redis_pid=
    done
    fail "redis-server did not start (see its log: $(tail -3 "$work/redis.log"))"
}
start_redis

# alice and bob, each in a process of its own, meet only through the service.
export QUORVEL_EMULATOR_SERVICE="redis://127.0.0.1:$redis_port" QUORVEL_EMULATOR_NAMESPACE=screenshots
render bob "$work/bob.png" &
bob=$!
render alice "$work/alice.png" &
alice=$!
wait "$bob" || fail "bob's scene failed"
wait "$alice" || fail "alice's scene failed"
unset QUORVEL_EMULATOR_SERVICE QUORVEL_EMULATOR_NAMESPACE
"$tool" compose "$out/desktop-alice-and-bob.png" "$work/alice.png" "alice — Quorvel" "$work/bob.png" "bob — Quorvel"

"$tool" check "$window_size" "${files[@]}" "$work/alice.png" "$work/bob.png"
"$tool" check "$smallest_size" "$out/desktop-smallest.png"
"$tool" check "$pair_size" "$out/desktop-alice-and-bob.png"

if grep -q '^QUORVEL_QT_MAJOR:STRING=5$' "$build/CMakeCache.txt"; then
    cmake --build "$build" -j"$(nproc)" --target quorvel-emulator quorvel-chat >/dev/null
    # Debian's python3, where python3-selenium installs.
    timeout 180 "${QUORVEL_PYTHON:-/usr/bin/python3}" tests/console/console_screenshots.py \
        "$build/emulator/command/quorvel-emulator" "$build/apps/quorvel-chat/quorvel-chat" "$out" \
        || fail "the console's pictures failed"
    "$tool" check 1280x800 "$out/console.png"
    "$tool" check 420x900 "$out/console-narrow.png"
fi
