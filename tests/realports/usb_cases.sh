# Sourced by real_ports_test.sh in a machine of scripts/vm --usb-midi: the
# programs over a USB MIDI class device, the driver users have (snd-usb-audio),
# with fennick-port-bench's interface behind a gadget's MIDI function. The
# unit leaves the bus on every restart and comes back as a new card, in its
# boot loader as "Harlune Boot" (idProduct 0x1006), running its application
# as "Harlune" (0x0006); unbinding the gadget is a cable pulled.
#   usb_part         list, an update, --restart-boot --restart-app, a cable pulled, plugged in during --wait (CI's)
#   usb_window_part  the window: Restart Boot, then one Search finds the unit
#   usb_monitor_part fennick-cli monitor across a restart
#   usb_page_part    the page in Chromium: Search, then an update of the unit in its boot loader

source "$here/usb_gadget.sh"

usb_gadget=fennick
usb_app_name="Harlune" usb_boot_name="Harlune Boot"
usb_serial=12345678

# start_usb_bench <transcript name> <mode> [bench arguments...]: the Harlune behind the gadget,
# on the bus, its host side's card made.
# start_usb_bench <name> <mode> [bench arguments...]: the unit behind the gadget; $usb_keys,
# if set, adds keys to its --interface (how its ACKs read).
start_usb_bench()
{
    local name=$1 mode=$2
    shift 2
    [ -d "$usb_gadget_root/$usb_gadget" ] || usb_gadget_create "$usb_gadget" "$usb_app_name" 0x0006 \
        || { fail "no USB gadget could be made"; return 1; }
    start_bench "$name" --usb-gadget "$usb_gadget_root/$usb_gadget" --usb-app "$usb_app_name:0x0006" \
        --usb-boot "$usb_boot_name:0x1006" --interface "pid=6,serial=0x$usb_serial,mode=$mode${usb_keys:+,$usb_keys}" "$@" || return 1
    local product=$([ "$mode" = boot ] && echo "$usb_boot_name" || echo "$usb_app_name")
    usb_wait_host_card "$product" 10 || { fail "snd-usb-audio made no card for '$product': $(cat /proc/asound/cards)"; return 1; }
}

# The times the bench took the unit off the bus and back, from its log since line $1.
usb_reenumerations() { tail -n +"$1" "$out/bench.log" | grep -c 're-enumerated'; }

# usb_list_shows <mode> <port>: fennick-cli list shows the Harlune in that mode on that port, alone.
usb_list_shows()
{
    "$cli" list >"$work/usb-list.txt" 2>&1
    [ "$(awk -F'\t' '{ sub(/^serial /, "", $3); sub(/^in "/, "", $5); sub(/"$/, "", $5); print $1, $3, $4, $5 }' "$work/usb-list.txt")" \
        = "Harlune $usb_serial $1 $2" ]
}

