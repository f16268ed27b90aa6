#!/usr/bin/env bash
# End-to-end journeys through fennick-simulator in a real window, driven only
# by synthesized mouse and keyboard input, and checked only by what a person
# could read: the screen (screenshots, read with OCR), the log (select all,
# copy, read the clipboard) and the emulated interfaces' transcript.
#
#   journeys_test.sh <journey> <simulator> <x11_close> <make_firmware_file> <output folder>
#   journey: search | update | oneGo | held | failures | restart | keyboard | chooser | fifo | locked | close | plugging
# The keyboard journey uses no mouse at all: the keys Tab, the arrows, Space and Return.
# The programs may be the Windows build's .exe files: they then run under wine,
# inside tests/win32/wine_session.sh.
set -uo pipefail

journey=$1 simulator=$2 closer=$3 make_firmware=$4 out=$5
here=$(cd "$(dirname "$0")" && pwd)
app=$simulator
source "$here/xvfb_session.sh"
source "$here/window_steps.sh"

work=$(mktemp -d)
sim_pid=""
cleanup()
{
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    declare -F private_bus_stop >/dev/null && private_bus_stop
    xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$work/home"
# Every update adds to the user's history: kept in the test's own folder, never the real home's.
export XDG_STATE_HOME="$work/state"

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

# The held journey holds a key as a person may: the server repeats it, as a desktop does.
[ "$journey" = held ] && export XVFB_AUTOREPEAT_DELAY_MS=250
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
    wait_for_status "Status: Update Finished" 90
    shot "finished"
    check_frames_received
    check_history updated false
    ;;

oneGo)
    # An interface running its application, updated in one go with both tick
    # boxes: Get Settings restarts it into its boot loader, finds it again and
    # asks it; after the last frame it restarts into its application and is
    # found answering there. On Linux, with a stand-in logind on a bus of its
    # own: the window holds a sleep inhibitor through the update and the
    # restart after, and lets it go while it stays open.
    logind=false
    if [[ $simulator != *.exe ]]; then
        source "$here/../sleep/private_logind.sh"
        private_bus_start "$work" && logind_start answer "$work/logind.txt" && logind=true
        $logind || fail "the stand-in logind did not start"
        export DBUS_SYSTEM_BUS_ADDRESS=$logind_bus
    fi
    start_simulator --interface pid=6,serial=0x12345678,mode=app
    click $RESTART_FIRST
    click $RESTART_WHEN_FINISHED
    shot "ticked"
    search_and_wait
    rows=$(read_rows)
    [ "$rows" = "Harlune SN: 12345678" ] || fail "the list should show the Harlune in its application but shows: ${rows:-nothing}"
    prepare_update
    click $START_UPDATE
    wait_for_status "Status: Update Finished, running its application" 90
    shot "finished"
    check_frames_received
    check_restarts_around_update
    check_history updated true
    if $logind; then
        for _ in $(seq 30); do grep -q '^released$' "$work/logind.txt" && break; sleep 0.1; done
        [ "$(grep -c '^inhibit ' "$work/logind.txt")" = 1 ] || fail "Inhibit was not called once: $(cat "$work/logind.txt")"
        grep -qx 'inhibit sleep|Fennick|updating interface firmware|block' "$work/logind.txt" \
            || fail "Inhibit's arguments: $(cat "$work/logind.txt")"
        grep -q '^released$' "$work/logind.txt" || fail "the window did not let the inhibitor go: $(cat "$work/logind.txt")"
        kill -0 "$sim_pid" 2>/dev/null || fail "the window ended before the inhibitor could be seen let go"
        private_bus_stop
    fi
    ;;

