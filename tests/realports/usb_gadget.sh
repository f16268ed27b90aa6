# Sourced inside the virtual machine of scripts/vm --usb-midi: a USB MIDI
# class device made of a configfs gadget with the MIDI function (usb_f_midi)
# on dummy_hcd's device controller. Bound, it enumerates on the machine's own
# host controller, where snd-usb-audio takes it as it takes a real interface
# (a card named by the product string, its rawmidi device, its sequencer
# client); the gadget side's f_midi is an ALSA card of its own, whose rawmidi
# device is where fennick-port-bench sits. Unbinding it is a cable pulled;
# binding it again after other strings or another idProduct, a re-enumeration.

usb_gadget_root=/sys/kernel/config/usb_gadget
# The f_midi card's id on the gadget side: fennick-port-bench finds the device by it.
usb_gadget_card_id=FennickGadget
# pid.codes' vendor ID for test devices.
usb_gadget_vendor=0x1209

# usb_gadget_create <name> <product string> <idProduct>: made, not bound.
usb_gadget_create()
{
    local g=$usb_gadget_root/$1
    mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config || return 1
    mkdir -p "$g" || return 1
    echo "$usb_gadget_vendor" >"$g/idVendor"
    echo "$3" >"$g/idProduct"
    echo 0x0100 >"$g/bcdDevice"
    mkdir -p "$g/strings/0x409"
    echo "Fennick test bench" >"$g/strings/0x409/manufacturer"
    echo "$2" >"$g/strings/0x409/product"
    echo "0001" >"$g/strings/0x409/serialnumber"
    mkdir -p "$g/functions/midi.usb0"
    echo 1 >"$g/functions/midi.usb0/in_ports"
    echo 1 >"$g/functions/midi.usb0/out_ports"
    echo 512 >"$g/functions/midi.usb0/buflen"
    echo "$usb_gadget_card_id" >"$g/functions/midi.usb0/id"
    mkdir -p "$g/configs/c.1/strings/0x409"
    echo "MIDI" >"$g/configs/c.1/strings/0x409/configuration"
    [ -e "$g/configs/c.1/midi.usb0" ] || ln -s "$g/functions/midi.usb0" "$g/configs/c.1/"
}

# The first device controller (dummy_udc.0).
usb_gadget_udc() { ls /sys/class/udc | head -n 1; }

usb_gadget_bind() { echo "$(usb_gadget_udc)" >"$usb_gadget_root/$1/UDC"; }
usb_gadget_unbind() { echo "" >"$usb_gadget_root/$1/UDC"; }

# usb_gadget_rename <name> <product string> <idProduct>: while unbound.
usb_gadget_rename()
{
    echo "$3" >"$usb_gadget_root/$1/idProduct"
    echo "$2" >"$usb_gadget_root/$1/strings/0x409/product"
}

# The card number of the host side's card named <product string>, once it is there.
usb_host_card() { awk -v want=" - $1" '/^ *[0-9]+ \[.*\]: USB-Audio/ && substr($0, length($0) - length(want) + 1) == want { print $1 }' /proc/asound/cards; }

# usb_wait_host_card <product string> [seconds]: true once snd-usb-audio has made its card.
usb_wait_host_card()
{
    local i
    for i in $(seq $((${2:-10} * 20))); do
        [ -n "$(usb_host_card "$1")" ] && [ -e "/dev/snd/midiC$(usb_host_card "$1" | head -n1)D0" ] && return 0
        sleep 0.05
    done
    return 1
}

# usb_wait_no_host_card <product string> [seconds]: true once its card is gone.
usb_wait_no_host_card()
{
    local i
    for i in $(seq $((${2:-10} * 20))); do
        [ -z "$(usb_host_card "$1")" ] && return 0
        sleep 0.05
    done
    return 1
}

usb_gadget_remove()
{
    local g=$usb_gadget_root/$1
    [ -d "$g" ] || return 0
    [ -n "$(cat "$g/UDC" 2>/dev/null)" ] && usb_gadget_unbind "$1"
    rm -f "$g/configs/c.1/midi.usb0"
    rmdir "$g/configs/c.1/strings/0x409" "$g/configs/c.1" "$g/functions/midi.usb0" "$g/strings/0x409" "$g" 2>/dev/null
    return 0
}
