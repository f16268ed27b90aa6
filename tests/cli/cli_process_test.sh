#!/usr/bin/env bash
# fennick-cli as a process, on emulated interfaces (fennick-cli-simulator):
# the JSON list, an update of three interfaces of which one fails and its
# retry from the report, several serial numbers, a bad
# command line and no interface at all, each with its exit code; Ctrl+C and
# termination mid-update, a closed or full output, the transcript, live
# progress on a terminal, a file name that is not UTF-8, slow ACKs; the
# --report beside Ctrl+C and beside another run, inspect --json of a file
# written by another program; and the real fennick-cli on a machine without
# a MIDI system.
#   cli_process_test.sh CLI_SIMULATOR MAKE_FIRMWARE_FILE FENNICK_CLI
set -uo pipefail

simulator="$1"
make_file="$2"
real_cli="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Every update adds to the user's history: kept in the test's own folder, never the real home's.
export XDG_STATE_HOME="$scratch/state"
failures=0

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# list --json, read by a JSON parser.
"$simulator" --interface pid=6,serial=0x12345678,mode=boot --interface pid=13,serial=1,mode=app -- list --json \
    >"$scratch/list.json" 2>"$scratch/list.err"
rc=$?
[ $rc -eq 0 ] || fail "list --json ended with $rc: $(cat "$scratch/list.err")"
python3 - "$scratch/list.json" <<'PY' || fail "list --json: $(cat "$scratch/list.json")"
import json, sys
found = json.load(open(sys.argv[1]))
assert [(d["product"], d["productId"], d["serial"], d["mode"]) for d in found] == \
    [("Harlune", "0x0006", "12345678", "boot"), ("Culvast", "0x000D", "00000001", "app")], found
assert all(d["input"] and d["output"] for d in found), found
PY
echo "ok   list --json"

# --all: three interfaces of product 6, the second refusing frame 700.
"$make_file" "$scratch/update.mid" 6 1500 >/dev/null
"$simulator" --interface pid=6,serial=1,mode=boot --interface pid=6,serial=2,mode=boot,nak-at=700 \
    --interface pid=6,serial=3,mode=boot -- update "$scratch/update.mid" --all >"$scratch/update.out" 2>"$scratch/update.err"
rc=$?
[ $rc -eq 1 ] || fail "update --all with one failing ended with $rc (wanted 1)"
grep -q '^00000001  Harlune  updated$' "$scratch/update.out" || fail "interface 1 not updated: $(cat "$scratch/update.out")"
grep -q '^00000003  Harlune  updated$' "$scratch/update.out" || fail "interface 3 not updated: $(cat "$scratch/update.out")"
grep -q '^00000002  Harlune  failed: it refused frame 701 of 1500' "$scratch/update.out" \
    || fail "interface 2's failure not reported: $(cat "$scratch/update.out")"
grep -q 'Harlune SN 00000001: 100% (1500 of 1500 frames)' "$scratch/update.err" || fail "no progress lines: $(cat "$scratch/update.err")"
echo "ok   update --all, one failing"

# The failed one retried from the run's report (the same file taking the retry's
# line); then several --serial, one of them not there.
units=(--interface pid=6,serial=1,mode=boot --interface pid=6,serial=2,mode=boot --interface pid=6,serial=3,mode=boot)
"$simulator" --interface pid=6,serial=1,mode=boot --interface pid=6,serial=2,mode=boot,nak-at=700 \
    --interface pid=6,serial=3,mode=boot -- update "$scratch/update.mid" --all --report "$scratch/retry.jsonl" \
    >"$scratch/retry.out" 2>"$scratch/retry.err"
rc=$?
[ $rc -eq 1 ] || fail "update --all --report with one failing ended with $rc (wanted 1)"
"$simulator" "${units[@]}" -- update "$scratch/update.mid" --retry "$scratch/retry.jsonl" --report "$scratch/retry.jsonl" \
    >"$scratch/retry.out" 2>"$scratch/retry.err"
rc=$?
[ $rc -eq 0 ] || fail "update --retry ended with $rc (wanted 0): $(cat "$scratch/retry.out" "$scratch/retry.err")"
[ "$(grep -c '^0000000' "$scratch/retry.out")" -eq 1 ] && grep -q '^00000002  Harlune  updated$' "$scratch/retry.out" \
    || fail "update --retry, its table: $(cat "$scratch/retry.out")"