held)
    # Return held down on Start Update for three seconds, repeating 25 times a
    # second: the update starts once and runs whole, never stopped or begun
    # again. Reached with the keys, as the keyboard journey does, so that the
    # focus is where a keyboard user has it.
    write_firmware
    launch_simulator --interface pid=13,serial=1,mode=app --interface pid=6,serial=0x12345678,mode=boot,ack-delay-ms=4
    xdotool windowfocus --sync "$window" 2>/dev/null
    expected=$'Culvast SN: 00000001\nHarlune SN: 12345678 [Boot]'
    rows=""
    for _ in 1 2 3 4 5; do
        keys space
        sleep 1
        rows=$(read_rows)
        [ "$rows" = "$expected" ] && break
    done
    [ "$rows" = "$expected" ] || fail "Space on Search should list the two interfaces but the list shows: ${rows:-nothing}"
    keys Tab Tab Tab Down Down Tab Tab space   # the Harlune's row; Get Settings
    sleep 2
    keys Tab Tab Tab Tab Return                # Select File
    chooser=$(wait_for_window "Load Firmware From File" 5) || fail "Select File did not open the chooser"
    xdotool windowfocus --sync "$chooser" 2>/dev/null
    keys Return
    wait_for_line "file line" "$FILE_AREA" "File: update.mid" 20
    xdotool windowfocus --sync "$window" 2>/dev/null
    keys Tab Tab                               # Start Update
    xdotool keydown Return
    sleep 3
    xdotool keyup Return
    shot "released"
    no_key_held
    wait_for_status "Status: Update Finished" 90
    check_frames_received
    starts=$(grep -c "^0006:12345678 R $(head -n1 "$work/frames.txt")\$" "$work/transcript.txt")
    [ "$starts" -eq 1 ] || fail "frame 1 went out $starts times: the held key started the update again"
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
    keys Tab Tab Tab Tab Return         # Restart Boot, Restart App, the restart-first box, Select File, pressed
    chooser=$(wait_for_window "Load Firmware From File" 5) || fail "Select File did not open the chooser"
    shot "chooser"
    xdotool windowfocus --sync "$chooser" 2>/dev/null
    keys Return                         # the chooser opens on update.mid in the home folder
    wait_for_line "file line" "$FILE_AREA" "File: update.mid" 20
    xdotool windowfocus --sync "$window" 2>/dev/null
    keys Tab Tab Return                 # the restart-when-finished box, Start Update, pressed
    wait_for_status "Status: Update Finished" 90
    shot "finished"
    check_frames_received
    check_history updated false
    ;;

failures)
    # An interface that refuses frame 500, then one that stops answering at frame 10.
    for fault in "nak-at=500:Ack Error" "silent-at=10:Time Out Error"; do
        start_simulator --interface "pid=6,serial=0x12345678,mode=boot,${fault%%:*}"
        search_and_wait
        prepare_update
        click $START_UPDATE
        close_alert "${fault#*:}"
        shot "cancelled-${fault%%=*}"
        status=$(read_status)
        [ "$status" = "Status: Update Cancelled" ] \
            || fail "after the ${fault#*:} alert the status should read 'Status: Update Cancelled' but reads '$status'"
        words=$(read_area $WORDS_AREA | head -n1)
        case "$words" in
            *"frames. It runs its boot loader: Start Update starts over") ;;
            *) fail "beside the bar after the ${fault#*:} alert: '$words'" ;;
        esac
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
    wait_for_line "file line" "$FILE_AREA" "File: other.mid" 20
    click $START_UPDATE
    wait_for_status "Status: Update Finished" 90
    check_frames_received
    ;;

fifo)
    # A FIFO chosen as the firmware file before anything writes to it: the
    # window answers the pointer all the same (it lights Search within 3 s of
    # the pointer's coming, before the 5 s a pipe is waited for), and once a program writes
    # the file into the FIFO it is loaded and updates the interface.
    write_firmware update.mid 1001
    mkfifo "$work/home/pipe.mid" || fail "no FIFO could be made"
    start_simulator
    search_and_wait
    open_chooser
    xdotool mousemove --window "$chooser" $CHOOSER_NAME_BOX click 1
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 pipe.mid
    sleep 0.3
    xdotool mousemove --window "$chooser" $CHOOSER_OPEN click 1
    sleep 0.5
    geometry=$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=') && eval "$geometry"
    button="80x16+$((X + 130))+$((Y + 14))"
    xdotool mousemove 0 0
    sleep 0.3
    import -window root -crop "$button" "$work/unlit.png"
    xdotool mousemove --window "$window" $SEARCH
    lit="" deadline=$(($(date +%s%N) / 1000000 + 3000))
    while [ $(($(date +%s%N) / 1000000)) -lt $deadline ]; do
        sleep 0.1
        import -window root -crop "$button" "$work/lit.png"
        [ "$(compare -metric AE "$work/unlit.png" "$work/lit.png" null: 2>&1)" != "0" ] && lit=yes && break
    done
    shot "waiting-for-the-pipe"
    [ -n "$lit" ] || fail "the window did not answer the pointer while the FIFO gave nothing"
    cat "$work/home/update.mid" >"$work/home/pipe.mid" &
    wait_for_line "file line" "$FILE_AREA" "File: pipe.mid" 20
    click $START_UPDATE
    wait_for_status "Status: Update Finished" 90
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
    wait_for_status "Status: Update Finished" 120
    check_frames_received
    # Bytes 14 and 15 of a firmware frame hold its command, 40 40.
    awk '$1 == "000d:00000001" && $2 == "R" && $17 == "40" && $18 == "40"' "$work/transcript.txt" | grep -q . \
        && fail "the Culvast received a firmware frame"
    # Once the update is over the list is the user's again: a new row resets the status.
    click $ROW1
    wait_for_status "Status:" 20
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
    # Judged by what matters, not by a machine's speed: the program ends, and
    # ends without running the update out (60000 frames take minutes with
    # every message logged). How long it took is printed for the record.
    for _ in $(seq 2000); do
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.01
    done
    took=$((($(date +%s%N) - started) / 1000000))
    kill -0 "$sim_pid" 2>/dev/null && fail "the simulator still ran 20 s after its window was asked to close"
    wait "$sim_pid"
    rc=$?
    sim_pid=""
    [ $rc -eq 0 ] || fail "the simulator ended with $rc"
    echo "closed during the update in $took ms"
    heard=$(grep -c '^0006:12345678 R ' "$work/transcript.txt")
    [ "$heard" -lt 60000 ] || fail "the interface heard $heard messages: the update ran out before the program ended"
    ;;

