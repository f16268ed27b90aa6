#!/usr/bin/env bash
# Inside the virtual machine of scripts/vm: the shipped programs over the
# kernel's MIDI ports. fennick-port-bench puts emulated interfaces on the
# snd-virmidi devices; fennick-cli and fennick reach them through JUCE's ALSA
# backend, fennick-cli.exe and Fennick.exe through wine's Windows MIDI, the page
# (build/web, or WEB_DIR) through Chromium's Web MIDI.
#   real_ports_test.sh <part>... with parts: cli usb window wine page (CI's), wine-window-update, wine-claims,
#   alsa-input (the Linux input's cases alone; cli runs them too), and over a USB MIDI class
#   device (scripts/vm --usb-midi; tests/realports/usb_cases.sh) usb-window, usb-monitor and usb-page
# Environment: BUILD (the Linux build, default build/test), WINDOWS_BUILD
# (default build/windows), VM_OUT (transcripts and screenshots are kept there).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-build/test}
windows_build=${WINDOWS_BUILD:-build/windows}
out=${VM_OUT:-$(mktemp -d)}
cli=$build/Source/fennick-cli
make_file=$build/tests/make_firmware_file
work=$(mktemp -d)
failures=0

# Each result with the seconds since the start, as the parts' budget is watched.
fail() { echo "FAIL [${SECONDS}s] $*"; failures=$((failures + 1)); }
pass() { echo "ok   [${SECONDS}s] $*"; }

source "$here/port_bench.sh"
source "$here/usb_cases.sh"
trap 'stop_bench; usb_gadget_remove "$usb_gadget"; rm -rf "$work"' EXIT

# The firmware frames (command 40 40) an interface heard, one per line, from a transcript.
frames_heard() { awk -v who="$2" '$1 == who && $2 == "R" && $17 == "40" && $18 == "40"' "$1" | cut -d' ' -f3-; }

# Whether it heard exactly the first N frames of the file, in order, once each.
heard_first() # <transcript> <who> <N>
{
    frames_heard "$1" "$2" >"$work/heard.txt"
    head -n "$3" "$work/frames.txt" | diff -q - "$work/heard.txt" >/dev/null
}

"$make_file" "$work/update.mid" 6 1001 --list >"$work/frames.txt" || { echo "FAIL no firmware file"; exit 1; }

# In a window journey's subshell: the window steps, an X server of its own, and the program
# ($app_pid, once started) ended with the subshell.
window_session()
{
    export PATIENCE=${PATIENCE:-6}
    source "$here/../window/xvfb_session.sh"
    source "$here/../window/window_steps.sh"
    trap 'kill $app_pid 2>/dev/null; xvfb_stop' EXIT
    mkdir -p "$work/home"
    xvfb_start "$build/tests/window/x11_close" || fail "no X server"
}