python3 - "$scratch/retry.jsonl" <<'PY' || fail "update --retry, the report: $(cat "$scratch/retry.jsonl")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert [(l["serial"], l["outcome"]) for l in lines[3:]] == [("00000002", "updated")], lines
PY
"$simulator" "${units[@]}" -- update "$scratch/update.mid" --retry "$scratch/retry.jsonl" >"$scratch/retry.out" 2>"$scratch/retry.err"
rc=$?
[ $rc -eq 3 ] && grep -q 'nothing to retry' "$scratch/retry.err" \
    || fail "a report with every unit updated ended with $rc (wanted 3): $(cat "$scratch/retry.err")"
"$simulator" "${units[@]}" -- update "$scratch/update.mid" --serial 1,5 --serial 3 >"$scratch/several.out" 2>"$scratch/several.err"
rc=$?
[ $rc -eq 1 ] || fail "several --serial, one missing, ended with $rc (wanted 1): $(cat "$scratch/several.out" "$scratch/several.err")"
grep -q '^00000001  Harlune  updated$' "$scratch/several.out" && grep -q '^00000003  Harlune  updated$' "$scratch/several.out" \
    && grep -q '^00000005  -        failed: not found' "$scratch/several.out" \
    || fail "several --serial, one missing, its table: $(cat "$scratch/several.out")"
echo "ok   update --retry REPORT, several --serial"

# Units whose ACKs carry transaction 0 and command 0 (a file numbered from 0): updated;
# the same with every ACK delivered twice, refusing frame 900: never "updated", exit 1,
# and no refused frame named that the tool cannot know.
"$simulator" --interface pid=6,serial=1,mode=boot,ack-transaction=0,ack-command=0 -- update "$scratch/update.mid" --all \
    >"$scratch/constant.out" 2>"$scratch/constant.err"
rc=$?
[ $rc -eq 0 ] || fail "a unit with constant ACKs ended with $rc: $(cat "$scratch/constant.out" "$scratch/constant.err")"
grep -q '^00000001  Harlune  updated$' "$scratch/constant.out" || fail "constant ACKs: $(cat "$scratch/constant.out")"
for nak in "" ",nak-at=899"; do
    "$simulator" --interface "pid=6,serial=1,mode=boot,ack-transaction=0,ack-command=0,ack-twice=1$nak" -- \
        update "$scratch/update.mid" --all --report "$scratch/twice$nak.jsonl" >"$scratch/twice.out" 2>"$scratch/twice.err"
    rc=$?
    [ $rc -eq 1 ] || fail "ACKs twice$nak ended with $rc (wanted 1): $(cat "$scratch/twice.out")"
    grep -q '^00000001  Harlune  failed: more acknowledgements came than frames were sent' "$scratch/twice.out" \
        || fail "ACKs twice$nak: $(cat "$scratch/twice.out")"
    ! grep -q 'updated\|refused frame' "$scratch/twice.out" || fail "ACKs twice$nak claimed: $(cat "$scratch/twice.out")"
    ! grep -q '"updated"' "$scratch/twice$nak.jsonl" || fail "ACKs twice$nak, the report: $(cat "$scratch/twice$nak.jsonl")"
done
echo "ok   constant ACKs updated; ACKs twice never updated"

