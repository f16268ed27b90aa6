#!/usr/bin/env bash
# Inside the virtual machine of scripts/vm (scripts/bench real-ports starts it):
# fennick-cli's update over a kernel MIDI port against a plain request/answer
# program, bench_port_roundtrip, sending the same frames over the same port in
# the same run.
#  (a) efficiency: the update's frames a second against the plain program's,
#      over snd-virmidi and, in a machine of scripts/vm --usb-midi, over a USB
#      MIDI class device (snd-usb-audio, the interface behind a gadget);
#  (b) at the pace of a 5-pin MIDI cable (3,125 bytes a second both ways): each
#      one's time against the time its bytes need on the wire (snd-virmidi).
# Every figure is fennick-port-bench's, from the interface's side of the port:
# from the first frame's first byte to the last answer's last byte.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-build/test}
out=${VM_OUT:-$(mktemp -d)}
work=$(mktemp -d)
fail() { echo "bench: $*" >&2; exit 1; }
source "$here/../tests/realports/port_bench.sh"
source "$here/../tests/realports/usb_gadget.sh"
trap 'stop_bench; usb_gadget_remove fennick; rm -rf "$work"' EXIT

# The smallest file an update accepts: 1001 frames (about 16 s on the cable).
"$build/tests/make_firmware_file" "$work/update.mid" 6 1001 || fail "no firmware file"

# The port the plain program sends on, and where the bench puts the interface: "virmidi" or "usb".
path=virmidi
port() { [ "$path" = usb ] && echo "Harlune Boot MIDI 1" || echo "VirMIDI 0-0"; }
where()
{
    [ "$path" = usb ] || return 0
    [ -d "$usb_gadget_root/fennick" ] || usb_gadget_create fennick "Harlune Boot" 0x1006 || fail "no USB gadget"
    echo --usb-gadget "$usb_gadget_root/fennick"
}

plain() { "$build/bench/bench_port_roundtrip" "$work/update.mid" 6 "$(port)" >/dev/null; }
update() { "$build/Source/fennick-cli" update "$work/update.mid" --all >/dev/null 2>&1; }

# measure <plain|update> [--din]: "frames bytes_heard bytes_sent seconds" of one run.
measure()
{
    start_bench "$1" $(where) --interface pid=6,serial=1,mode=boot "${@:2}" || exit 1
    # snd-usb-audio's card, and its sequencer client, after the gadget's bind.
    [ "$path" = usb ] && { usb_wait_host_card "Harlune Boot" 10 || fail "no USB card"; sleep 0.5; }
    "$1" || fail "$1 failed on $path"
    stop_bench
    sed -n 's/^fennick-port-bench: traffic: \([0-9]*\) frames, \([0-9]*\) bytes heard, \([0-9]*\) bytes sent from the first frame on, in \([0-9.]*\) s$/\1 \2 \3 \4/p' \
        "$out/bench.log" | tail -n 1
}

best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s }'; }

# efficiency <prefix> <target>: the best of ROUNDS runs each, on $path.
efficiency()
{
    local best_plain=0 best_update=0 rounds=${ROUNDS:-5} round n s plain_rate update_rate
    for round in $(seq "$rounds"); do
        read -r n _ _ s <<<"$(measure plain)"
        plain_rate=$(rate "$n" "$s")
        read -r n _ _ s <<<"$(measure update)"
        update_rate=$(rate "$n" "$s")
        echo "$path round $round: plain $plain_rate round trips/s, fennick-cli update $update_rate frames/s"
        best_plain=$(best "$best_plain" "$plain_rate")
        best_update=$(best "$best_update" "$update_rate")
    done
    echo "${1}plain_round_trips_per_s $best_plain"
    echo "${1}update_frames_per_s $best_update"
    awk -v p="$1" -v u="$best_update" -v r="$best_plain" -v k="$rounds" -v t="$2" \
        'BEGIN { printf "%sefficiency_ratio %.3f   (update / plain, best of %d each; target >= %s)\n", p, u / r, k, t }'
}

efficiency "" 0.9
if [ -d /sys/class/udc ] && [ -n "$(ls /sys/class/udc)" ]; then
    path=usb efficiency usb_ 0.95
else
    echo "usb: no USB device controller in this machine (scripts/vm --usb-midi)"
fi

for who in plain update; do
    read -r n heard sent s <<<"$(measure "$who" --din)"
    awk -v who="$who" -v n="$n" -v h="$heard" -v b="$sent" -v t="$s" 'BEGIN {
        wire = (h + b) / 3125
        printf "din_%s: %d frames, %d bytes, %.3f s on the wire, %.3f s taken\n", who, n, h + b, wire, t
        printf "din_ratio_%s %.3f\n", who, t / wire
    }'
done | tee "$work/din.txt"
awk '/^din_ratio_plain/ { p = $2 } /^din_ratio_update/ { u = $2 }
     END { printf "din_ratio %.3f   (the update'"'"'s time / its wire time; target <= 1.05)\n", u
           printf "din_ratio_over_plain %.3f   (the update'"'"'s ratio / the plain program'"'"'s)\n", u / p }' "$work/din.txt"