# window_journey <name> <program> <transcript> <how far>: Search and the two rows read off
# the screen; with "update" then Get Settings, the file from the home folder, Start Update
# to "Status: Update Finished" and the frames in the transcript; with "oneGo" the same for
# one Harlune running its application, both tick boxes ticked first, to "Status: Update
# Finished, running its application" and the two restarts around the frames. In a subshell, as the
# window steps end the script they run in on a failure.
window_journey()
(
    journey=$1 app=$2 transcript=$3 how_far=$4
    make_firmware=$make_file
    window_session
    [[ $app == *.exe ]] && wineserver -p 600

    HOME=$([[ $app == *.exe ]] && echo "$HOME" || echo "$work/home") $(runner "$app") "$app" >"$out/$journey.log" 2>&1 &
    app_pid=$!
    window=$(wait_for_window Fennick $((20 * patience))) || fail "no window titled 'Fennick' appeared"
    echo "     [${SECONDS}s] the window is there"
    window_takes_input || fail "the window takes no input"
    expected=$'Harlune SN: 12345678 [Boot]\nCulvast SN: 00000001'
    if [ "$how_far" = oneGo ]; then
        # Both tick boxes: restarted into its boot loader by Get Settings, into its application after.
        click $RESTART_FIRST
        click $RESTART_WHEN_FINISHED
        expected="Harlune SN: 12345678"
    fi
    search_and_wait
    sleep "$patience"
    rows=$(read_rows)
    # In the order the replies arrived, which over real ports is not always the order
    # asked: with the Culvast's first, the Harlune's row (the one updated) is the second.
    if [ "$rows" != "$expected" ] && [ "$rows" = "$(tac <<<"$expected")" ]; then
        ROW0=$ROW1
    else
        [ "$rows" = "$expected" ] || fail "the list shows: ${rows:-nothing}"
    fi
    echo "     [${SECONDS}s] searched: the rows are there"
    if [ "$how_far" = update ] || [ "$how_far" = oneGo ]; then
        prepare_update
        echo "     [${SECONDS}s] file selected"
        # Start Update, judged by the interface's transcript, not by reading the
        # screen (which takes the machine's one processor from the window). One
        # click and nothing else: back from the chooser's modal loop, the window
        # must take it at once, though no other event follows it.
        click $START_UPDATE
        started=""
        for _ in $(seq $((10 * patience))); do
            sleep 1
            [ -n "$(frames_heard "$transcript" 0006:12345678)" ] && started=yes && break
        done
        [ -n "$started" ] || fail "no frame went out within $((10 * patience)) s of the click on Start Update"
        if [ "$how_far" = oneGo ]; then
            wait_for_status "Status: Update Finished, running its application" $((20 * patience))
            shot "finished"
            check_frames_received "$transcript"
            check_restarts_around_update "$transcript"
        else
            wait_for_status "Status: Update Finished" $((20 * patience))
            shot "finished"
            check_frames_received "$transcript"
        fi
    fi
    "$build/tests/window/x11_close" "$window"
    echo "journey $journey passed"
)

# window_part <name> <program> <how far> <what it shows>: a Harlune in its boot loader and
# a Culvast, clock every 20 ms on their ports, and the window journey.
window_part()
{
    start_bench "$1" --clock-ms 20 --interface pid=6,serial=0x12345678,mode=boot --interface pid=13,serial=1,mode=app || return
    window_journey "real-$1" "$2" "$out/$1.txt" "$3" && pass "$4" || fail "$4"
    stop_bench
}

# Chromium lists a card's sequencer clients only once udev's database names the card, and
# this machine's init starts no udev: started here (it takes the machine for a chroot
# unless told not to). Cards that come later (a USB device enumerated) it names as they come.
start_udev()
{
    pgrep -x systemd-udevd >/dev/null && return
    SYSTEMD_IGNORE_CHROOT=1 /lib/systemd/systemd-udevd --daemon 2>>"$out/udev.log"
    SYSTEMD_IGNORE_CHROOT=1 udevadm trigger --action=add --subsystem-match=sound
    SYSTEMD_IGNORE_CHROOT=1 udevadm settle -t 20
}

use_wine()
{
    source "$here/../../scripts/windows/wine-env.sh"
    export WINEPREFIX=$PWD/$windows_build/wine-prefix
}

fennick_exe=$windows_build/Source/Fennick_artefacts/Release/Fennick.exe

# The Linux input's cases. fennick-alsa-peer is another program on the sequencer.
peer=$build/tests/fennick-alsa-peer
# Another build's programs may be put in their place, to compare (MONITOR_CLI, SEARCH_AFTER_RESTART).
monitor_cli=${MONITOR_CLI:-$cli}
search_after_restart=${SEARCH_AFTER_RESTART:-$build/tests/fennick-search-after-restart}

# A process's resident memory in kB.
rss_of() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

# The window's steps on the session: Restart Boot, then one Search; Restart App, then one.
search_after_restart_case()
{
    start_bench restart --interface pid=6,serial=0x12345678,mode=app || return
    "$search_after_restart" 12345678 >"$work/search.txt" 2>&1 \
        && pass "the first Search after Restart Boot, and after Restart App, finds the interface" \
        || fail "a Search right after a restart: $(cat "$work/search.txt")"
    stop_bench
}

