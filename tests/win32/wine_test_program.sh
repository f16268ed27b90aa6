#!/usr/bin/env bash
# Runs one Windows test program under wine: what ctest and GoogleTest's
# discovery start for each test of the Windows build.
#
# Wine's launcher, quiet as the tests keep it (WINEDEBUG=-all), once in a few
# thousand starts ends at once with an error code and prints nothing; seen once
# in a CI run, on a test that cannot fail that way. A test program always
# prints something (GoogleTest's first line comes before any test runs), so a
# start that printed nothing at all is wine's, not the test's: it is said on
# stderr and started once more. Anything the program printed counts as its own
# result, whatever it is.
set -uo pipefail

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for attempt in 1 2; do
    wine "$@" >"$out" 2>"$err"
    rc=$?
    cat "$out"
    cat "$err" >&2
    if [ $rc -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ $attempt -eq 2 ]; then
        exit $rc
    fi
    echo "wine_test_program: wine ended $1 with $rc before it printed anything; starting it once more" >&2
done
