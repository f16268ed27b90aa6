#!/usr/bin/env bash
# The user's history of updates through fennick-cli as a process, on emulated
# interfaces (fennick-cli-simulator): every update adds its lines, made for the
# user alone; history shows them as a table, one interface's, or as stored;
# a history that cannot be read or written; and --expect-sha256, which
# refuses a file of another hash before anything is sent. The simulator keeps
# its updates of emulated interfaces apart from fennick-cli's, the user's own.
# XDG_STATE_HOME points into the test's own folder: the real home is never touched.
#   history_process_test.sh CLI_SIMULATOR MAKE_FIRMWARE_FILE CLI
set -uo pipefail

simulator="$1"
make_file="$2"
cli="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

export XDG_STATE_HOME="$scratch/state"
history_file="$XDG_STATE_HOME/fennick-simulator/history.jsonl"
"$make_file" "$scratch/update.mid" 6 1500 >/dev/null
sha=$(sha256sum "$scratch/update.mid" | cut -c1-64)

# Before any update: nothing recorded, and no file made by asking.
"$simulator" -- history >"$scratch/none.out" 2>"$scratch/none.err"
rc=$?
[ $rc -eq 0 ] && [ "$(cat "$scratch/none.out")" = "no updates recorded" ] \
    || fail "history before any update ended with $rc: $(cat "$scratch/none.out" "$scratch/none.err")"
[ -e "$XDG_STATE_HOME" ] && fail "history made $XDG_STATE_HOME by reading it"
echo "ok   no history yet"

# Two interfaces, the second refusing frame 700: both lines, in a folder and file of the user's alone.
"$simulator" --interface pid=6,serial=1,mode=boot --interface pid=6,serial=2,mode=boot,nak-at=700 -- \
    update "$scratch/update.mid" --all >"$scratch/update.out" 2>"$scratch/update.err"
rc=$?
[ $rc -eq 1 ] || fail "update --all with one failing ended with $rc (wanted 1): $(cat "$scratch/update.err")"
[ -f "$history_file" ] || fail "no history at $history_file after an update"
[ "$(stat -c %a "$XDG_STATE_HOME/fennick-simulator")" = 700 ] \
    || fail "the history's folder is $(stat -c %a "$XDG_STATE_HOME/fennick-simulator"), not 700"
[ "$(stat -c %a "$history_file")" = 600 ] || fail "the history is $(stat -c %a "$history_file"), not 600"
python3 - "$history_file" "$sha" <<'PY' || fail "the history's lines: $(cat "$history_file")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
keys = ["time", "serial", "productId", "product", "input", "output", "file", "fileSize", "sha256",
        "framesSent", "framesTotal", "outcome", "reason", "durationSeconds", "confirmed"]
assert all(list(l) == keys for l in lines), lines  # the same keys, in the same order, as --report's
got = sorted((l["serial"], l["outcome"], l["framesSent"], l["framesTotal"], l["sha256"], l["file"]) for l in lines)
assert got == [("00000001", "updated", 1500, 1500, sys.argv[2], "update.mid"),
               ("00000002", "failed", 700, 1500, sys.argv[2], "update.mid")], got
PY
echo "ok   an update adds its lines, for the user alone"

# Emulated interfaces' updates are not the user's: fennick-cli's history has none of them,
# and reads its own file, the one the window shares.
[ -e "$XDG_STATE_HOME/fennick" ] && fail "the simulator wrote into fennick-cli's history: $(ls -R "$XDG_STATE_HOME/fennick")"
# stdout alone: a debug build's JUCE says its version on stderr.
[ "$("$cli" history 2>/dev/null)" = "no updates recorded" ] || fail "fennick-cli's history showed the simulator's: $("$cli" history 2>&1)"
mkdir -p -m 700 "$XDG_STATE_HOME/fennick" && grep '"serial": "00000001"' "$history_file" >"$XDG_STATE_HOME/fennick/history.jsonl"
"$cli" history >"$scratch/own.out" 2>/dev/null
[ "$(grep -c '^20' "$scratch/own.out")" -eq 1 ] && grep -qE '^20[^ ]+ +00000001 ' "$scratch/own.out" \
    || fail "fennick-cli's own history showed: $(cat "$scratch/own.out")"
