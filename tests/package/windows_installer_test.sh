#!/usr/bin/env bash
# The Windows installer under wine, as a user's silent install would run it:
# installs into Program Files\Fennick with a Start-menu shortcut and an
# Add/Remove Programs entry (version, publisher), the installed Fennick.exe
# opens its window and quits with 0, and the silent uninstall takes away every
# file, the shortcut and the registry entry. Also the portable zip's contents.
# Into a folder of the user's choosing outside Program Files, the installer
# runs icacls to give it rights only administrators can write, and into
# Program Files it does not (wine's icacls does nothing, so the rights
# themselves cannot be seen here: the test reads the command lines the
# installer started from wine's process trace).
# Runs inside tests/win32/wine_session.sh (WINEPREFIX and the display are set).
#   windows_installer_test.sh <installer.exe> <portable.zip> <x11_close> <screenshot folder> <version>
set -uo pipefail

installer=$1 zip=$2 closer=$3 shots=$4 version=$5
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/Fennick"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Fennick.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Fennick'
installed_files=(Fennick.exe fennick-cli.exe fennick.ico README.txt LICENSE.txt docs/command-line.md Uninstall.exe)

# icacls_runs <log>: the icacls command lines in a wine process trace, one a line, as Windows got them.
icacls_runs() {
    sed -n 's/.*NtCreateUserProcess .* image L"C:\\\\windows\\\\system32\\\\icacls.exe" cmdline L"\(.*\)" parent.*/\1/p' "$1" \
        | sed 's/\\\\/\\/g; s/\\"/"/g'
}

# reg_value <name>: the value's data as reg.exe prints it, nothing if it is not there.
reg_value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }

# A run that ended half-way leaves the prefix as it was: start from nothing.
wine reg delete "$key" /f >/dev/null 2>&1
rm -rf "$folder" "$shortcut"

# The portable zip: the two programs, the README, the licence and the command line's reference, nothing else.
names=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip") \
    || fail "the portable zip cannot be read"
[ "$names" = "Fennick.exe LICENSE.txt README.txt docs/command-line.md fennick-cli.exe" ] || fail "the portable zip holds: $names"
echo "portable zip: $(basename "$zip"), $(stat -c %s "$zip") bytes: $names"
echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"

# Install. A silent NSIS installer returns when it has finished.
WINEDEBUG=-all,trace+process wine "$installer" /S >/dev/null 2>"$logs/install-trace.log" \
    || fail "the silent install ended with an error"
grep -q 'trace:process:' "$logs/install-trace.log" || fail "wine traced no processes: the icacls check below would see nothing"
[ -z "$(icacls_runs "$logs/install-trace.log")" ] \
    || fail "the installer changed the rights of Program Files\\Fennick: $(icacls_runs "$logs/install-trace.log")"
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

# A folder of the user's choosing outside Program Files (NSIS takes /D= unquoted,
# so without a space): its rights are set
# before anything is put into it, owner first, then who may do what.
custom='C:\Tools\Fennick'
custom_folder="$drive_c/Tools/Fennick"
rm -rf "$drive_c/Tools"
WINEDEBUG=-all,trace+process wine "$installer" /S "/D=$custom" >/dev/null 2>"$logs/custom-install-trace.log" \
    || fail "the silent install into $custom ended with an error"
for file in "${installed_files[@]}"; do
    [ -f "$custom_folder/$file" ] || fail "the installer did not put $file into $custom"
done
expected_icacls="\"C:\\windows\\system32\\icacls.exe\" \"$custom\" /setowner *S-1-5-32-544 /T /C /Q
\"C:\\windows\\system32\\icacls.exe\" \"$custom\" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX /T /C /Q"
got_icacls=$(icacls_runs "$logs/custom-install-trace.log")
[ "$got_icacls" = "$expected_icacls" ] || fail "into $custom the installer ran icacls as:
$got_icacls
and not as:
$expected_icacls"
echo "into $custom: the rights set by $(wc -l <<<"$got_icacls") icacls runs (owner Administrators; Administrators and SYSTEM full, Users read and run)"
wine "$custom_folder/Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall from $custom ended with an error"
for _ in $(seq 120); do
    [ ! -e "$custom_folder" ] && [ -z "$(reg_value DisplayName)" ] && break
    sleep 0.5
done
[ ! -e "$custom_folder" ] || fail "$custom is still there after uninstalling: $(ls "$custom_folder")"
rm -rf "$drive_c/Tools"

echo "the installer installs, starts and uninstalls cleanly"