usb_part()
{
    local rc started took line

    # Enumeration: bound, until snd-usb-audio's card is there.
    started=$(date +%s%N)
    start_usb_bench usb-list app || return
    echo "     [${SECONDS}s] enumerated in $((($(date +%s%N) - started) / 1000000)) ms (bench start included)"
    usb_list_shows app "Harlune MIDI 1" && pass "USB: list finds the unit through snd-usb-audio" \
        || fail "USB: list shows: $(cat "$work/usb-list.txt")"
    stop_bench

    # An update in its boot loader, judged by what the unit heard.
    start_usb_bench usb-update boot || return
    "$cli" update "$work/update.mid" --all >"$work/usb-update.txt" 2>&1
    rc=$?
    [ $rc -eq 0 ] && grep -q "^$usb_serial  Harlune  updated$" "$work/usb-update.txt" && heard_first "$out/usb-update.txt" "0006:$usb_serial" 1001 \
        && pass "USB: update, every frame heard once, in order" \
        || fail "USB: update ended with $rc, the unit heard $(frames_heard "$out/usb-update.txt" "0006:$usb_serial" | wc -l) frames: $(tail -n 3 "$work/usb-update.txt")"
    stop_bench

    # Units whose ACKs read otherwise, through the class driver: transaction 0 and command 0
    # (the file numbered from 0) updated; the same ACKing twice and refusing a frame never updated.
    usb_keys=ack-transaction=0,ack-command=0 start_usb_bench usb-constant boot || return
    "$cli" update "$work/update.mid" --all >"$work/usb-constant.txt" 2>&1
    rc=$?
    [ $rc -eq 0 ] && grep -q "^$usb_serial  Harlune  updated$" "$work/usb-constant.txt" && heard_first "$out/usb-constant.txt" "0006:$usb_serial" 1001 \
        && pass "USB: a unit whose ACKs carry transaction 0 and command 0 is updated" \
        || fail "USB: constant ACKs ended with $rc: $(tail -n 3 "$work/usb-constant.txt")"
    stop_bench
    usb_keys=ack-transaction=0,ack-command=0,ack-twice=1,nak-at=500 start_usb_bench usb-twice boot || return
    "$cli" update "$work/update.mid" --all >"$work/usb-twice.txt" 2>&1
    rc=$?
    [ $rc -eq 1 ] && grep -q "^$usb_serial  Harlune  failed: more acknowledgements came than frames were sent" "$work/usb-twice.txt" \
        && ! grep -q 'updated' "$work/usb-twice.txt" \
        && pass "USB: the same ACKing twice, refusing frame 501, is never updated" \
        || fail "USB: ACKs twice ended with $rc: $(tail -n 3 "$work/usb-twice.txt")"
    stop_bench

    # Running its application: restarted into its boot loader (a new card, "Harlune Boot"),
    # updated, restarted into its application (the card "Harlune" again), found there.
    start_usb_bench usb-restarts app || return
    line=$(($(wc -l <"$out/bench.log") + 1))
    "$cli" update "$work/update.mid" --serial "$usb_serial" --restart-boot --restart-app >"$work/usb-restarts.txt" 2>&1
    rc=$?
    local reenumerated=$(usb_reenumerations "$line")
    [ $rc -eq 0 ] && grep -q "^$usb_serial  Harlune  updated" "$work/usb-restarts.txt" && heard_first "$out/usb-restarts.txt" "0006:$usb_serial" 1001 \
        && [ "$reenumerated" -eq 2 ] && tail -n +"$line" "$out/bench.log" | grep 're-enumerated' | head -n1 | grep -q 'in its boot loader' \
        && usb_list_shows app "Harlune MIDI 1" \
        && pass "USB: update --restart-boot --restart-app across two re-enumerations" \
        || fail "USB: update --restart-boot --restart-app ended with $rc after $reenumerated re-enumerations: $(tail -n 4 "$work/usb-restarts.txt"); list: $(cat "$work/usb-list.txt")"
    stop_bench

    # The same unit leaving the bus before each Reset's ACK goes out: after each Reset's 20 s
    # one search finds it in the mode asked, and the update ends confirmed (exit 0).
    usb_keys=reset-ack-lost=1 start_usb_bench usb-ack-lost app || return
    "$cli" update "$work/update.mid" --serial "$usb_serial" --restart-boot --restart-app >"$work/usb-ack-lost.txt" 2>&1
    rc=$?
    [ $rc -eq 0 ] && grep -q "^$usb_serial  Harlune  updated, running its application (the restart's acknowledgement did not arrive, but a search found it there)" "$work/usb-ack-lost.txt" \
        && heard_first "$out/usb-ack-lost.txt" "0006:$usb_serial" 1001 \
        && pass "USB: restarts whose ACKs never came are found by one search each, and the update is confirmed" \
        || fail "USB: restarts without their ACKs ended with $rc: $(tail -n 4 "$work/usb-ack-lost.txt")"
    stop_bench

    # A cable pulled mid-update: a clear failure within the time-out; plugged in again, in its
    # boot loader, a rerun updates it whole.
    start_usb_bench usb-cable boot || return
    "$cli" update "$work/update.mid" --all >"$work/usb-cable.txt" 2>&1 &
    local update_pid=$!
    for _ in $(seq 600); do [ "$(frames_heard "$out/usb-cable.txt" "0006:$usb_serial" | wc -l)" -ge 300 ] && break; sleep 0.05; done
    usb_gadget_unbind "$usb_gadget"
    started=$(date +%s%N)
    for _ in $(seq 200); do kill -0 $update_pid 2>/dev/null || break; sleep 0.05; done
    took=$((($(date +%s%N) - started) / 1000000))
    kill $update_pid 2>/dev/null
    wait $update_pid
    rc=$?
    local heard=$(frames_heard "$out/usb-cable.txt" "0006:$usb_serial" | wc -l)
    [ $rc -eq 1 ] && [ "$took" -lt 5000 ] && grep -q "^$usb_serial  Harlune  failed: " "$work/usb-cable.txt" && [ "$heard" -lt 1001 ] \
        && pass "USB: a cable pulled after frame $heard: failed in $took ms ($(grep -o 'failed: .*' "$work/usb-cable.txt" | head -n1))" \
        || fail "USB: a cable pulled mid-update: exit $rc after $took ms, $heard frames heard: $(tail -n 3 "$work/usb-cable.txt")"
    usb_gadget_rename "$usb_gadget" "$usb_boot_name" 0x1006
    usb_gadget_bind "$usb_gadget"
    usb_wait_host_card "$usb_boot_name" 10 || fail "USB: the unit did not come back after the cable went in again"
    local before=$(wc -l <"$out/usb-cable.txt")
    # Until the bench has its device again (it looks every 20 ms); listed as the new card.
    for _ in $(seq 100); do grep -q 'is back after' "$out/bench.log" && break; sleep 0.05; done
    usb_list_shows boot "Harlune Boot MIDI 1" && pass "USB: plugged in again, listed in its boot loader on the new card's port" \
        || fail "USB: plugged in again in its boot loader, list shows: $(cat "$work/usb-list.txt")"
    "$cli" update "$work/update.mid" --all >"$work/usb-rerun.txt" 2>&1
    rc=$?
    tail -n +"$((before + 1))" "$out/usb-cable.txt" >"$work/usb-rerun-transcript.txt"
    [ $rc -eq 0 ] && grep -q "^$usb_serial  Harlune  updated$" "$work/usb-rerun.txt" && heard_first "$work/usb-rerun-transcript.txt" "0006:$usb_serial" 1001 \
        && pass "USB: back in its boot loader, a rerun updates it whole" \
        || fail "USB: the rerun after the cable ended with $rc: $(tail -n 3 "$work/usb-rerun.txt")"

    # Plugged in later: update --wait searches until snd-usb-audio has made the unit's card, then updates it whole.
    usb_gadget_unbind "$usb_gadget"
    usb_wait_no_host_card "$usb_boot_name" 10 || fail "USB: the unit's card stayed after the cable was pulled"
    before=$(wc -l <"$out/usb-cable.txt")
    started=$(date +%s%N)
    "$cli" update "$work/update.mid" --serial "$usb_serial" --wait 30 >"$work/usb-wait.txt" 2>&1 &
    update_pid=$!
    sleep 3
    usb_gadget_bind "$usb_gadget"
    wait $update_pid
    rc=$?
    took=$((($(date +%s%N) - started) / 1000000))
    tail -n +"$((before + 1))" "$out/usb-cable.txt" >"$work/usb-wait-transcript.txt"
    [ $rc -eq 0 ] && [ "$took" -ge 3000 ] && grep -q "^$usb_serial  Harlune  updated$" "$work/usb-wait.txt" \
        && grep -q "waiting up to 30 s" "$work/usb-wait.txt" && heard_first "$work/usb-wait-transcript.txt" "0006:$usb_serial" 1001 \
        && pass "USB: plugged in 3 s after update --wait 30 began: found and updated whole in $took ms" \
        || fail "USB: update --wait with the unit plugged in later ended with $rc after $took ms: $(tail -n 3 "$work/usb-wait.txt")"
    stop_bench
}

