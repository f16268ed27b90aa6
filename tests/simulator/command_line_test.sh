#!/usr/bin/env bash
# fennick-simulator's refusals before any window, and Fennick's without a
# display: a clear message, a non-zero exit code, nothing of the user's lost.
# And --help of each simulator: its usage on stdout, exit code 0.
#   command_line_test.sh FENNICK SIMULATOR [OTHER-SIMULATOR...]
set -uo pipefail

fennick="$1"
simulator="$2"
others=("${@:3}")
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME CODE PATTERN COMMAND...: the command ends with CODE and says PATTERN on stderr.
expect() {
    local name="$1" code="$2" pattern="$3"
    shift 3
    local err rc
    err="$("$@" 2>&1 >/dev/null)"
    rc=$?
    if [ "$rc" -ne "$code" ] || ! grep -q -- "$pattern" <<<"$err"; then
        echo "FAIL $name: exit $rc (wanted $code), said: $err"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

# No X server answers on this display number.
export DISPLAY=:65534

expect "a bad argument" 2 "unknown argument" "$simulator" --frobnicate 1

# expect_help PROGRAM ARGUMENTS...: the usage on stdout, nothing on stderr, exit code 0.
expect_help() {
    local out err rc
    out="$("$@" 2>"$scratch/help.err")"
    rc=$?
    # A debug build of JUCE (the sanitizers') announces its version on stderr; nothing else may come there.
    err="$(grep -v '^JUCE v[0-9.]*$' "$scratch/help.err")"
    if [ "$rc" -ne 0 ] || ! grep -q "^usage: $(basename "$1") " <<<"$out" || [ -n "$err" ]; then
        echo "FAIL $(basename "$1") ${*:2}: exit $rc (wanted 0), stdout: $out, stderr: $err"
        failures=$((failures + 1))
    else
        echo "ok   $(basename "$1") ${*:2} prints the usage"
    fi
}

for program in "$simulator" "${others[@]}"; do
    expect_help "$program" --help
    expect_help "$program" -h
    expect_help "$program" --unused-ports 1 --help
done

# Bytes that are not UTF-8 (found by the fuzzer: the parser read past them).
expect "an argument that is not text" 2 "argument 2 is not UTF-8 text" \
    "$simulator" --interface "$(printf '\xed\xed\xed\xedp')" "$(printf 'id=6,\xd4eriaL=078')"

mkdir "$scratch/folder"
expect "a transcript path that is a folder" 2 "is a folder" "$simulator" --transcript "$scratch/folder"
if [ ! -d "$scratch/folder" ]; then
    echo "FAIL the folder named as transcript is gone"
    failures=$((failures + 1))
fi

expect "a transcript path that cannot be written" 2 "cannot be written" \
    "$simulator" --transcript "$scratch/no such folder/transcript.txt"
if [ -e "$scratch/no such folder" ]; then
    echo "FAIL a folder was made for the transcript"
    failures=$((failures + 1))
fi

# A folder the user may not write (root may write any: tests/rights runs this as an ordinary user).
mkdir "$scratch/locked"
chmod 555 "$scratch/locked"
if [ "$(id -u)" -ne 0 ]; then
    expect "a transcript in a folder the user may not write" 2 "cannot be written" \
        "$simulator" --transcript "$scratch/locked/transcript.txt"
else
    echo "skip a transcript in a folder the user may not write: root writes any folder"
fi

# A good transcript path gets as far as the display, and is then empty.
printf 'old lines\n' >"$scratch/transcript.txt"
expect "the simulator without a display" 1 'cannot open the display ":65534"' \
    "$simulator" --transcript "$scratch/transcript.txt"
if [ -s "$scratch/transcript.txt" ]; then
    echo "FAIL the transcript was not emptied"
    failures=$((failures + 1))
fi

expect "Fennick without a display" 1 'cannot open the display ":65534"' "$fennick"

exit $((failures > 0))
