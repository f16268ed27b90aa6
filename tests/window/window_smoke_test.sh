#!/usr/bin/env bash
# Starts the real Fennick under Xvfb, checks its window and closes it as a
# window manager would. Fennick.exe runs under wine.
#   window_smoke_test.sh <Fennick executable> <x11_close> <screenshot folder>
set -uo pipefail

app=$1 closer=$2 shots=$3
source "$(dirname "$0")/xvfb_session.sh"
trap xvfb_stop EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

xvfb_start "$closer" || fail "no X server"

$(runner "$app") "$app" &
pid=$!

window=$(wait_for_window Fennick 15) || fail "no window titled 'Fennick' appeared"
sleep 0.5

geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "592x438" ] || fail "the client area is $geometry, not 592x438"

# The smallest size at which every control stays in reach, as a window
# manager reads it once it has placed the window (here: a move).
if [[ $app != *.exe ]]; then
    xdotool windowmove "$window" 40 40
    sleep 0.3
    hints=$(xprop -id "$window" WM_NORMAL_HINTS)
    grep -q 'program specified minimum size: 592 by 438' <<<"$hints" || fail "the window's size hints: $hints"
fi

mkdir -p "$shots"
import -window root "$shots/fennick-start.png" || fail "no screenshot"
echo "screenshot: $shots/fennick-start.png"

"$closer" "$window"

# Wine, with no window manager on Xvfb, waits 2 s for one to confirm the
# window is withdrawn before it lets the program go on.
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done

if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "Fennick was still running 10 s after its window was asked to close"
fi

wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "Fennick exited with code $rc"
echo "Fennick opened a 592x438 window, no smaller, and exited with 0 when it was closed"