plugging)
    # Interfaces that come and go with the window open, nothing clicked after
    # the first Search and a row: one switched on later is listed (its port
    # searched), one unplugged leaves the list, and the row selected stays
    # selected through both, as Get Settings then shows.
    start_simulator --interface pid=6,serial=0x12345678,mode=boot --interface pid=6,serial=2,mode=boot,gone-ms=24000 \
        --interface pid=13,serial=1,mode=app,appear-ms=14000
    click $SHOW_MIDI
    search_and_wait
    rows=$(read_rows)
    [ "$rows" = $'Harlune SN: 12345678 [Boot]\nHarlune SN: 00000002 [Boot]' ] \
        || fail "before the Culvast is switched on the list should show the two Harlunes but shows: ${rows:-nothing}"
    click $ROW0
    for expected in $'Harlune SN: 12345678 [Boot]\nHarlune SN: 00000002 [Boot]\nCulvast SN: 00000001' \
                    $'Harlune SN: 12345678 [Boot]\nCulvast SN: 00000001'; do
        deadline=$(($(date +%s) + 20))
        while rows=$(read_rows_with_selection); [ "$rows" != "$expected" ] && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.5; done
        [ "$rows" = "$expected" ] || fail "the list should come to show '${expected//$'\n'/ | }' by itself but shows: ${rows:-nothing}"
        shot "rows-${#expected}"
    done
    log=$(read_log)
    grep -q 'port "Virtual MIDI 3" appeared: searching for the interface behind it' <<<"$log" \
        || fail "the log does not say the Culvast's port appeared: $log"
    grep -q 'port "Virtual MIDI 2" is gone: it was unplugged or switched off' <<<"$log" \
        || fail "the log does not say the unplugged Harlune's port went: $log"
    [ "$(grep -c ' S GetDevice: ' <<<"$log")" -eq 5 ] \
        || fail "the Search should ask 2 outputs and the new port's search 3, no more: $log"
    # Bytes 14 and 15 of a GetCommandList frame hold its command, 40 03.
    asked() { awk '$1 == "0006:12345678" && $2 == "R" && $17 == "40" && $18 == "03"' "$work/transcript.txt" | wc -l; }
    click $GET_SETTINGS
    sleep 1
    [ "$(asked)" -eq 1 ] || fail "Get Settings did not go to the Harlune selected before the list changed"
    ;;

restart)
    start_simulator
    search_and_wait
    click $ROW1
    click $RESTART_BOOT
    # Empty as soon as the window has taken the click (a loaded machine may take a moment), before any search.
    for _ in 1 2 3 4 5 6 7 8; do
        rows=$(read_rows)
        [ -z "$rows" ] && break
        sleep 0.25
    done
    shot "restarted"
    [ -z "$rows" ] || fail "the list should be empty after Restart Boot but shows: $rows"
    sleep 0.5
    search_and_wait
    shot "listed-again"
    rows=$(read_rows)
    grep -qx 'Culvast SN: 00000001 \[Boot\]' <<<"$rows" || fail "after a new Search the Culvast should show '[Boot]' but the list shows: $rows"
    stop_simulator

    # One whose ACK never comes: the status says what is awaited and for how long, and Stop ends the wait.
    start_simulator --interface "pid=13,serial=1,mode=app,reset-ack-lost=1"
    search_and_wait
    click $ROW0
    click $RESTART_BOOT
    wait_for_status "Status: Restarting it into its boot loader: up to 20 s for its acknowledgement" 5
    shot "waiting-for-its-ack"
    click $START_UPDATE
    wait_for_status "Status: Stopped waiting. Search to see where the interface is." 5
    shot "stopped-waiting"
    ;;

*)
    echo "unknown journey '$journey'" >&2
    exit 2
    ;;
esac

echo "journey '$journey' passed"
