#!/usr/bin/env bash
# fennick-cli as a process, on emulated interfaces (fennick-cli-simulator):
# the JSON list, an update of three interfaces of which one fails, a bad
# command line and no interface at all, each with its exit code.
#   cli_process_test.sh CLI_SIMULATOR MAKE_FIRMWARE_FILE
set -uo pipefail

simulator="$1"
make_file="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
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
    [("Harlune", 6, "12345678", "boot"), ("Culvast", 13, "00000001", "app")], found
assert all(d["input"] and d["output"] for d in found), found
PY
echo "ok   list --json"

# --all: three interfaces of product 6, the second refusing frame 700.
"$make_file" "$scratch/update.mid" 6 1500 >/dev/null
"$simulator" --interface pid=6,serial=1,mode=boot --interface pid=6,serial=2,mode=boot,nak-at=700 \
    --interface pid=6,serial=3,mode=boot -- update "$scratch/update.mid" --all >"$scratch/update.out" 2>"$scratch/update.err"
rc=$?
[ $rc -eq 1 ] || fail "update --all with one failing ended with $rc (wanted 1)"
grep -q '^00000001  Harlune       updated$' "$scratch/update.out" || fail "interface 1 not updated: $(cat "$scratch/update.out")"
grep -q '^00000003  Harlune       updated$' "$scratch/update.out" || fail "interface 3 not updated: $(cat "$scratch/update.out")"
grep -q '^00000002  Harlune       failed: it refused frame 701 of 1500' "$scratch/update.out" \
    || fail "interface 2's failure not reported: $(cat "$scratch/update.out")"
grep -q 'Harlune SN 00000001: 100% (1500 of 1500 frames)' "$scratch/update.err" || fail "no progress lines: $(cat "$scratch/update.err")"
echo "ok   update --all, one failing"

# A bad command line.
"$simulator" -- update "$scratch/update.mid" --serial twelve >/dev/null 2>"$scratch/bad.err"
rc=$?
[ $rc -eq 2 ] || fail "a bad command line ended with $rc (wanted 2)"
grep -q -- '--serial twelve is not a serial number' "$scratch/bad.err" || fail "bad command line said: $(cat "$scratch/bad.err")"
echo "ok   a bad command line"

# Nothing connected.
"$simulator" --no-interfaces --unused-ports 2 -- list >/dev/null 2>"$scratch/none.err"
rc=$?
[ $rc -eq 3 ] || fail "no interfaces ended with $rc (wanted 3)"
grep -q 'no interface answered' "$scratch/none.err" || fail "no interfaces said: $(cat "$scratch/none.err")"
echo "ok   no interfaces"

exit $((failures > 0))