# endless_sysex_case <what> <seconds> <once | at-most-once> <peer arguments...>: monitor beside
# an endless SysEx (clock inside it every 100 ms, a note on after it): its memory stays flat and
# it goes on printing; the SysEx it dropped is said once (or, where events may be lost, at most
# once). Prints the SysEx bytes sent and the memory.
endless_sysex_case()
{
    local what=$1 seconds=$2 times=$3
    shift 3
    "$peer" "$@" 2>"$work/peer.err" &
    local peer_pid=$!
    sleep 0.3
    # Ended two seconds after the peer is done, however long a loaded machine takes to send.
    "$monitor_cli" monitor --seconds $((seconds + 120)) >"$work/monitor.txt" 2>"$work/monitor.err" &
    local monitor_pid=$!
    sleep 3
    local before after
    before=$(rss_of $monitor_pid)
    wait $peer_pid
    sleep 2
    after=$(rss_of $monitor_pid)
    kill -TERM $monitor_pid 2>/dev/null # a background job of a script ignores Ctrl+C
    wait $monitor_pid
    local said clocks
    said=$(grep -c 'a SysEx longer than 65536 bytes on input .* was dropped' "$work/monitor.err")
    clocks=$(grep -c ' R f8$' "$work/monitor.txt")
    echo "     $what: $(cat "$work/peer.err" | sed 's/^fennick-alsa-peer: //'); monitor ${before:-?} kB after 3 s," \
        "${after:-?} kB at the end; the drop said $said time(s); $clocks clocks printed"
    local said_right=$((said <= 1))
    [ "$times" = once ] && said_right=$((said == 1))
    [ -n "$before" ] && [ -n "$after" ] && [ $((after - before)) -lt 2048 ] && [ $said_right -eq 1 ] && [ "$clocks" -ge $((seconds * 5)) ] \
        && tail -n 1 "$work/monitor.txt" | grep -q ' R Note on C3$' \
        && pass "monitor beside an endless SysEx $what: memory flat, later messages printed" \
        || fail "monitor beside an endless SysEx $what: $(tail -n 3 "$work/monitor.txt"; cat "$work/monitor.err")"
}

# A port that goes and comes back: said once, and read again.
port_cycle_case()
{
    "$peer" cycle 2 2.5 2 2>"$work/peer.err" &
    local peer_pid=$!
    sleep 0.5
    "$monitor_cli" monitor --seconds 6 >"$work/monitor.txt" 2>"$work/monitor.err"
    wait $peer_pid
    [ "$(grep -c '^fennick-cli: input "Fennick test peer" went away$' "$work/monitor.err")" -eq 1 ] \
        && [ "$(grep -c '^fennick-cli: input "Fennick test peer" appeared: monitoring it$' "$work/monitor.err")" -eq 1 ] \
        && grep -q ' R Note on C3$' "$work/monitor.txt" && grep -q ' R Note on C#3$' "$work/monitor.txt" \
        && pass "monitor across a port that went away and came back" \
        || fail "monitor across a port that went away and came back: $(cat "$work/monitor.err"; tail -n 2 "$work/monitor.txt")"
}

# An update on the unit's own port while another writer pours an endless SysEx into it (its
# bytes reach Fennick's input between the unit's ACKs): each update either finishes whole or
# fails with its reason, and fennick-cli's memory stays bounded.
endless_sysex_update_case()
{
    start_bench endless-update --interface pid=6,serial=1,mode=boot || return
    "$peer" rawmidi /dev/snd/midiC0D0 20 500000 2>"$work/peer.err" &
    local peer_pid=$! round rc peak outcomes="" broken=""
    sleep 0.5
    for round in 1 2 3; do
        "$cli" update "$work/update.mid" --serial 1 >"$work/endless-update.txt" 2>&1 &
        local cli_pid=$! rss
        peak=0
        while kill -0 $cli_pid 2>/dev/null; do
            rss=$(rss_of $cli_pid)
            [ -n "$rss" ] && [ "$rss" -gt "$peak" ] && peak=$rss
            sleep 0.1
        done
        wait $cli_pid
        rc=$?
        outcomes="$outcomes $rc:${peak}kB"
        if [ $rc -eq 0 ]; then
            grep -q '^00000001  Harlune  updated$' "$work/endless-update.txt" || broken="round $round said: $(cat "$work/endless-update.txt")"
        elif [ $rc -ne 1 ] || ! grep -q '^00000001  Harlune  failed: ' "$work/endless-update.txt"; then
            broken="round $round ended with $rc: $(tail -n 3 "$work/endless-update.txt")"
        fi
        [ "$peak" -lt 65536 ] || broken="round $round grew to $peak kB"
    done
    wait $peer_pid
    stop_bench
    echo "     beside an endless SysEx on the unit's port: $(sed 's/^fennick-alsa-peer: //' "$work/peer.err"); exit codes and peak memory:$outcomes"
    [ -z "$broken" ] && pass "updates beside an endless SysEx on the unit's own port: each whole or failed with its reason, memory bounded" \
        || fail "updates beside an endless SysEx on the unit's own port: $broken"
}