# A bad command line, and --version.
"$simulator" -- update "$scratch/update.mid" --serial twelve >/dev/null 2>"$scratch/bad.err"
rc=$?
[ $rc -eq 2 ] || fail "a bad command line ended with $rc (wanted 2)"
# The error and where the usage is, nothing more (a debug build's JUCE prints its banner first).
[ "$(grep -v '^JUCE v' "$scratch/bad.err")" = "fennick-cli: --serial twelve is not a serial number (1 to 8 hexadecimal digits, as list shows it)
see fennick-cli --help" ] || fail "bad command line said: $(cat "$scratch/bad.err")"
[ "$("$simulator" -- --version)" = "fennick-cli 1.0.0" ] || fail "--version said: $("$simulator" -- --version)"
echo "ok   a bad command line, --version"

# Nothing connected.
"$simulator" --no-interfaces --unused-ports 2 -- list >/dev/null 2>"$scratch/none.err"
rc=$?
[ $rc -eq 3 ] || fail "no interfaces ended with $rc (wanted 3)"
grep -q 'no interface answered' "$scratch/none.err" || fail "no interfaces said: $(cat "$scratch/none.err")"
echo "ok   no interfaces"

# Ctrl+C, SIGTERM and SIGHUP (a closed terminal) mid-update: the frame in flight
# answered, a table, the conventional code. Job control on, as in a terminal:
# without it a script's background job starts with SIGINT ignored (below).
slow_bench=(--interface pid=6,serial=1,mode=boot,ack-delay-ms=2 --interface pid=6,serial=2,mode=boot,ack-delay-ms=2)
for signal in INT TERM HUP; do
    want=$([ $signal = INT ] && echo 130 || echo 143)
    # The last round's progress gone first: the loop below must not see it
    # before the new run's shell has truncated the file, and signal a program
    # not started yet (it then dies of the signal's default action).
    rm -f "$scratch/sig.err"
    set -m
    "$simulator" "${slow_bench[@]}" --transcript "$scratch/t-$signal.txt" -- update "$scratch/update.mid" --all \
        --report "$scratch/r-$signal.jsonl" >"$scratch/sig.out" 2>"$scratch/sig.err" &
    pid=$!
    set +m
    for _ in $(seq 100); do grep -q '10%' "$scratch/sig.err" 2>/dev/null && break; sleep 0.05; done
    kill -s $signal $pid
    wait $pid
    rc=$?
    [ $rc -eq "$want" ] || fail "SIG$signal mid-update ended with $rc (wanted $want)"
    for serial in 00000001 00000002; do
        grep -Eq "^$serial  Harlune  interrupted after frame [0-9]+ of 1500 was acknowledged: it stays in its boot loader; run the update again$" \
            "$scratch/sig.out" || fail "SIG$signal: no interrupted row for $serial: $(cat "$scratch/sig.out")"
    done
    # The transcript's last line for each interface is its answer to the frame in flight.
    for serial in 00000001 00000002; do
        last=$(grep "^0006:$serial " "$scratch/t-$signal.txt" | tail -n1)
        [[ $last == "0006:$serial S "* ]] || fail "SIG$signal: interface $serial's last line is not its ACK: $last"
    done
    # The report holds both interfaces, interrupted, with the frames each took.
    python3 - "$scratch/r-$signal.jsonl" "$scratch/t-$signal.txt" <<'PY' || fail "SIG$signal: the report holds: $(cat "$scratch/r-$signal.jsonl")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert sorted(l["serial"] for l in lines) == ["00000001", "00000002"], lines
transcript = open(sys.argv[2]).read().splitlines()
for l in lines:
    assert l["outcome"] == "interrupted" and l["reason"].startswith("interrupted after frame"), l
    heard = sum(1 for t in transcript if t.startswith("0006:%s R " % l["serial"])) - 2  # less the search and Get Settings
    # One count, the frames acknowledged: the report's, the reason's and the transcript's.
    sent = [bytes.fromhex(t.split(" ", 2)[2]) for t in transcript if t.startswith("0006:%s S " % l["serial"])]
    acked = sum(1 for b in sent if (b[14] << 7 | b[15]) == 0x0f and b[20] == 0)
    assert 0 < l["framesSent"] == heard == acked < 1500 and l["framesTotal"] == 1500, (l, heard, acked)
    assert l["reason"].startswith("interrupted after frame %d of 1500 " % heard), l
PY
done
echo "ok   Ctrl+C, SIGTERM and SIGHUP mid-update, and their report"

# Ctrl+C twice, 0.1 s apart, while the frames in flight are slow to be answered:
# no wait for them, but a line saying what was in flight, the table and each
# unit's report line, at once.
set -m
"$simulator" --interface pid=6,serial=1,mode=boot,ack-delay-ms=3000 --interface pid=6,serial=2,mode=boot,ack-delay-ms=3000 \
    -- update "$scratch/update.mid" --all --no-timeout --report "$scratch/r-twice.jsonl" >"$scratch/twice.out" 2>"$scratch/twice.err" &
pid=$!
set +m
sleep 1.5
kill -INT $pid
sleep 0.1
start=$(date +%s%N)
kill -INT $pid
wait $pid
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 130 ] || fail "Ctrl+C twice ended with $rc (wanted 130)"
[ $took -lt 1000 ] || fail "a second Ctrl+C took $took ms to end the program"
grep -Eq '^fennick-cli: interrupted again: not waiting for the answer to frame [0-9]+ of 1500 to Harlune SN 0000000[12], frame [0-9]+ of 1500 to Harlune SN 0000000[12]$' \
    "$scratch/twice.err" || fail "Ctrl+C twice said: $(cat "$scratch/twice.err")"
for serial in 00000001 00000002; do
    grep -Eq "^$serial  Harlune  interrupted (after|before) frame [0-9]+ of 1500 was acknowledged; the answer to frame [0-9]+ was not waited for" \
        "$scratch/twice.out" || fail "Ctrl+C twice: no row for $serial: $(cat "$scratch/twice.out")"
done
python3 - "$scratch/r-twice.jsonl" <<'PY' || fail "Ctrl+C twice: the report holds: $(cat "$scratch/r-twice.jsonl")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert sorted(l["serial"] for l in lines) == ["00000001", "00000002"], lines
assert all(l["outcome"] == "interrupted" and l["framesSent"] < 1500 for l in lines), lines
for l in lines:
    where = ("after", l["framesSent"]) if l["framesSent"] else ("before", 1)
    assert l["reason"].startswith("interrupted %s frame %d of 1500 was acknowledged; the answer to frame %d was not waited"
                                  % (where + (l["framesSent"] + 1,))), l
