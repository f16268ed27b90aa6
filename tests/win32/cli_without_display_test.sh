#!/usr/bin/env bash
# fennick-cli.exe under wine with no X display: wine cannot then make the hidden
# window JUCE's message loop lives in, and the loop would wait for ever. It
# must say so and end instead.
#   cli_without_display_test.sh FENNICK_CLI_EXE
set -uo pipefail

err=$(env -u DISPLAY timeout 120 wine "$1" list 2>&1 >/dev/null)
rc=$?
if [ $rc -ne 1 ] || ! grep -q 'fennick-cli: the system gave it no message window; under wine, DISPLAY must name' <<<"$err"; then
    echo "FAIL fennick-cli.exe without a display: exit $rc (wanted 1), said: $(grep -v '^ALSA' <<<"$err" | tail -n 3)"
    exit 1
fi
echo "ok   fennick-cli.exe without a display ends with 1 and says why"