rm -r "$XDG_STATE_HOME/fennick"
echo "ok   the simulator's history apart from fennick-cli's"

# The table, and one interface's lines as stored.
"$simulator" -- history >"$scratch/table.out" 2>"$scratch/table.err"
rc=$?
[ $rc -eq 0 ] || fail "history ended with $rc: $(cat "$scratch/table.err")"
head -1 "$scratch/table.out" | grep -qE '^time +serial +product +file +sha256 +outcome +frames$' \
    || fail "history's heading: $(head -1 "$scratch/table.out")"
grep -qE "^20[0-9-]+T[0-9:.]+Z +00000001 +Harlune +update\.mid +${sha:0:12} +updated +1500/1500$" "$scratch/table.out" \
    || fail "history's row for 1: $(cat "$scratch/table.out")"
grep -qE "^20[0-9-]+T[0-9:.]+Z +00000002 +Harlune +update\.mid +${sha:0:12} +failed +700/1500$" "$scratch/table.out" \
    || fail "history's row for 2: $(cat "$scratch/table.out")"
"$simulator" -- history --serial 0x2 --json >"$scratch/one.json" 2>"$scratch/one.err"
rc=$?
[ $rc -eq 0 ] || fail "history --serial 0x2 --json ended with $rc: $(cat "$scratch/one.err")"
[ "$(cat "$scratch/one.json")" = "$(grep '"serial": "00000002"' "$history_file")" ] \
    || fail "history --json is not the stored line: $(cat "$scratch/one.json")"
"$simulator" -- history --serial 3 >"$scratch/three.out" 2>/dev/null
[ "$(cat "$scratch/three.out")" = "no updates recorded for SN 00000003" ] || fail "history --serial 3 said: $(cat "$scratch/three.out")"
"$simulator" -- history --serial 1 --serial 2 >/dev/null 2>"$scratch/twice.err"
[ $? -eq 2 ] || fail "history with --serial twice was taken: $(cat "$scratch/twice.err")"
echo "ok   history: the table, --serial, --json"

# --file: another history (a page's download, say) read the same way, the user's own left as it is;
# a file named that is not there is an error, not an empty history.
grep '"serial": "00000002"' "$history_file" >"$scratch/download.jsonl"
before=$(sha256sum "$history_file")
"$simulator" -- history --file "$scratch/download.jsonl" >"$scratch/download.out" 2>"$scratch/download.err"
rc=$?
[ $rc -eq 0 ] && [ "$(grep -c '^20' "$scratch/download.out")" -eq 1 ] \
    && grep -qE "^20[0-9-]+T[0-9:.]+Z +00000002 +Harlune +update\.mid +${sha:0:12} +failed +700/1500$" "$scratch/download.out" \
    || fail "history --file ended with $rc: $(cat "$scratch/download.out" "$scratch/download.err")"
[ "$(sha256sum "$history_file")" = "$before" ] || fail "history --file changed the user's own history"
"$simulator" -- history --file "$scratch/download.jsonl" --serial 1 >"$scratch/download-1.out" 2>/dev/null
[ "$(cat "$scratch/download-1.out")" = "no updates recorded for SN 00000001" ] \
    || fail "history --file --serial 1 said: $(cat "$scratch/download-1.out")"
"$simulator" -- history --file "$scratch/no-such.jsonl" >"$scratch/missing.out" 2>"$scratch/missing.err"
rc=$?
[ $rc -eq 2 ] && [ ! -s "$scratch/missing.out" ] \
    && grep -q "the history of updates $scratch/no-such.jsonl could not be read" "$scratch/missing.err" \
    || fail "history --file of a missing file ended with $rc: $(cat "$scratch/missing.out" "$scratch/missing.err")"