# The window on the unit running its application: Search, its row, Restart Boot; once it
# is back on the bus in its boot loader, one Search lists it there.
usb_window_part()
{
    local fennick line
    fennick=$(find "$build/Source/Fennick_artefacts" -name fennick -type f | head -n1)
    start_usb_bench usb-window app || return
    line=$(($(wc -l <"$out/bench.log") + 1))
    (
        journey=real-usb-window app=$fennick
        window_session
        HOME=$work/home "$app" >"$out/$journey.log" 2>&1 &
        app_pid=$!
        window=$(wait_for_window Fennick $((20 * patience))) || fail "no window titled 'Fennick' appeared"
        window_takes_input || fail "the window takes no input"
        click $SHOW_MIDI # the log says what each Search sent and heard, and any port that did not open
        search_and_wait
        rows=$(read_rows)
        [ "$rows" = "Harlune SN: $usb_serial" ] || fail "the first Search lists: ${rows:-nothing}"
        click $ROW0
        click $RESTART_BOOT
        for _ in $(seq 200); do [ "$(usb_reenumerations "$line")" -ge 1 ] && break; sleep 0.1; done
        usb_wait_host_card "$usb_boot_name" 10 || fail "the unit did not come back in its boot loader"
        sleep 2 # the sequencer's client and the window's port list after the card
        search_and_wait
        shot "searched-once"
        rows=$(read_rows)
        if [ "$rows" != "Harlune SN: $usb_serial [Boot]" ]; then
            search_and_wait
            fail "one Search after Restart Boot lists: ${rows:-nothing}; a second lists: $(read_rows)"
        fi
        "$build/tests/window/x11_close" "$window"
    ) && pass "USB: the window's Restart Boot, then one Search finds the unit in its boot loader" \
        || fail "USB: the window's Restart Boot, then one Search"
    stop_bench
}

