#!/usr/bin/env bash
# The tests whose outcome depends on the user's rights (a file nobody may read,
# a folder that cannot be written), run as an ordinary user: CI runs as root,
# who may read and write anything, so there they would otherwise be skipped.
#   as_ordinary_user.sh SESSION_TESTS FENNICK SIMULATOR
# As root, the programs are copied where the user "nobody" may run them and run
# as that user (setpriv); as anyone else, they run as they are.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
failures=0

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    cp "$1" "$2" "$3" "$here/../simulator/command_line_test.sh" "$scratch/"
    chmod 755 "$scratch"/*
    mkdir "$scratch/home"
    chown nobody:nogroup "$scratch/home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$scratch/home" TMPDIR="$scratch/home")
    set -- "$scratch/$(basename "$1")" "$scratch/$(basename "$2")" "$scratch/$(basename "$3")"
    command_line_test=$scratch/command_line_test.sh
else
    command_line_test=$here/../simulator/command_line_test.sh
fi

echo "as $("${as_user[@]}" id -un)"
output=$("${as_user[@]}" "$1" --gtest_filter='OutsideFiles.aFileNobodyMayReadCannotBeOpened' 2>&1)
rc=$?
echo "$output" | grep -E '^\[ +(OK|FAILED|SKIPPED) +\]'
if [ $rc -ne 0 ] || ! grep -q '^\[       OK \] OutsideFiles.aFileNobodyMayReadCannotBeOpened' <<<"$output"; then
    echo "FAIL the unreadable file case did not pass as an ordinary user:"
    echo "$output" | tail -n 20
    failures=$((failures + 1))
fi

output=$("${as_user[@]}" "$command_line_test" "$2" "$3" 2>&1)
rc=$?
echo "$output"
if [ $rc -ne 0 ] || ! grep -q '^ok   a transcript in a folder the user may not write' <<<"$output"; then
    echo "FAIL the simulator's refusals as an ordinary user"
    failures=$((failures + 1))
fi

exit $((failures > 0))