PY
echo "ok   Ctrl+C twice"

# A signal ignored from the start stays ignored: a script's background job
# (SIGINT) and nohup (SIGHUP) run to the end.
for signal in INT HUP; do
    runner=$([ $signal = HUP ] && echo nohup)
    rm -f "$scratch/ign.err" # as above: no stale progress
    $runner "$simulator" "${slow_bench[@]}" -- update "$scratch/update.mid" --all >"$scratch/ign.out" 2>"$scratch/ign.err" &
    pid=$!
    for _ in $(seq 100); do grep -q '10%' "$scratch/ign.err" 2>/dev/null && break; sleep 0.05; done
    kill -s $signal $pid
    wait $pid
    rc=$?
    [ $rc -eq 0 ] && [ "$(grep -c '  updated$' "$scratch/ign.out")" -eq 2 ] \
        || fail "SIG$signal ignored from the start ended the run with $rc: $(cat "$scratch/ign.out")"
done
echo "ok   signals ignored from the start stay ignored"

# Two runs appending to one report at once: one whole line per interface each.
for n in 1 2; do
    "$simulator" --interface pid=6,serial=$n,mode=boot --interface pid=6,serial=${n}0,mode=boot -- update \
        "$scratch/update.mid" --all --report "$scratch/shared.jsonl" >"$scratch/shared-$n.out" 2>&1 &
    pids[$n]=$!
done
for n in 1 2; do wait "${pids[$n]}" || fail "run $n beside another ended with $?: $(cat "$scratch/shared-$n.out")"; done
python3 - "$scratch/shared.jsonl" <<'PY' || fail "the shared report holds: $(cat "$scratch/shared.jsonl")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert sorted(l["serial"] for l in lines) == ["00000001", "00000002", "00000010", "00000020"], lines
assert all(l["outcome"] == "updated" and l["framesSent"] == 1500 for l in lines), lines
PY
echo "ok   two runs, one report"

# The report a pipe: one nobody reads is refused at once, before the search (it
# held the open for ever, or, opened for reading too, swallowed every line); one
# a program reads gets the lines.
mkfifo "$scratch/report.fifo"
timeout 20 "$simulator" --interface pid=6,serial=1,mode=boot --transcript "$scratch/fifo-t.txt" -- update \
    "$scratch/update.mid" --all --report "$scratch/report.fifo" >/dev/null 2>"$scratch/fifo.err"
rc=$?
[ $rc -eq 2 ] || fail "a report pipe nobody reads ended with $rc (wanted 2): $(cat "$scratch/fifo.err")"
grep -q "the report $scratch/report.fifo cannot be written (it is a pipe that no program reads from)" "$scratch/fifo.err" \
    || fail "a report pipe nobody reads said: $(cat "$scratch/fifo.err")"
[ ! -s "$scratch/fifo-t.txt" ] || fail "a report pipe nobody reads: something was sent: $(cat "$scratch/fifo-t.txt")"
cat "$scratch/report.fifo" >"$scratch/fifo.jsonl" &
reader=$!
for _ in $(seq 50); do  # until cat is in its open: a reader the writer's open sees
    "$simulator" --interface pid=6,serial=1,mode=boot -- update "$scratch/update.mid" --all \
        --report "$scratch/report.fifo" >/dev/null 2>"$scratch/fifo.err"
    rc=$?
    grep -q "no program reads from" "$scratch/fifo.err" || break
    sleep 0.1
done
[ $rc -eq 0 ] || fail "a report pipe read by cat ended with $rc: $(cat "$scratch/fifo.err")"
wait $reader
grep -q '"serial": "00000001".*"outcome": "updated"' "$scratch/fifo.jsonl" || fail "the pipe's reader got: $(cat "$scratch/fifo.jsonl")"
echo "ok   a report pipe, read and unread"