# fennick-cli monitor while the unit restarts: it hears the unit (clock on its port) before,
# and again once it is back on the bus as another card.
usb_monitor_part()
{
    local line clock_before clock_back clock_end
    start_usb_bench usb-monitor app --clock-ms 100 || return
    line=$(($(wc -l <"$out/bench.log") + 1))
    "$cli" monitor --seconds 15 >"$work/usb-monitor.txt" 2>"$work/usb-monitor.err" &
    local monitor_pid=$!
    sleep 3
    clock_before=$(grep -c ' R f8$' "$work/usb-monitor.txt")
    "$cli" restart boot --serial "$usb_serial" >"$work/usb-monitor-restart.txt" 2>&1 || fail "USB: restart boot: $(cat "$work/usb-monitor-restart.txt")"
    usb_wait_host_card "$usb_boot_name" 10 || fail "USB: monitor: the unit did not come back in its boot loader"
    sleep 2 # its sequencer client after the card
    # The monitor's lines are written as they come: what it heard until the unit was back.
    clock_back=$(grep -c ' R f8$' "$work/usb-monitor.txt")
    wait $monitor_pid
    clock_end=$(grep -c ' R f8$' "$work/usb-monitor.txt")
    [ "$clock_before" -gt 0 ] && [ "$clock_end" -gt $((clock_back + 10)) ] \
        && pass "USB: monitor hears the unit again after its restart ($clock_before, $clock_back, $clock_end clock messages)" \
        || fail "USB: monitor across a restart: $clock_before clock messages before it, $clock_back once it was back, $clock_end at the end: $(cat "$work/usb-monitor.err")"
    stop_bench
}

# The page in Chromium (a machine with the memory and processors of the page part's): the
# unit in its boot loader found by Search and updated, judged by what it heard. Chromium
# takes the card's sequencer client once udev has named the card, which it does as it comes.
usb_page_part()
{
    local rc
    start_udev
    ip link set lo up
    start_usb_bench usb-page boot --clock-ms 100 || return
    SYSTEMD_IGNORE_CHROOT=1 udevadm settle -t 20
    node "$here/../page/real_ports_journey.mjs" "${WEB_DIR:-build/web}" "$work/update.mid" "$out" usb >"$out/usb-page.log" 2>&1
    rc=$?
    cat "$out/usb-page.log"
    [ $rc -eq 0 ] && heard_first "$out/usb-page.txt" "0006:$usb_serial" 1001 \
        && pass "USB: the page in Chromium over Web MIDI: Search to Update Finished, the whole file heard in order" \
        || fail "USB: the page in Chromium over Web MIDI (exit $rc)"
    stop_bench
}
