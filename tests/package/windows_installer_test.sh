#!/usr/bin/env bash
# The Windows installer under wine, as a user's silent install would run it:
# installs into Program Files\Fennick with a Start-menu shortcut and an
# Add/Remove Programs entry (version, publisher), the installed Fennick.exe
# opens its window and quits with 0, and the silent uninstall takes away every
# file, the shortcut and the registry entry. Also the portable zip's contents.
# Runs inside tests/win32/wine_session.sh (WINEPREFIX and the display are set).
#   windows_installer_test.sh <installer.exe> <portable.zip> <x11_close> <screenshot folder> <version>
set -uo pipefail

installer=$1 zip=$2 closer=$3 shots=$4 version=$5
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/Fennick"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Fennick.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Fennick'
installed_files=(Fennick.exe fennick-cli.exe fennick.ico README.txt LICENSE.txt Uninstall.exe)

# reg_value <name>: the value's data as reg.exe prints it, nothing if it is not there.
reg_value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }

# A run that ended half-way leaves the prefix as it was: start from nothing.
wine reg delete "$key" /f >/dev/null 2>&1
rm -rf "$folder" "$shortcut"

# The portable zip: the two programs, the README and the licence, nothing else.
names=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip") \
    || fail "the portable zip cannot be read"
[ "$names" = "Fennick.exe LICENSE.txt README.txt fennick-cli.exe" ] || fail "the portable zip holds: $names"
echo "portable zip: $(basename "$zip"), $(stat -c %s "$zip") bytes: $names"
echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"

# Install. A silent NSIS installer returns when it has finished.
wine "$installer" /S >/dev/null 2>&1 || fail "the silent install ended with an error"
for file in "${installed_files[@]}"; do
    [ -f "$folder/$file" ] || fail "the installer did not put $file into Program Files\\Fennick"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
[ "$(reg_value DisplayName)" = "Fennick" ] || fail "Add/Remove Programs names it '$(reg_value DisplayName)'"
[ "$(reg_value DisplayVersion)" = "$version" ] || fail "Add/Remove Programs shows version '$(reg_value DisplayVersion)'"
[ -n "$(reg_value Publisher)" ] || fail "Add/Remove Programs shows no publisher"
grep -q 'Uninstall.exe' <<<"$(reg_value UninstallString)" || fail "no uninstaller registered: '$(reg_value UninstallString)'"
echo "installed: ${installed_files[*]}, the shortcut, and '$(reg_value DisplayName) $(reg_value DisplayVersion)' by '$(reg_value Publisher)'"

"$here/../window/window_smoke_test.sh" "$folder/Fennick.exe" "$closer" "$shots" \
    || fail "the installed Fennick.exe did not open its window and quit with 0"

# Uninstall. The uninstaller copies itself away and returns at once: wait for it.
wine "$folder/Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall ended with an error"
for _ in $(seq 120); do
    [ ! -e "$folder" ] && [ ! -e "$shortcut" ] && [ -z "$(reg_value DisplayName)" ] && break
    sleep 0.5
done
[ ! -e "$folder" ] || fail "Program Files\\Fennick is still there after uninstalling: $(ls "$folder")"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there after uninstalling"
wine reg query "$key" >/dev/null 2>&1 && fail "the Add/Remove Programs entry is still there after uninstalling"
echo "the installer installs, starts and uninstalls cleanly"
