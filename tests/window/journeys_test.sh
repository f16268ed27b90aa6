#!/usr/bin/env bash
# End-to-end journeys through fennick-simulator in a real window, driven only
# by synthesized mouse and keyboard input, and checked only by what a person
# could read: the screen (screenshots, read with OCR), the log (select all,
# copy, read the clipboard) and the emulated interfaces' transcript.
#
#   journeys_test.sh <journey> <simulator> <x11_close> <make_firmware_file> <output folder>
#   journey: search | update | failures | restart | keyboard | chooser | locked | close
# The keyboard journey uses no mouse at all: the keys Tab, the arrows, Space and Return.
# The programs may be the Windows build's .exe files: they then run under wine,
# inside tests/win32/wine_session.sh.
set -uo pipefail

journey=$1 simulator=$2 closer=$3 make_firmware=$4 out=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_session.sh"

work=$(mktemp -d)
sim_pid=""
cleanup()
{
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$work/home"

# Where things stand in the window (client coordinates, as the layout puts them).
SEARCH="170 22"; SHOW_MIDI="300 22"; LOG="430 110"
ROW0="60 57"; ROW1="60 79"; LIST_AREA="13 49 254 126"   # inside the outline
GET_SETTINGS="60 200"; RESTART_BOOT="168 200"
SELECT_FILE="80 248"; FILE_AREA="20 266 300 24"; START_UPDATE="80 338"; STATUS_AREA="20 356 300 24"
CHOOSER_NAME_BOX="308 437"; CHOOSER_OPEN="543 476"   # in JUCE's own chooser, 600 x 500

fail()
{
    shot "failure"
    echo "FAIL ($journey): $*" >&2
    exit 1
}

shot() { import -window root "$out/$journey-$1.png" 2>/dev/null && echo "screenshot: $out/$journey-$1.png"; }

# Starts the simulator with the given arguments and waits for its window.
launch_simulator()
{
    # A window of a simulator that ended (an earlier test's, under wine) may
    # linger for a moment: it must not be taken for the new one.
    for _ in $(seq 50); do
        xdotool search --name '^Fennick Simulator$' >/dev/null 2>&1 || break
        sleep 0.1
    done
    # HOME is where the Linux file chooser opens. Wine keeps its own: started
    # with a new, empty HOME, it at times gave the window no input at all.
    local home=$work/home
    [[ $simulator == *.exe ]] && home=$HOME
    HOME="$home" $(runner "$simulator") "$simulator" --transcript "$work/transcript.txt" "$@" >"$work/simulator.log" 2>&1 &
    sim_pid=$!
    window=$(wait_for_window "Fennick Simulator" 15) || fail "no window titled 'Fennick Simulator' appeared"
    sleep 0.5
}

start_simulator()
{
    launch_simulator "$@"
    window_takes_input || fail "the window does not light its buttons under the pointer: it takes no input"
}

# Whether the window reads input, as a person would see it before clicking:
# the "Search" button lights up under the pointer.
window_takes_input()
{
    local X Y button geometry attempt
    geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y)=') || return 1
    eval "$geometry"
    button="80x16+$((X + 130))+$((Y + 14))"

    # A window that starts slowly (wine on a busy machine) may miss the first
    # pointer move: the pointer leaves and comes back, five times at most.
    for attempt in $(seq 5); do
        xdotool mousemove 0 0
        sleep 0.3
        import -window root -crop "$button" "$work/unlit.png"
        xdotool mousemove --window "$window" $SEARCH
        for _ in $(seq 20); do
            sleep 0.2
            import -window root -crop "$button" "$work/lit.png"
            [ "$(compare -metric AE "$work/unlit.png" "$work/lit.png" null: 2>&1)" != "0" ] && return 0
        done
    done
    return 1
}

# Ends the simulator and waits until its window is gone, so that the next
# one's window cannot be mistaken for it.
stop_simulator()
{
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
    for _ in $(seq 50); do
        xdotool search --name '^Fennick Simulator$' >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the simulator's window stayed after it ended"
}

click() { xdotool mousemove --window "$window" $1 $2 click 1; sleep 0.2; }

# Reads an area of the window (x y width height) as a person would: OCR.
read_area()
{
    local x=$1 y=$2 w=$3 h=$4 X Y
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
    import -window root -crop "${w}x${h}+$((X + x))+$((Y + y))" "$work/area.png"
    convert "$work/area.png" -negate -resize 300% -colorspace Gray "$work/area-big.png"
    tesseract "$work/area-big.png" - --psm 6 2>/dev/null | sed '/^\s*$/d'
}

read_status() { read_area $STATUS_AREA | head -n1; }
read_rows() { read_area $LIST_AREA; }

# The whole log, as Ctrl+A, Ctrl+C in the log puts it on the clipboard.
read_log()
{
    click $LOG
    xdotool key --window "$window" ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard 2>/dev/null
}

# wait_for_line <what> <area> <text> <seconds>: waits until the area's first line reads the text.
wait_for_line()
{
    local what=$1 area=$2 want=$3 seconds=$4 seen=""
    for _ in $(seq $((seconds * 4))); do
        seen=$(read_area $area | head -n1)
        [ "$seen" = "$want" ] && return 0
        sleep 0.25
    done
    fail "the $what should read '$want' but reads '$seen'"
}