# The firmware file a FIFO: one nobody writes to ends the run on the first
# SIGTERM (it held the open in the kernel, deaf to every signal); a pipe
# with a writer (bash's <(...)) is read.
mkfifo "$scratch/firmware.fifo"
timeout -k 3 20 "$simulator" -- inspect "$scratch/firmware.fifo" >/dev/null 2>"$scratch/ffifo.err" &
inspecting=$!
sleep 0.5
kill -TERM $inspecting
began=$SECONDS
wait $inspecting
rc=$?
[ $rc -eq 143 ] || fail "inspect of a FIFO nobody writes to, after one SIGTERM, ended with $rc (wanted 143): $(cat "$scratch/ffifo.err")"
[ $((SECONDS - began)) -le 3 ] || fail "inspect of a FIFO nobody writes to took $((SECONDS - began)) s to end after SIGTERM"
timeout -k 3 20 "$simulator" -- inspect "$scratch/firmware.fifo" >/dev/null 2>"$scratch/ffifo.err"
rc=$?
[ $rc -eq 4 ] && grep -q "could not be read (nothing came from it for 5 s: a pipe nobody writes to)" "$scratch/ffifo.err" \
    || fail "inspect of a FIFO nobody writes to ended with $rc: $(cat "$scratch/ffifo.err")"
timeout -k 3 20 "$simulator" -- inspect <(cat "$scratch/update.mid") >"$scratch/ffifo.out" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "inspect of <(cat file) ended with $rc: $(cat "$scratch/ffifo.out")"
echo "ok   a firmware FIFO nobody writes to, and one with a writer"

# The report a pipe whose reader stopped reading (it is full): the first
# SIGTERM ends the run within the wait for the reader, the line said not written.
mkfifo "$scratch/stalled.fifo"
sleep 60 <"$scratch/stalled.fifo" &
stalled_reader=$!
python3 - "$scratch/stalled.fifo" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
try:
    while True:
        os.write(fd, b"x" * 4096)
except BlockingIOError:
    pass
PY
timeout -k 3 30 "$simulator" "${slow_bench[@]}" -- update "$scratch/update.mid" --all --report "$scratch/stalled.fifo" \
    >"$scratch/stalled.out" 2>"$scratch/stalled.err" &
updating=$!
for _ in $(seq 100); do grep -q '10%' "$scratch/stalled.err" 2>/dev/null && break; sleep 0.05; done
kill -TERM $updating
began=$SECONDS
wait $updating
rc=$?
kill $stalled_reader 2>/dev/null
wait $stalled_reader 2>/dev/null
[ $rc -eq 143 ] || fail "a report pipe nobody reads any more, after one SIGTERM, ended with $rc (wanted 143): $(cat "$scratch/stalled.err")"
[ $((SECONDS - began)) -le 5 ] || fail "a report pipe nobody reads any more: the run took $((SECONDS - began)) s to end after SIGTERM"
grep -q "could not be added to the report (the run was asked to end while the report's reader took nothing)" "$scratch/stalled.err" \
    || fail "a report pipe nobody reads any more said: $(cat "$scratch/stalled.err")"
echo "ok   a report pipe whose reader stopped, and SIGTERM"

# inspect --json of a file another program wrote: frames for two products, one
# of them damaged, and frames addressed to one interface.
python3 - "$scratch/other.mid" <<'PY'
import struct, sys
def frame(pid, serial, index, data_len=8):
    body = [pid >> 7 & 0x7f, pid & 0x7f]
    body += [serial >> 28 & 0x7f, serial >> 21 & 0x7f, serial >> 14 & 0x7f, serial >> 7 & 0x7f, serial & 0x7f]
    body += [index >> 7 & 0x7f, index & 0x7f, 0x60, 0x40, 0, data_len]   # transaction, command 0x2040, length
    body += [(index * 3 + i) & 0x7f for i in range(data_len)]
    checksum = (-sum(body)) & 0x7f
    return bytes([0xf0, 0x00, 0x5f, 0x2e, 0x7e] + body + [checksum, 0xf7])
track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")
for pid, serial, count, damaged in ((6, 0, 1100, {10, 500}), (13, 0x00C0FFEE, 1050, set())):
    for i in range(count):
        f = bytearray(frame(pid, serial, i))
        if i in damaged:
            f[-2] ^= 0x01
        track += b"\x00" + bytes([0xf0, len(f) - 1]) + f[1:]
track += b"\x00\xff\x2f\x00"
with open(sys.argv[1], "wb") as out:
    out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track)
PY
"$simulator" -- inspect "$scratch/other.mid" --json >"$scratch/inspect.json" 2>"$scratch/inspect.err"
rc=$?
[ $rc -eq 0 ] || fail "inspect of a file usable for one product ended with $rc: $(cat "$scratch/inspect.err")"
python3 - "$scratch/inspect.json" "$scratch/other.mid" <<'PY' || fail "inspect --json: $(cat "$scratch/inspect.json")"
import hashlib, json, os, sys
got = json.load(open(sys.argv[1]))
data = open(sys.argv[2], "rb").read()
assert got["size"] == len(data) and got["sha256"] == hashlib.sha256(data).hexdigest(), got
products = {p["productId"]: p for p in got["products"]}
assert products["0x0006"] == {"product": "Harlune", "productId": "0x0006", "framesAccepted": 1098, "framesDamaged": 2, "framesUnsendable": 0,
                              "serials": ["00000000"], "usable": False}, products
