#!/usr/bin/env bash
# The sleep inhibitor of an update, against a stand-in logind on a private
# bus of the test's own: asked for once, with what logind lists, before the
# first frame, and let go by the end; an update without logind, with one
# that never answers and with no bus at all still succeeds, said once.
#   sleep_guard_test.sh CLI_SIMULATOR MAKE_FIRMWARE_FILE
set -uo pipefail

simulator="$1"
make_file="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/private_logind.sh"
scratch="$(mktemp -d)"
pids=()
cleanup() {
    private_bus_stop
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
# Every update adds to the user's history: kept in the test's own folder, never the real home's.
export XDG_STATE_HOME="$scratch/state"
failures=0

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

private_bus_start "$scratch" || { echo "FAIL the private bus did not start"; exit 1; }
address=$logind_bus

# Starts the stand-in in this mode, recording to this file; waits until it owns its name.
standin=
start_standin() {
    logind_start "$1" "$2" "$scratch/t.txt" || fail "the stand-in logind did not start"
    standin=$logind_pid
    pids+=($standin)
}

"$make_file" "$scratch/update.mid" 6 1500 >/dev/null
update() {
    rm -f "$scratch/t.txt"
    DBUS_SYSTEM_BUS_ADDRESS="$1" timeout 60 "$simulator" --interface pid=6,serial=1,mode=boot --transcript "$scratch/t.txt" \
        -- update "$scratch/update.mid" --all >"$scratch/out" 2>"$scratch/err"
}

# With logind: one inhibitor, asked for before any frame went out, let go.
start_standin answer "$scratch/calls"
update "$address"
rc=$?
[ $rc -eq 0 ] || fail "the update with logind ended with $rc: $(cat "$scratch/out" "$scratch/err")"
[ "$(grep -c '^inhibit ' "$scratch/calls")" = 1 ] || fail "Inhibit was not called once: $(cat "$scratch/calls")"
grep -qx 'inhibit sleep|Fennick|updating interface firmware|block' "$scratch/calls" \
    || fail "Inhibit's arguments: $(cat "$scratch/calls")"
# Sent to the interface by then: the search and Get Settings, no frame.
seen="$(sed -n 's/^seen //p' "$scratch/calls")"
[ -n "$seen" ] && [ "$seen" -le 2 ] || fail "Inhibit came after $seen messages to the interface: $(head -n 5 "$scratch/t.txt")"
[ "$(grep -c ' S ' "$scratch/t.txt")" -gt 1500 ] || fail "the transcript holds no update"
for _ in $(seq 30); do grep -q '^released$' "$scratch/calls" && break; sleep 0.1; done
grep -q '^released$' "$scratch/calls" || fail "the inhibitor was not let go: $(cat "$scratch/calls")"
! grep -q 'awake' "$scratch/err" || fail "with logind: $(cat "$scratch/err")"
echo "ok   an update holds logind's inhibitor from before its first frame and lets it go"

# A logind that never answers: the update goes on after the call's time-out, said once.
kill "$standin"
start_standin stall "$scratch/stalled"
update "$address"
rc=$?
[ $rc -eq 0 ] || fail "the update with a silent logind ended with $rc: $(cat "$scratch/out" "$scratch/err")"
[ "$(grep -c '^fennick-cli: could not keep the computer awake: ' "$scratch/err")" = 1 ] \
    || fail "a silent logind said: $(cat "$scratch/err")"
grep -q '^00000001  Harlune  updated$' "$scratch/out" || fail "a silent logind: $(cat "$scratch/out")"
grep -qi 'reply' "$scratch/err" || fail "a silent logind's reason: $(cat "$scratch/err")"
echo "ok   a logind that never answers: updated, said once"

# No logind on the bus, and no bus at all.
kill "$standin"
for where in "$address" "unix:path=$scratch/no-bus"; do
    update "$where"
    rc=$?
    [ $rc -eq 0 ] || fail "the update without logind ($where) ended with $rc: $(cat "$scratch/out" "$scratch/err")"
    [ "$(grep -c '^fennick-cli: could not keep the computer awake: ' "$scratch/err")" = 1 ] \
        || fail "without logind ($where) it said: $(cat "$scratch/err")"
    grep -q '^00000001  Harlune  updated$' "$scratch/out" || fail "without logind ($where): $(cat "$scratch/out")"
done
echo "ok   without logind, or without a bus: updated, said once"

[ $failures -eq 0 ] || exit 1