# What history printed, pasted back into it: no history, not an empty one. A history too large
# to read: the user's own is to be moved aside for a new one, another one only said.
"$simulator" -- history >"$scratch/pasted.jsonl" 2>/dev/null
"$simulator" -- history --file "$scratch/pasted.jsonl" >"$scratch/pasted.out" 2>"$scratch/pasted.err"
rc=$?
[ $rc -eq 2 ] && [ ! -s "$scratch/pasted.out" ] \
    && grep -q "pasted.jsonl holds no line of an update (3 lines, none of them an update's JSON line): it is not read" "$scratch/pasted.err" \
    || fail "the table pasted back into history --file ended with $rc: $(cat "$scratch/pasted.out" "$scratch/pasted.err")"
truncate -s 33M "$scratch/large.jsonl"
"$simulator" -- history --file "$scratch/large.jsonl" >/dev/null 2>"$scratch/large.err"
rc=$?
[ $rc -eq 2 ] && grep -q 'holds more than 32 MiB: it is not read$' "$scratch/large.err" \
    || fail "history --file of 33 MiB ended with $rc: $(cat "$scratch/large.err")"
mkdir -p "$scratch/large-state/fennick-simulator" && mv "$scratch/large.jsonl" "$scratch/large-state/fennick-simulator/history.jsonl"
XDG_STATE_HOME="$scratch/large-state" "$simulator" -- history >/dev/null 2>"$scratch/large.err"
rc=$?
[ $rc -eq 2 ] && grep -q 'holds more than 32 MiB: it is not read; move it aside to start a new one$' "$scratch/large.err" \
    || fail "a history of 33 MiB ended with $rc: $(cat "$scratch/large.err")"
rm -r "$scratch/large-state"
for args in "--file" "--file --json" "--file a.jsonl --file b.jsonl"; do
    # shellcheck disable=SC2086 # the words are the options
    "$simulator" -- history $args >/dev/null 2>"$scratch/bad.err"
    [ $? -eq 2 ] || fail "history $args was taken: $(cat "$scratch/bad.err")"
done
"$simulator" -- update "$scratch/update.mid" --all --file x >/dev/null 2>&1
[ $? -eq 2 ] || fail "update took --file"
echo "ok   history --file"

# Lines that are not an update's are counted and left out; what the file says is escaped on a terminal.
cp "$history_file" "$scratch/kept.jsonl"
printf 'not json\n{"serial": "00000009"}\n' >>"$history_file"
python3 - "$history_file" <<'PY'
import json, sys
line = {"time": "2027-01-01T00:00:00.000Z", "serial": "00000004", "productId": "0x0006", "product": "Harlune",
        "input": "a", "output": "b", "file": "evil\u001b[2Jname.mid", "fileSize": 1, "sha256": "ab\u001b]0;x\u0007",
        "framesSent": 0, "framesTotal": 0, "outcome": "failed", "reason": "", "durationSeconds": 0.0, "confirmed": False}
open(sys.argv[1], "a").write(json.dumps(line) + "\n")
PY
"$simulator" -- history >"$scratch/odd.out" 2>"$scratch/odd.err"
rc=$?
[ $rc -eq 0 ] || fail "history with odd lines ended with $rc"
grep -q '2 lines of the history .* skipped: not a line of an update' "$scratch/odd.err" || fail "the skipped lines were said as: $(cat "$scratch/odd.err")"
[ "$(grep -c '^20' "$scratch/odd.out")" -eq 3 ] || fail "history with odd lines showed: $(cat -v "$scratch/odd.out")"
grep -q $'\x1b' "$scratch/odd.out" && fail "the file's escape characters reached the terminal: $(cat -v "$scratch/odd.out")"
grep -q 'evil\\x1b\[2Jname.mid' "$scratch/odd.out" || fail "the odd file name was shown as: $(cat -v "$scratch/odd.out")"
cp "$scratch/kept.jsonl" "$history_file"
echo "ok   history: lines not an update's, escaped text"