assert products["0x000D"] == {"product": "Culvast", "productId": "0x000D", "framesAccepted": 1050, "framesDamaged": 0, "framesUnsendable": 0,
                              "serials": ["00C0FFEE"], "usable": True}, products
PY
"$simulator" -- inspect "$scratch/update.mid" --json --json >/dev/null 2>&1
[ $? -eq 2 ] || fail "inspect with --json twice was not refused"
echo "ok   inspect --json of a file another program wrote"

# Port and file names holding every control character a name can (U+0001 to
# U+001F, DEL), C1 controls and ordinary UTF-8: list's table shows them
# escaped; list --json, inspect --json and a --report line are JSON a strict
# reader takes, and give each name back whole (juce::JSON wrote BEL as "\a",
# and list --json ended its lines with CRLF).
python3 - "$simulator" "$scratch" "$scratch/update.mid" <<'PY' || fail "control characters in names"
import json, os, shutil, subprocess, sys
simulator, scratch, firmware = sys.argv[1:]
every = "".join(chr(c) for c in range(1, 0x20)) + "\x7f"
names = ["all:" + every, "\x1b]0;owned\x07\x1b[2K\rMIDI 2", "c1:\u0080\u009b[31m\u009f", "\u00dcnit \u2014 Ger\u00e4t \U0001f3b9"]

def run(*args):
    r = subprocess.run([simulator, *args], capture_output=True, timeout=60)
    assert r.returncode == 0, (args, r.returncode, r.stderr)
    return r.stdout

def strict(text):
    return json.loads(text, strict=True)   # no raw control character in a string, no "\a"

bench = []
for i, name in enumerate(names):
    bench += ["--interface", "pid=6,serial=%d,mode=boot" % (i + 1), "--port-name", name]

listed = run(*bench, "--", "list", "--json")
assert b"\r" not in listed and listed.endswith(b"]\n"), listed
ports = sorted(d["input"] for d in strict(listed.decode()))
assert ports == sorted(names), ports

table = run(*bench, "--", "list").decode()
assert all(ord(c) >= 0x20 and not 0x7f <= ord(c) < 0xa0 for c in table.replace("\t", "").replace("\n", "")), repr(table)
assert '\tin "\\x1b]0;owned\\x07\\x1b[2K\\x0dMIDI 2"\t' in table, table
assert '\tin "\u00dcnit \u2014 Ger\u00e4t \U0001f3b9"\t' in table, table

named = os.path.join(scratch, "fw" + every.replace("/", "") + "\u009b \u00dcnit.mid")
shutil.copy(firmware, named)
got = strict(run("--", "inspect", named, "--json").decode())
assert got["file"] == named, got

report = os.path.join(scratch, "names.jsonl")
run(*bench, "--", "update", named, "--all", "--report", report)
raw = open(report, "rb").read()
assert b"\r" not in raw and raw.endswith(b"}\n"), raw
lines = [strict(l) for l in raw.decode().split("\n") if l]
assert len(lines) == len(names), lines
assert sorted(l["input"] for l in lines) == sorted(names) and all(l["output"] == l["input"] for l in lines), lines
assert all(l["file"] == os.path.basename(named) and l["outcome"] == "updated" for l in lines), lines
PY
echo "ok   control characters in port and file names: escaped in the table, whole in the JSON"


# A closed pipe or a full disk: never silent, never a success.
bench=(--interface pid=6,serial=1,mode=boot)
"$simulator" "${bench[@]}" -- update "$scratch/update.mid" --all 2>"$scratch/pipe.err" | true
rc=${PIPESTATUS[0]}
[ $rc -eq 5 ] || fail "update | true ended with $rc (wanted 5)"
grep -q 'could not write to standard output' "$scratch/pipe.err" || fail "update | true said: $(tail -n2 "$scratch/pipe.err")"
"$simulator" "${bench[@]}" -- update "$scratch/update.mid" --all >/dev/full 2>"$scratch/full.err"
rc=$?
[ $rc -eq 5 ] || fail "update >/dev/full ended with $rc (wanted 5)"
grep -q 'could not write to standard output' "$scratch/full.err" || fail "update >/dev/full said: $(tail -n2 "$scratch/full.err")"
"$simulator" "${bench[@]}" -- update "$scratch/update.mid" --all >"$scratch/fullerr.out" 2>/dev/full
rc=$?
[ $rc -eq 5 ] || fail "update 2>/dev/full ended with $rc (wanted 5)"
grep -q 'could not write to standard error' "$scratch/fullerr.out" || fail "update 2>/dev/full said: $(cat "$scratch/fullerr.out")"
echo "ok   a closed pipe, a full disk"