alsa_input_cases()
{
    search_after_restart_case
    # Paced so that the monitor keeps up (a flood overflows its queue, and what is lost cuts
    # the SysEx short), and as fast as the sender can. Through virmidi the kernel loses parts
    # of an endless SysEx with clock inside it (JUCE's input did not grow either): the drop
    # may go unsaid there, but memory stays flat and what follows is read.
    endless_sysex_case "as sequencer SysEx events, 500 kB/s" 20 once sysex 20 256 500000
    endless_sysex_case "through a virmidi rawmidi device, 500 kB/s" 10 at-most-once rawmidi /dev/snd/midiC0D0 10 500000
    endless_sysex_case "as sequencer SysEx events, unpaced" 10 at-most-once sysex 10 256 0
    endless_sysex_update_case
    port_cycle_case
    direct_write_case
}

# Another program writing straight into Fennick's input ports is not heard.
direct_write_case()
{
    "$monitor_cli" monitor --seconds 3 >"$work/monitor.txt" 2>"$work/monitor.err" &
    local monitor_pid=$!
    sleep 1.5
    local written
    written=$("$peer" direct 2>/dev/null)
    wait $monitor_pid
    [ "${written:-0}" -gt 0 ] && ! grep -q ' R Note on' "$work/monitor.txt" \
        && pass "notes written straight into $written of Fennick's input ports are not heard" \
        || fail "direct writes (into ${written:-0} ports): $(head -n 3 "$work/monitor.txt")"
}