# A history that cannot be read: a folder in its place. Then one that cannot be
# written: the update is done all the same, and the user hears the history misses it.
mkdir -p "$scratch/folder/fennick-simulator/history.jsonl"
XDG_STATE_HOME="$scratch/folder" "$simulator" -- history >"$scratch/dir.out" 2>"$scratch/dir.err"
rc=$?
[ $rc -eq 2 ] && grep -q 'is not a file' "$scratch/dir.err" || fail "a folder for a history ended with $rc: $(cat "$scratch/dir.err")"
XDG_STATE_HOME="$scratch/folder" "$simulator" --interface pid=6,serial=1,mode=boot -- update "$scratch/update.mid" --all \
    >"$scratch/unwritten.out" 2>"$scratch/unwritten.err"
rc=$?
[ $rc -eq 0 ] || fail "an update whose history cannot be written ended with $rc (wanted 0): $(cat "$scratch/unwritten.err")"
grep -q '^00000001  Harlune  updated$' "$scratch/unwritten.out" || fail "the unwritten history's update: $(cat "$scratch/unwritten.out")"
grep -q 'could not be added to the history of updates .*: the history misses it; the update is not affected' "$scratch/unwritten.err" \
    || fail "a history that cannot be written was said as: $(cat "$scratch/unwritten.err")"
# No folder to keep it in at all (neither XDG_STATE_HOME nor HOME): said once, the update done.
env -u XDG_STATE_HOME -u HOME "$simulator" --interface pid=6,serial=1,mode=boot --interface pid=6,serial=2,mode=boot -- \
    update "$scratch/update.mid" --all >"$scratch/homeless.out" 2>"$scratch/homeless.err"
rc=$?
[ $rc -eq 0 ] || fail "an update without a home ended with $rc (wanted 0): $(cat "$scratch/homeless.err")"
[ "$(grep -c 'no history of updates can be kept (neither XDG_STATE_HOME nor HOME names a folder)' "$scratch/homeless.err")" -eq 1 ] \
    || fail "an update without a home said: $(cat "$scratch/homeless.err")"
env -u XDG_STATE_HOME -u HOME "$simulator" -- history >/dev/null 2>"$scratch/homeless.err"
[ $? -eq 2 ] && grep -q 'cannot be found' "$scratch/homeless.err" || fail "history without a home said: $(cat "$scratch/homeless.err")"
echo "ok   a history that cannot be read or written"

# --expect-sha256: the file's own hash in either case updates; another refuses, and nothing reaches the interface.
"$simulator" --interface pid=6,serial=1,mode=boot -- update "$scratch/update.mid" --all \
    --expect-sha256 "$(echo "$sha" | tr a-f A-F)" >"$scratch/match.out" 2>"$scratch/match.err"
rc=$?
[ $rc -eq 0 ] || fail "--expect-sha256 of the file's own hash ended with $rc: $(cat "$scratch/match.err")"
other=$(printf '%064d' 0)
lines_before=$(wc -l <"$history_file")
"$simulator" --interface pid=6,serial=1,mode=boot --transcript "$scratch/t.txt" -- update "$scratch/update.mid" --all \
    --expect-sha256 "$other" >"$scratch/mismatch.out" 2>"$scratch/mismatch.err"
rc=$?
[ $rc -eq 4 ] || fail "--expect-sha256 of another hash ended with $rc (wanted 4)"
grep -q "its SHA-256 is $sha, --expect-sha256 gives $other; nothing was sent" "$scratch/mismatch.err" \
    || fail "--expect-sha256 of another hash said: $(cat "$scratch/mismatch.err")"
grep -q ' S ' "$scratch/t.txt" && fail "something was sent despite the hash: $(cat "$scratch/t.txt")"
[ "$(wc -l <"$history_file")" -eq "$lines_before" ] || fail "a refused file added to the history"
for bad in abc "${sha}0" "${sha:0:63}g" ""; do
    "$simulator" -- update "$scratch/update.mid" --all --expect-sha256 "$bad" >/dev/null 2>"$scratch/bad.err"
    [ $? -eq 2 ] || fail "--expect-sha256 '$bad' was taken: $(cat "$scratch/bad.err")"
done
echo "ok   --expect-sha256"

exit $((failures > 0))
