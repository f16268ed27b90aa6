#!/usr/bin/env bash
# Runs the clipboard tests against a private Xvfb.
#   clipboard_test.sh <clipboard_tests> <x11_close> [gtest arguments]
set -uo pipefail
tests=$1 closer=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_session.sh"
trap xvfb_stop EXIT
xvfb_start "$closer" || exit 1
"$tests" "$@"