for part in "$@"; do
    case "$part" in
    cli)
        # Four interfaces on five devices (the Culvast on two), Midi Through beside them.
        start_bench cli --interface pid=6,serial=1,mode=boot --interface pid=13,serial=2,mode=app,ports=2,restart-ms=0 \
            --interface pid=6,serial=3,mode=boot,nak-at=500 --interface pid=6,serial=4,mode=boot,silent-at=300 || continue

        "$cli" list >"$work/list.txt" 2>"$work/list.err"
        rc=$?
        [ $rc -eq 0 ] || fail "list ended with $rc: $(cat "$work/list.err")"
        expected=$'Harlune 00000001 boot VirMIDI 0-0\nCulvast 00000002 app VirMIDI 0-1\nHarlune 00000003 boot VirMIDI 0-3\nHarlune 00000004 boot VirMIDI 1-0'
        # In the order the replies arrived, which over real ports is not always the order asked;
        # the Culvast, on two pairs, is listed with whichever of them answered first.
        got=$(awk -F'\t' '{ sub(/^serial /, "", $3); sub(/^in "/, "", $5); sub(/"$/, "", $5); print $1, $3, $4, $5 }' "$work/list.txt" \
            | sed 's/^\(Culvast 00000002 app VirMIDI\) 0-2$/\1 0-1/' | sort)
        expected=$(sort <<<"$expected")
        [ "$got" = "$expected" ] && pass "list over ALSA" || fail "list over ALSA: $(cat "$work/list.txt")"

        "$cli" update "$work/update.mid" --all >"$work/update.txt" 2>"$work/update.err"
        rc=$?
        [ $rc -eq 1 ] || fail "update --all ended with $rc (wanted 1): $(cat "$work/update.txt")"
        grep -q '^00000001  Harlune  updated$' "$work/update.txt" || fail "the Harlune 1 was not updated: $(cat "$work/update.txt")"
        grep -q '^00000003  Harlune  failed: it refused frame 501 of 1001' "$work/update.txt" || fail "no refusal: $(cat "$work/update.txt")"
        grep -q '^00000004  Harlune  failed: it did not acknowledge frame 301 of 1001 within 1 s' "$work/update.txt" \
            || fail "no time-out: $(cat "$work/update.txt")"
        grep -q '^00000002  Culvast  skipped' "$work/update.txt" || fail "the Culvast not skipped: $(cat "$work/update.txt")"
        heard_first "$out/cli.txt" 0006:00000001 1001 || fail "the Harlune 1 did not hear the 1001 frames in order"
        heard_first "$out/cli.txt" 0006:00000003 501 || fail "the Harlune 3 did not hear exactly frames 1 to 501"
        heard_first "$out/cli.txt" 0006:00000004 301 || fail "the Harlune 4 did not hear exactly frames 1 to 301"
        [ -z "$(frames_heard "$out/cli.txt" 000d:00000002)" ] || fail "the Culvast heard firmware frames"
        pass "update --all over ALSA, one refusing, one falling silent"

        "$cli" restart boot --serial 2 >"$work/restart.txt" 2>&1 || fail "restart boot: $(cat "$work/restart.txt")"
        "$cli" list 2>/dev/null | grep -q $'^Culvast\tproduct ID 0x000D\tserial 00000002\tboot' \
            && pass "restart boot over ALSA" || fail "the Culvast is not in its boot loader after restart boot"

        # Two programs, one interface: the second update and a restart from a
        # third are refused before they send it anything, naming the first.
        start_bench claim --interface pid=6,serial=1,mode=boot,ack-delay-ms=5 || continue
        "$cli" update "$work/update.mid" --serial 1 >"$work/first.txt" 2>"$work/first.err" &
        first=$!
        for _ in $(seq 200); do [ -n "$(frames_heard "$out/claim.txt" 0006:00000001)" ] && break; sleep 0.05; done
        "$cli" update "$work/update.mid" --serial 1 >"$work/second.txt" 2>"$work/second.err"
        second_rc=$?
        "$cli" restart app --serial 1 >"$work/third.txt" 2>&1
        third_rc=$?
        wait $first
        first_rc=$?
        holder="fennick-cli (process $first of user $(id -un))"
        [ $second_rc -eq 1 ] && grep -qF "00000001  Harlune  failed: it is in use by $holder: nothing was sent to it" "$work/second.txt" \
            || fail "the second update ended with $second_rc: $(cat "$work/second.txt" "$work/second.err")"
        [ $third_rc -eq 1 ] && grep -qF "failed: it is in use by $holder" "$work/third.txt" \
            || fail "the restart beside the update ended with $third_rc: $(cat "$work/third.txt")"
        [ $first_rc -eq 0 ] || fail "the first update ended with $first_rc: $(cat "$work/first.txt" "$work/first.err")"
        heard_first "$out/claim.txt" 0006:00000001 1001 && [ "$(awk '$1 == "0006:00000001" && $2 == "R" && $17 == "40" && $18 == "10"' "$out/claim.txt" | wc -l)" -eq 0 ] \
            && pass "two programs, one interface: the second refused, the unit heard one whole update in order and no Reset" \
            || fail "two programs, one interface: the unit heard $(frames_heard "$out/claim.txt" 0006:00000001 | wc -l) frames"
        stop_bench

        # With clock and foreign SysEx running: the update still goes through; monitor shows them.
        start_bench clock --clock-ms 2 --foreign-sysex-ms 100 --interface pid=6,serial=1,mode=boot || continue
        "$cli" update "$work/update.mid" --all >"$work/clock.txt" 2>&1
        rc=$?
        [ $rc -eq 0 ] && heard_first "$out/clock.txt" 0006:00000001 1001 \
            && pass "update over ALSA with clock every 2 ms" || fail "update with clock running ended with $rc: $(tail -n 3 "$work/clock.txt")"
        "$cli" monitor --seconds 1 >"$work/monitor.txt" 2>/dev/null
        grep -q ' R f8$' "$work/monitor.txt" && grep -q ' R f0 7e 7f 06 01 f7$' "$work/monitor.txt" \
            && pass "monitor shows clock and foreign SysEx" || fail "monitor showed: $(head -n 5 "$work/monitor.txt")"
        stop_bench

        # Pretend units over ALSA: ACKs carrying transaction 0 and command 0 (the file numbered
        # from 0) are updated; the same ACKing twice and refusing frame 501 is never "updated".
        start_bench constant --interface pid=6,serial=1,mode=boot,ack-transaction=0,ack-command=0 || continue
        "$cli" update "$work/update.mid" --serial 1 >"$work/constant.txt" 2>&1
        rc=$?
        [ $rc -eq 0 ] && grep -q '^00000001  Harlune  updated$' "$work/constant.txt" && heard_first "$out/constant.txt" 0006:00000001 1001 \
            && pass "a unit whose ACKs carry transaction 0 and command 0: updated over ALSA" \
            || fail "constant ACKs over ALSA ended with $rc: $(tail -n 3 "$work/constant.txt")"
        start_bench twice --interface pid=6,serial=1,mode=boot,ack-transaction=0,ack-command=0,ack-twice=1,nak-at=500 || continue
        "$cli" update "$work/update.mid" --serial 1 >"$work/twice.txt" 2>&1
        rc=$?
        [ $rc -eq 1 ] && grep -q '^00000001  Harlune  failed: more acknowledgements came than frames were sent' "$work/twice.txt" \
            && ! grep -q 'updated' "$work/twice.txt" \
            && pass "the same unit ACKing twice, refusing frame 501: never updated over ALSA" \
            || fail "ACKs twice over ALSA ended with $rc: $(tail -n 3 "$work/twice.txt")"
        stop_bench

        # Fennick's own ALSA input: read after a restart, bounded, its source only, ports followed.
        alsa_input_cases
        ;;

    alsa-input)
        alsa_input_cases
        ;;

    usb) usb_part ;;
    usb-window) usb_window_part ;;
    usb-monitor) usb_monitor_part ;;
    usb-page) usb_page_part ;;

    window)
        # fennick, the shipped window, over ALSA, with MIDI clock on the interface's port.
        fennick=$(find "$build/Source/Fennick_artefacts" -name fennick -type f | head -n1)
        window_part window "$fennick" update "fennick over ALSA: Search to Update Finished, clock running"

        # The same over ALSA in one go: a Harlune running its application, both tick boxes.
        start_bench window-one-go --clock-ms 20 --interface pid=6,serial=0x12345678,mode=app || continue
        window_journey real-window-one-go "$fennick" "$out/window-one-go.txt" oneGo \
            && pass "fennick over ALSA in one go: restarted into its boot loader, updated, found running its application" \
            || fail "fennick over ALSA in one go"
        stop_bench
        ;;

    wine-claims)
        # Two fennick-cli.exe on one interface under wine: the second is refused before it
        # sends anything, naming the first as Windows names it (not from the claim file's text).
        use_wine
        (
            source "$here/../window/xvfb_session.sh"
            xvfb_start "$build/tests/window/x11_close" || exit 1
            wineserver -p 600
            start_bench wine-claim --interface pid=6,serial=1,mode=boot,ack-delay-ms=5 || exit 1
            (wine "$windows_build/Source/fennick-cli.exe" update "$work/update.mid" --serial 1 2>"$work/wine-first.err" | tr -d '\r' >"$work/wine-first.txt") &
            first=$!
            for _ in $(seq 400); do [ -n "$(frames_heard "$out/wine-claim.txt" 0006:00000001)" ] && break; sleep 0.05; done
            wine "$windows_build/Source/fennick-cli.exe" update "$work/update.mid" --serial 1 2>"$work/wine-second.err" | tr -d '\r' >"$work/wine-second.txt"
            second_rc=${PIPESTATUS[0]}
            wait $first
            echo "     first:  $(cat "$work/wine-first.txt")"
            echo "     second (exit $second_rc): $(cat "$work/wine-second.txt")"
            grep -q '^00000001  Harlune  updated$' "$work/wine-first.txt" || fail "the first fennick-cli.exe did not update it"
            grep -q 'failed: it is in use by fennick-cli.exe (process ' "$work/wine-second.txt" \
                && pass "two fennick-cli.exe on one interface under wine: the second refused, the first named by the system" \
                || fail "the second fennick-cli.exe: $(cat "$work/wine-second.txt")"
            heard_first "$out/wine-claim.txt" 0006:00000001 1001 || fail "the unit did not hear one whole update in order"
            stop_bench
            xvfb_stop
        ) || failures=$((failures + 1))
        ;;

    wine)
        # The Windows build under wine, through wine's Windows MIDI on the same ports. The X
        # server is Fennick.exe's (fennick-cli.exe needs none); wine may
        # end a program that opened a MIDI port with SIGSEGV after its work is done (its
        # own notify thread, in its exit): such a run is judged by its output and transcript.
        use_wine
        before=$failures
        (
            source "$here/../window/xvfb_session.sh"
            xvfb_start "$build/tests/window/x11_close" || exit 1
            wineserver -p 600
            start_bench wine-cli --clock-ms 20 --interface pid=6,serial=1,mode=boot --interface pid=13,serial=2,mode=app \
                || exit 1
            # Its console output ends lines with CR LF, as on Windows.
            wine "$windows_build/Source/fennick-cli.exe" list 2>/dev/null | tr -d '\r' >"$work/wine-list.txt"
            rc=${PIPESTATUS[0]}
            { [ $rc -eq 0 ] || [ $rc -eq 139 ]; } && grep -q $'^Harlune\tproduct ID 0x0006\tserial 00000001\tboot' "$work/wine-list.txt" \
                && grep -q $'^Culvast\tproduct ID 0x000D\tserial 00000002\tapp' "$work/wine-list.txt" \
                && pass "fennick-cli.exe list over wine's MIDI (exit $rc)" \
                || fail "fennick-cli.exe list ended with $rc: $(cat "$work/wine-list.txt")"
            wine "$windows_build/Source/fennick-cli.exe" update "$work/update.mid" --all 2>/dev/null | tr -d '\r' >"$work/wine-update.txt"
            rc=${PIPESTATUS[0]}
            { [ $rc -eq 0 ] || [ $rc -eq 139 ]; } && grep -q '^00000001  Harlune  updated$' "$work/wine-update.txt" \
                && heard_first "$out/wine-cli.txt" 0006:00000001 1001 \
                && pass "fennick-cli.exe update over wine's MIDI, clock running (exit $rc)" \
                || fail "fennick-cli.exe update ended with $rc: $(cat "$work/wine-update.txt")"
            stop_bench
            xvfb_stop
            [ "$failures" -eq "$before" ]   # the subshell's own failures, told to the parent
        ) || failures=$((failures + 1))
        # Fennick.exe: its search over wine's MIDI. Its update goes through the same
        # MIDI input as fennick-cli.exe's, just tested; the whole journey (part
        # wine-window-update) takes about eight minutes in the machine.
        window_part wine-window "$fennick_exe" search "Fennick.exe over wine's MIDI: Search, the rows read off the screen"
        ;;

    wine-window-update)
        use_wine
        window_part wine-window "$fennick_exe" update "Fennick.exe over wine's MIDI: Search to Update Finished, clock running"
        ;;

    page)
        # The page in Chromium, on Chromium's own Web MIDI over the ALSA sequencer.
        start_udev
        ip link set lo up # the page is served on localhost
        # Clock every 100 ms, not 20 as for the programs: Chromium's Web MIDI in this machine,
        # whose processor is emulated in software, falls ever further behind at fifty messages a
        # second on each port, and the page with it.
        start_bench page --clock-ms 100 --interface pid=6,serial=0x12345678,mode=boot --interface pid=13,serial=1,mode=app \
            || continue
        node "$here/../page/real_ports_journey.mjs" "${WEB_DIR:-build/web}" "$work/update.mid" "$out" >"$out/page.log" 2>&1
        rc=$?
        cat "$out/page.log"
        [ $rc -eq 0 ] && heard_first "$out/page.txt" 0006:12345678 1001 \
            && pass "the page in Chromium over Web MIDI: Search to Update Finished, the whole file heard in order, clock running" \
            || fail "the page in Chromium over Web MIDI (exit $rc)"
        stop_bench
        ;;

    *)
        echo "unknown part '$part'"
        failures=$((failures + 1))
        ;;
    esac
done

exit $((failures > 0))
