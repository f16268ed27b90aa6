#!/usr/bin/env bash
# Runs a command inside one wine session for the Windows build's tests: a
# private Xvfb (without a display, wine's message loop stalls the tests), the
# build's own wine prefix, and one persistent wineserver, so that each test
# program does not pay for starting wine's services again.
#   wine_session.sh <wine prefix> <command> [arguments...]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../window/xvfb_session.sh"
source "$here/../../scripts/windows/wine-env.sh"

prefix=$1
shift

cleanup()
{
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    xvfb_stop
}
trap cleanup EXIT

# Wine needs no atoms interned beforehand: nothing to run once the server is up.
xvfb_start true || exit 1
export FENNICK_SHARED_DISPLAY=$DISPLAY

wine_prefix "$prefix" || exit 1
wineserver -p
wineboot >/dev/null 2>&1

"$@"
