#!/usr/bin/env bash
# Runs a GoogleTest program against a private Xvfb (the clipboard and accessibility tests).
#   gtest_on_xvfb.sh <test program> <x11_close> [gtest arguments]
set -uo pipefail
tests=$1 closer=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_session.sh"
trap xvfb_stop EXIT
xvfb_start "$closer" || exit 1
"$tests" "$@"
