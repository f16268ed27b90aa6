#!/usr/bin/env bash
# Makes the Debian package of a build and checks it as Debian and a desktop
# would: lintian (no errors), the dependencies (computed, and satisfiable on
# this machine), the files it installs, the desktop entry and the AppStream
# metadata as installed, the programs' hardening (hardening-check), and
# Fennick started from the installed path under Xvfb.
#   debian_package_test.sh <build folder> <x11_close> <screenshot folder> <version>
set -uo pipefail

build=$1 closer=$2 shots=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack could not make the package"; }
deb=$work/fennick_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# lintian prints every tag; the package fails on errors only.
lintian --fail-on error --no-tag-display-limit "$deb" 2>/dev/null | tee "$work/lintian.txt"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors"
echo "lintian: $(grep -c '^E:' "$work/lintian.txt") errors, $(grep -c '^W:' "$work/lintian.txt") warnings"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libx11-6 libxext6 libasound2 libdbus-1-3 libfreetype6 libc6; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "zenity | kdialog" ] || fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)'"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# Whether dpkg would install it here, every dependency met (dpkg asks for root even to try).
if [ "$(id -u)" -eq 0 ]; then
    dpkg --dry-run -i "$deb" >/dev/null || fail "dpkg would not install the package here"
else
    echo "not root: dpkg's trial install is left out"
fi

root=$work/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"

app_id=$(basename "$(ls "$root"/usr/share/applications/*.desktop)" .desktop)
for file in usr/bin/fennick usr/bin/fennick-cli \
            "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
            usr/share/icons/hicolor/scalable/apps/fennick.svg usr/share/icons/hicolor/48x48/apps/fennick.png \
            usr/share/icons/hicolor/256x256/apps/fennick.png \
            usr/share/doc/fennick/README.md usr/share/doc/fennick/docs/command-line.md \
            usr/share/doc/fennick/LICENSE usr/share/doc/fennick/copyright \
            usr/share/doc/fennick/changelog.gz usr/share/man/man1/fennick.1.gz usr/share/man/man1/fennick-cli.1.gz; do
    [ -f "$root/$file" ] || fail "the package does not install /$file"
done
# Its documentation names no program it does not install: the simulators and the test tools are
# the source tree's (the picture's file name, fennick-simulator.png, is no program).
doc=$root/usr/share/doc/fennick
named=$(grep -n -o -P 'fennick-simulator(?!\.png)|fennick-cli-simulator|fennick-port-bench|make_firmware_file' \
            "$doc/README.md" "$doc/docs/command-line.md" \
        ; for page in "$root"/usr/share/man/man1/*.gz; do zcat "$page" | grep -n -o -P 'simulator|make_firmware_file' | sed "s|^|$page:|"; done)
[ -z "$named" ] || fail "the installed documentation names programs the package does not install: $named"
grep -q '^## Installing' "$doc/README.md" && grep -q '^## From the command line' "$doc/README.md" \
    && grep -q '^## Exit codes' "$doc/docs/command-line.md" || fail "the installed README or command-line.md lost its own parts"

[ "$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/48x48/apps/fennick.png")" = "48x48" ] \
    || fail "the 48x48 icon is not 48x48 pixels"

desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry is not valid"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$app_id.desktop")
[ -x "$root/usr/bin/$exec_line" ] || fail "the desktop entry starts '$exec_line', which the package does not install"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "the AppStream metadata is not valid"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" \
    || fail "the AppStream metadata names no release $version"

# Built with Debian's hardening flags: PIE, stack protector, fortified calls,
# read-only relocations bound at start. Debian 12's dpkg-buildflags does not
# add -fcf-protection, which its hardening-check looks for all the same.
for program in fennick fennick-cli; do
    hardening-check --nocfprotection "$root/usr/bin/$program" >"$work/hardening.txt" 2>&1 \
        || { cat "$work/hardening.txt"; fail "/usr/bin/$program is not hardened as Debian's packages are"; }
done
echo "hardening-check: fennick and fennick-cli are PIE, stack-protected, fortified, RELRO and bound now"

"$root/usr/bin/fennick-cli" --help | grep -q '^usage: fennick-cli list' || fail "the installed fennick-cli does not start"

"$here/../window/window_smoke_test.sh" "$root/usr/bin/fennick" "$closer" "$shots" \
    || fail "the installed Fennick did not open its window and quit cleanly"
echo "the package installs, validates and starts"
