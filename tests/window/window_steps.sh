# Sourced by the window journeys: what a person does with Fennick's window
# and how they read it. The caller sets journey (names screenshots), out (the
# screenshots' folder), work (a scratch folder with home/ in it), app (the
# program: an .exe runs under wine) and, once it has appeared, window.
# PATIENCE (default 1) multiplies the waits, for a slow machine.

patience=${PATIENCE:-1}

# Where things stand in the window (client coordinates, as the layout puts them).
SEARCH="170 22"; SHOW_MIDI="300 22"; LOG="430 110"
ROW0="60 57"; ROW1="60 79"; LIST_AREA="13 49 254 126"   # inside the outline
GET_SETTINGS="60 200"; RESTART_BOOT="168 200"; RESTART_FIRST="350 200"
SELECT_FILE="80 248"; FILE_AREA="20 266 300 24"; RESTART_WHEN_FINISHED="36 308"; START_UPDATE="80 338"
STATUS_AREA="20 356 540 24"; WORDS_AREA="144 384 424 24"   # the words at the bar's right end
CHOOSER_NAME_BOX="308 437"; CHOOSER_OPEN="543 476"   # in JUCE's own chooser, 600 x 500

fail()
{
    shot "failure"
    echo "FAIL ($journey): $*" >&2
    exit 1
}

shot() { import -window root "$out/$journey-$1.png" 2>/dev/null && echo "screenshot: $out/$journey-$1.png"; }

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

# The list with a row selected: its highlight, lighter than the text's
# background elsewhere, is levelled to black so that its white text reads too.
read_rows_with_selection()
{
    local x y w h X Y
    read -r x y w h <<<"$LIST_AREA"
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
    import -window root -crop "${w}x${h}+$((X + x))+$((Y + y))" "$work/area.png"
    convert "$work/area.png" -colorspace Gray -resize 300% -level 60%,100% -negate "$work/area-big.png"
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
    local what=$1 area=$2 want=$3 seconds=$4 seen="" deadline
    deadline=$(($(date +%s) + seconds))
    # By the clock: reading the screen itself takes a while on a slow machine.
    while :; do
        seen=$(read_area $area | head -n1)
        [ "$seen" = "$want" ] && return 0
        [ "$(date +%s)" -ge "$deadline" ] && break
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

search_and_wait() { click $SEARCH; sleep "$patience"; }

# write_firmware [name frames]: writes the file (default update.mid, 1001 frames for the Harlune)
# into the home folder, and its frames into frames.txt.
write_firmware()
{
    local name=${1:-update.mid} frames=${2:-1001}
    # A Windows program ends its printed lines with CR LF.
    $(runner "$make_firmware") "$make_firmware" "$work/home/$name" 6 "$frames" --list | tr -d '\r' >"$work/frames.txt" \
        || fail "could not write the firmware file"
}

# check_frames_received [transcript]: whether the Harlune received the frames of frames.txt in order, once each.
check_frames_received()
{
    grep '^0006:12345678 R ' "${1:-$work/transcript.txt}" | cut -d' ' -f3- | grep -Fx -f "$work/frames.txt" >"$work/sent.txt"
    diff -q "$work/frames.txt" "$work/sent.txt" >/dev/null \
        || fail "the interface should have received the file's $(wc -l <"$work/frames.txt") frames in order, once each; it got $(wc -l <"$work/sent.txt")"
}

# check_history OUTCOME CONFIRMED: whether the simulator's history (XDG_STATE_HOME, the test's own)
# holds one line, for the Harlune and the file of frames.txt, with this outcome, every frame sent.
# The Windows build keeps its history under wine's own application data: not looked at.
check_history()
{
    [[ $app == *.exe ]] && return 0
    local history=$XDG_STATE_HOME/fennick-simulator/history.jsonl
    [ -f "$history" ] || { fail "no history of updates at $history"; return; }
    python3 - "$history" "$work/home/update.mid" "$(wc -l <"$work/frames.txt")" "$1" "$2" <<'PY' \
        || fail "the history of updates: $(cat "$history")"
import hashlib, json, sys
path, firmware, frames, outcome, confirmed = sys.argv[1:]
lines = [json.loads(l) for l in open(path)]
assert len(lines) == 1, lines
l = lines[0]
assert (l["serial"], l["product"], l["file"]) == ("12345678", "Harlune", "update.mid"), l
assert l["sha256"] == hashlib.sha256(open(firmware, "rb").read()).hexdigest(), l
assert l["fileSize"] == len(open(firmware, "rb").read()), l
assert (l["framesSent"], l["framesTotal"]) == (int(frames), int(frames)), l
assert (l["outcome"], l["confirmed"]) == (outcome, confirmed == "true"), l
PY
}

# check_restarts_around_update [transcript]: whether the Harlune heard a Reset into its boot
# loader (data 2) before the file's first frame and one into its application (data 1) after its last.
check_restarts_around_update()
{
    local received first last to_boot to_app
    received=$(grep '^0006:12345678 R ' "${1:-$work/transcript.txt}" | cut -d' ' -f3-)
    first=$(grep -nFx "$(head -n1 "$work/frames.txt")" <<<"$received" | head -n1 | cut -d: -f1)
    last=$(grep -nFx "$(tail -n1 "$work/frames.txt")" <<<"$received" | tail -n1 | cut -d: -f1)
    to_boot=$(grep -n ' 40 10 00 01 02 ' <<<"$received" | head -n1 | cut -d: -f1)
    to_app=$(grep -n ' 40 10 00 01 01 ' <<<"$received" | tail -n1 | cut -d: -f1)
    { [ -n "$to_boot" ] && [ -n "$first" ] && [ "$to_boot" -lt "$first" ]; } || fail "no restart into the boot loader before the first frame"
    { [ -n "$to_app" ] && [ -n "$last" ] && [ "$to_app" -gt "$last" ]; } || fail "no restart into the application after the last frame"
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
        chooser=$(wait_for_window "Load Firmware From File" $((2 * patience))) && break
    done
    [ -n "$chooser" ] || fail "the file chooser did not open"
    shot "chooser"
}

# prepare_update [frames]: Get Settings, then the file (1001 frames unless given) chosen.
prepare_update()
{
    write_firmware update.mid "${1:-1001}"
    open_chooser
    if [[ $app == *.exe ]]; then
        # The Windows dialog starts in the Windows user's folder, with the
        # default name filled in: replace it with the file's whole path.
        xdotool key End shift+Home
        xdotool type --delay 20 "$(winepath -w "$work/home/update.mid" 2>/dev/null)"
        sleep 0.3
        xdotool key Return
    else
        # Pressed where the focus is, press and release alike: given a window,
        # xdotool picks the path of each event by where the focus is at that
        # moment, and the chooser closing between the two would leave the key
        # down in the server, to repeat on whatever has the focus next.
        xdotool windowfocus --sync "$chooser" 2>/dev/null
        xdotool key Return
    fi
    wait_for_line "file line" "$FILE_AREA" "File: update.mid" $((20 * patience))
    no_key_held
}

# Fails if the X server holds a key down: it would repeat on the focused control.
no_key_held()
{
    local held
    held=$("${closer:-$build/tests/window/x11_close}" keys-down | tr '\n' ' ')
    [ -z "$held" ] || fail "a key is held down in the X server (key codes $held): it would repeat on the focused button"
}

