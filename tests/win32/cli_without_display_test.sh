#!/usr/bin/env bash
# fennick-cli.exe under wine with no X display. The command line runs on the
# engine's own loop and needs no window, not even a hidden one, so it works
# where a service or a remote shell has no desktop: here (no interface on any
# port) a search that ends, says so, and exits with 3, instead of waiting for
# a window that cannot be made.
#   cli_without_display_test.sh FENNICK_CLI_EXE
set -uo pipefail

err=$(env -u DISPLAY timeout 120 wine "$1" list 2>&1 >/dev/null)
rc=$?
if [ $rc -ne 3 ] || ! grep -q '^fennick-cli: no interface answered' <<<"$err"; then
    echo "FAIL fennick-cli.exe without a display: exit $rc (wanted 3), said: $(grep -v '^ALSA' <<<"$err" | tail -n 3)"
    exit 1
fi
echo "ok   fennick-cli.exe without a display searches, says nothing answered, and ends with 3"