# Closed standard streams: never a hang, never a success whose result went nowhere.
for n in 1 2 3 4 5 6; do
    timeout 30 "$simulator" "${bench[@]}" -- update "$scratch/update.mid" --all >"$scratch/noerr.out" 2>&-
    rc=$?
    [ $rc -eq 0 ] && grep -q '^00000001  Harlune  updated$' "$scratch/noerr.out" \
        || { fail "update 2>&- (run $n) ended with $rc: $(cat "$scratch/noerr.out")"; break; }
done
timeout 30 "$simulator" "${bench[@]}" -- update "$scratch/update.mid" --all >&- 2>"$scratch/noout.err"
rc=$?
[ $rc -eq 5 ] || fail "update >&- ended with $rc (wanted 5)"
grep -q 'standard output is closed' "$scratch/noout.err" || fail "update >&- said: $(tail -n2 "$scratch/noout.err")"
timeout 30 "$simulator" "${bench[@]}" -- list <&- >"$scratch/noin.out" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "list <&- ended with $rc: $(cat "$scratch/noin.out")"
echo "ok   closed standard streams"

# The transcript, and its refusals.
"$simulator" "${bench[@]}" --transcript "$scratch/t.txt" -- list >/dev/null 2>&1 || fail "list with a transcript failed"
grep -q '^0006:00000001 R f0 ' "$scratch/t.txt" && grep -q '^0006:00000001 S f0 ' "$scratch/t.txt" \
    || fail "the transcript holds: $(cat "$scratch/t.txt")"
for bad in / /nonexistent/folder/t.txt; do
    "$simulator" "${bench[@]}" --transcript "$bad" -- list >/dev/null 2>"$scratch/t.err"
    rc=$?
    [ $rc -eq 2 ] || fail "--transcript $bad ended with $rc (wanted 2)"
    grep -q -- "--transcript $bad" "$scratch/t.err" || fail "--transcript $bad said: $(cat "$scratch/t.err")"
done
echo "ok   the transcript"

# On a terminal the progress is live.
script -qec "'$simulator' ${bench[*]} -- update '$scratch/update.mid' --all" /dev/null >"$scratch/tty.out" 2>&1
grep -q 'frames/s' "$scratch/tty.out" && grep -q $'\x1b\[' "$scratch/tty.out" \
    || fail "no live progress on a terminal: $(head -c 400 "$scratch/tty.out" | cat -v)"
echo "ok   live progress on a terminal"

# A file name that is not UTF-8 is opened by its bytes.
odd="$scratch/lat"$'\xe9'"1.mid"
cp "$scratch/update.mid" "$odd"
"$simulator" "${bench[@]}" -- update "$odd" --all >"$scratch/odd.out" 2>"$scratch/odd.err"
rc=$?
[ $rc -eq 0 ] || fail "a file name that is not UTF-8 ended with $rc: $(cat "$scratch/odd.err")"
rm -f "$odd"
"$simulator" "${bench[@]}" -- update "$odd" --all >/dev/null 2>"$scratch/odd.err"
grep -q "lat"$'\xef\xbf\xbd'"1.mid could not be read" "$scratch/odd.err" || fail "the missing odd name was shown as: $(cat -v "$scratch/odd.err")"
echo "ok   a file name that is not UTF-8"

# ACKs slower than the time-out: found at once, then the first frame times out.
"$simulator" --interface pid=6,serial=1,mode=boot,ack-delay-ms=1100 -- update "$scratch/update.mid" --all \
    >"$scratch/slow.out" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "ACKs after 1.1 s ended with $rc (wanted 1)"
grep -q 'did not acknowledge frame 1 of 1500 within 1 s' "$scratch/slow.out" || fail "ACKs after 1.1 s said: $(cat "$scratch/slow.out")"
echo "ok   ACKs slower than the time-out"

# --wait: an interface switched on 2.5 s after the start is waited for, found and
# updated; one named that never comes fails after the wait, saying so; a wait that
# is no positive number of seconds is refused before any search.
start=$(date +%s%N)
"$simulator" --interface pid=6,serial=1,mode=boot,appear-ms=2500 -- update "$scratch/update.mid" --serial 1 --wait 20 \
    >"$scratch/wait.out" 2>"$scratch/wait.err"