wait_for_status() { wait_for_line "status line" "$STATUS_AREA" "$1" "$2"; }

# Closes the alert titled $1 with its "Shucks" button, at the middle of its foot.
close_alert()
{
    local alert WIDTH HEIGHT
    alert=$(wait_for_window "$1" 10) || fail "no '$1' alert appeared; the window shows: $(read_status)"
    sleep 0.5   # mapped is not yet painted
    shot "alert-${1// /-}"
    eval "$(xdotool getwindowgeometry --shell "$alert" | grep -E '^(WIDTH|HEIGHT)=')"
    xdotool mousemove --window "$alert" $((WIDTH / 2)) $((HEIGHT - 40)) click 1
    sleep 0.5
    xdotool search --name "^$1\$" >/dev/null 2>&1 && fail "the '$1' alert is still open after clicking 'Shucks'"
}

search_and_wait() { click $SEARCH; sleep 1; }

# write_firmware [name frames]: writes the file (default update.mid, 1001 frames for the Harlune)
# into the home folder, and its frames into frames.txt.
write_firmware()
{
    local name=${1:-update.mid} frames=${2:-1001}
    # A Windows program ends its printed lines with CR LF.
    $(runner "$make_firmware") "$make_firmware" "$work/home/$name" 6 "$frames" --list | tr -d '\r' >"$work/frames.txt" \
        || fail "could not write the firmware file"
}

# Whether the Harlune received the frames of frames.txt in order, once each.
check_frames_received()
{
    grep '^0006:12345678 R ' "$work/transcript.txt" | cut -d' ' -f3- | grep -Fx -f "$work/frames.txt" >"$work/sent.txt"
    diff -q "$work/frames.txt" "$work/sent.txt" >/dev/null \
        || fail "the interface should have received the file's $(wc -l <"$work/frames.txt") frames in order, once each; it got $(wc -l <"$work/sent.txt")"
}

# keys <key>...: typed into the focused window, a moment apart, as a person would.
keys() { xdotool key --delay 150 "$@"; sleep 0.3; }

# Get Settings on the first row, then Select File until the chooser opens; sets chooser.
open_chooser()
{
    click $ROW0
    click $GET_SETTINGS

    # "Select File" works once the interface has answered; a person would click again.
    chooser=""
    for _ in 1 2 3 4 5; do
        sleep 0.5
        click $SELECT_FILE
        chooser=$(wait_for_window "Load Firmware From File" 2) && break
    done
    [ -n "$chooser" ] || fail "the file chooser did not open"
    shot "chooser"
}

# prepare_update [frames]: Get Settings, then the file (1001 frames unless given) chosen.
prepare_update()
{
    write_firmware update.mid "${1:-1001}"
    open_chooser
    if [[ $simulator == *.exe ]]; then
        # The Windows dialog starts in the Windows user's folder, with the
        # default name filled in: replace it with the file's whole path.
        xdotool key End shift+Home
        xdotool type --delay 20 "$(winepath -w "$work/home/update.mid" 2>/dev/null)"
        sleep 0.3
        xdotool key Return
    else
        xdotool key --window "$chooser" Return
    fi
    wait_for_line "file line" "$FILE_AREA" "File: update.mid" 5
}

xvfb_start "$closer" || fail "no X server"

case "$journey" in
search)
    start_simulator
    click $SHOW_MIDI
    search_and_wait
    shot "listed"
    rows=$(read_rows)
    expected=$'Harlune SN: 12345678 [Boot]\nCulvast SN: 00000001'
    [ "$rows" = "$expected" ] || fail "the list should show the two interfaces but shows: ${rows:-nothing}"
    log=$(read_log)
    sent=$(grep -c ' S GetDevice: ' <<<"$log")
    [ "$sent" -eq 2 ] || fail "the log should show one 'S GetDevice' line per output (2) but shows $sent: $log"
    grep -q ' R RetDevice: 00 06 01 11 51 2c 78 ' <<<"$log" || fail "no RetDevice from the Harlune in the log: $log"
    grep -q ' R RetDevice: 00 0d 00 00 00 00 01 ' <<<"$log" || fail "no RetDevice from the Culvast in the log: $log"
    ;;

update)
    start_simulator
    search_and_wait
    prepare_update
    click $START_UPDATE
    wait_for_status "Status: Update Finished" 30
    shot "finished"
    check_frames_received
    ;;