rc=$?
took_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ $rc -eq 0 ] || fail "update --wait for an interface switched on later ended with $rc: $(cat "$scratch/wait.out" "$scratch/wait.err")"
grep -q '^00000001  Harlune  updated$' "$scratch/wait.out" || fail "update --wait, its table: $(cat "$scratch/wait.out")"
grep -q 'waiting up to 20 s for the interface named to answer' "$scratch/wait.err" || fail "update --wait did not say it waits: $(cat "$scratch/wait.err")"
[ "$took_ms" -ge 2500 ] || fail "update --wait was done after $took_ms ms, before the interface was switched on"
"$simulator" --interface pid=6,serial=1,mode=boot,appear-ms=1500 --interface pid=6,serial=2,mode=boot -- \
    restart app --serial 1,2 --wait 20 >"$scratch/waitr.out" 2>"$scratch/waitr.err"
rc=$?
[ $rc -eq 0 ] && [ "$(grep -c 'restarted' "$scratch/waitr.out")" -eq 2 ] \
    || fail "restart --wait for one of two switched on later ended with $rc: $(cat "$scratch/waitr.out" "$scratch/waitr.err")"
start=$(date +%s%N)
"$simulator" --interface pid=6,serial=1,mode=boot -- update "$scratch/update.mid" --serial 1,5 --wait 2 \
    >"$scratch/waitn.out" 2>"$scratch/waitn.err"
rc=$?
took_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ $rc -eq 1 ] || fail "update --wait with one named never there ended with $rc (wanted 1): $(cat "$scratch/waitn.out" "$scratch/waitn.err")"
grep -q '^00000001  Harlune  updated$' "$scratch/waitn.out" || fail "update --wait, the one there: $(cat "$scratch/waitn.out")"
grep -q '^00000005  -        failed: not found: it did not answer within the 2 s waited' "$scratch/waitn.out" \
    || fail "update --wait, the one never there: $(cat "$scratch/waitn.out")"
grep -q 'not found: serial number 00000005 (it did not answer within the 2 s waited)' "$scratch/waitn.err" \
    || fail "update --wait, what stderr says of the one never there: $(cat "$scratch/waitn.err")"
[ "$took_ms" -ge 2000 ] || fail "update --wait 2 gave up after $took_ms ms"
"$simulator" --no-interfaces -- update "$scratch/update.mid" --all --wait 1 >"$scratch/waitz.out" 2>"$scratch/waitz.err"
rc=$?
[ $rc -eq 3 ] && grep -q 'no interface answered within the 1 s waited' "$scratch/waitz.err" \
    || fail "update --all --wait with nothing there ended with $rc (wanted 3): $(cat "$scratch/waitz.err")"
# Ctrl+C ends the wait at once: nothing was sent but the searches.
set -m
"$simulator" --interface pid=6,serial=1,mode=boot,appear-ms=60000 -- update "$scratch/update.mid" --serial 1 --wait 60 \
    >"$scratch/waiti.out" 2>"$scratch/waiti.err" &
pid=$!
set +m
for _ in $(seq 50); do grep -q 'waiting up to 60 s' "$scratch/waiti.err" && break; sleep 0.1; done
start=$(date +%s%N)
kill -INT $pid
wait $pid
rc=$?
took_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ $rc -eq 130 ] || fail "Ctrl+C during --wait ended with $rc (wanted 130): $(cat "$scratch/waiti.err")"
[ "$took_ms" -lt 2000 ] || fail "Ctrl+C during --wait took $took_ms ms to end it"
grep -q 'interrupted while searching: nothing was sent to any interface' "$scratch/waiti.err" \
    || fail "Ctrl+C during --wait said: $(cat "$scratch/waiti.err")"
for bad in 0 -3 3601 soon; do
    "$simulator" -- update "$scratch/update.mid" --all --wait "$bad" >/dev/null 2>"$scratch/waitb.err"
    rc=$?
    [ $rc -eq 2 ] && grep -q -- "--wait" "$scratch/waitb.err" || fail "--wait $bad ended with $rc (wanted 2): $(cat "$scratch/waitb.err")"
done
echo "ok   --wait for an interface switched on later"

# The real fennick-cli where there is no MIDI system at all.
if [ ! -e /dev/snd/seq ]; then
    "$real_cli" list >/dev/null 2>"$scratch/real.err"
    rc=$?
    [ $rc -eq 3 ] || fail "fennick-cli list without a MIDI system ended with $rc (wanted 3)"
    grep -q 'no interface answered: the MIDI system is not available' "$scratch/real.err" \
        || fail "fennick-cli list without a MIDI system said: $(cat "$scratch/real.err")"
    grep -q 'ALSA lib' "$scratch/real.err" && fail "ALSA's own lines reached the terminal: $(cat "$scratch/real.err")"
    echo "ok   no MIDI system"
else
    echo "skip no MIDI system: this machine has an ALSA sequencer"
fi

exit $((failures > 0))