keyboard)
    # The Harlune in its boot loader is the second row, so the arrows have to move to it.
    # The window starts with the keyboard on Search; nothing here moves or clicks the mouse.
    write_firmware
    launch_simulator --interface pid=13,serial=1,mode=app --interface pid=6,serial=0x12345678,mode=boot
    xdotool windowfocus --sync "$window" 2>/dev/null
    expected=$'Culvast SN: 00000001\nHarlune SN: 12345678 [Boot]'
    rows=""
    for _ in 1 2 3 4 5; do   # a window that starts slowly may miss the first key
        keys space
        sleep 1
        rows=$(read_rows)
        [ "$rows" = "$expected" ] && break
    done
    shot "listed"
    [ "$rows" = "$expected" ] || fail "Space on Search should list the two interfaces but the list shows: ${rows:-nothing}"

    keys Tab Tab Tab Down Down          # Show MIDI Messages, Clear Log, the list; the second row
    shot "row-selected"
    keys Tab Tab space                  # the log, Get Settings, pressed
    sleep 2                             # Select File takes part in Tab only once the interface has answered
    keys Tab Tab Tab Return             # Restart Boot, Restart App, Select File, pressed
    chooser=$(wait_for_window "Load Firmware From File" 5) || fail "Select File did not open the chooser"
    shot "chooser"
    xdotool windowfocus --sync "$chooser" 2>/dev/null
    keys Return                         # the chooser opens on update.mid in the home folder
    wait_for_line "file line" "$FILE_AREA" "File: update.mid" 5
    xdotool windowfocus --sync "$window" 2>/dev/null
    keys Tab Return                     # Start Update, pressed
    wait_for_status "Status: Update Finished" 30
    shot "finished"
    check_frames_received
    ;;

failures)
    # An interface that refuses frame 500, then one that stops answering at frame 10.
    for fault in "nak-at=500:Ack Error" "silent-at=10:Time Out Error"; do
        start_simulator --interface "pid=6,serial=0x12345678,mode=boot,${fault%%:*}"
        search_and_wait
        prepare_update
        click $START_UPDATE
        close_alert "${fault#*:}"
        status=$(read_status)
        [ "$status" = "Status: Update Cancelled" ] \
            || fail "after the ${fault#*:} alert the status should read 'Status: Update Cancelled' but reads '$status'"
        stop_simulator
    done
    ;;

chooser)
    # JUCE's own chooser (no zenity or kdialog here) opens with update.mid
    # highlighted; the name typed into its box is the file loaded, confirmed
    # with the mouse. Both files are for the Harlune.
    write_firmware update.mid 1001
    write_firmware other.mid 1003
    start_simulator
    search_and_wait
    open_chooser
    xdotool mousemove --window "$chooser" $CHOOSER_NAME_BOX click 1
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 other.mid
    sleep 0.3
    shot "chooser-typed"
    xdotool mousemove --window "$chooser" $CHOOSER_OPEN click 1
    wait_for_line "file line" "$FILE_AREA" "File: other.mid" 5
    click $START_UPDATE
    wait_for_status "Status: Update Finished" 30
    check_frames_received
    ;;

locked)
    # While an update runs, a click on another row and the arrow keys leave
    # the selection, and the update, where they are.
    start_simulator --interface pid=6,serial=0x12345678,mode=boot,ack-delay-ms=5 --interface pid=13,serial=1,mode=app
    search_and_wait
    prepare_update
    click $START_UPDATE
    sleep 0.5
    click $ROW1
    keys Down Up Down
    shot "locked"
    status=$(read_status)
    [ "$status" = "Status: Update in Progress" ] || fail "a click in the list during the update left the status '$status'"
    wait_for_status "Status: Update Finished" 60
    check_frames_received
    # Bytes 14 and 15 of a firmware frame hold its command, 40 40.
    awk '$1 == "000d:00000001" && $2 == "R" && $17 == "40" && $18 == "40"' "$work/transcript.txt" | grep -q . \
        && fail "the Culvast received a firmware frame"
    # Once the update is over the list is the user's again: a new row resets the status.
    click $ROW1
    wait_for_status "Status:" 5
    ;;

close)
    # Closing the window in the middle of a fast update, with every message logged.
    start_simulator
    click $SHOW_MIDI
    search_and_wait
    prepare_update 60000
    click $START_UPDATE
    sleep 1
    status=$(read_status)
    [ "$status" = "Status: Update in Progress" ] || fail "the update should be running but the status reads '$status'"
    started=$(date +%s%N)
    "$closer" "$window"
    for _ in $(seq 200); do
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.01
    done
    took=$((($(date +%s%N) - started) / 1000000))
    kill -0 "$sim_pid" 2>/dev/null && fail "the simulator still ran 2 s after its window was asked to close"
    wait "$sim_pid"
    rc=$?
    sim_pid=""
    [ $rc -eq 0 ] || fail "the simulator ended with $rc"
    echo "closed during the update in $took ms"
    [ $took -lt 500 ] || fail "closing during the update took $took ms"
    ;;

restart)
    start_simulator
    search_and_wait
    click $ROW1
    click $RESTART_BOOT
    shot "restarted"
    rows=$(read_rows)
    [ -z "$rows" ] || fail "the list should be empty at once after Restart Boot but shows: $rows"
    sleep 0.5
    search_and_wait
    shot "listed-again"
    rows=$(read_rows)
    grep -qx 'Culvast SN: 00000001 \[Boot\]' <<<"$rows" || fail "after a new Search the Culvast should show '[Boot]' but the list shows: $rows"
    ;;

*)
    echo "unknown journey '$journey'" >&2
    exit 2
    ;;
esac

echo "journey '$journey' passed"
