#pragma once

#include "../protocol/CommandFrame.h"

#include <juce_core/juce_core.h>

/** A USB MIDI class device made of a configfs gadget with the MIDI function
    (Linux: usb_f_midi on a device controller such as dummy_hcd's), as
    tests/realports/usb_gadget.sh makes one: bound, it enumerates on the host
    side, where snd-usb-audio takes it as a card named by its product string.

    The gadget side's f_midi is an ALSA card of its own, found by the MIDI
    function's card id rather than by its number, which changes with every
    bind. A restart of the interface behind it is a re-enumeration: unbound,
    the product string and idProduct of the mode it comes back in, bound again.

    Not thread-safe: one thread binds and unbinds, any thread may find the device.
*/
class UsbGadget
{
public:
    /** What the device calls itself on the bus in one mode. */
    struct Identity
    {
        juce::String product;
        int productId = 0;
    };

    /** The gadget in its configfs folder (…/usb_gadget/NAME) and the identities of its two modes. */
    UsbGadget (juce::File folder, Identity application, Identity bootLoader);

    /** Parses "PRODUCT:ID" (ID decimal or 0x hex, 1 to 0xFFFF); nothing when it is not one. */
    static std::optional<Identity> parseIdentity (const juce::String& text);

    /** Checks that the folder is a gadget with a MIDI function and that a device controller is there; false, with why. */
    bool check (juce::String& error) const;

    /** Unbound (when bound), given the mode's identity, bound to the first device controller. */
    bool bind (InterfaceMode mode, juce::String& error);

    /** Off the bus: the host side's card and the gadget side's go. */
    void unbind();

    /** The gadget side's rawmidi device, /dev/snd/midiC<N>D0, or empty while the gadget is not bound. */
    juce::String findDevice() const;

    /** Takes the gadget side's device from the sequencer (snd-seq-midi makes a client of
        every rawmidi device): on a user's machine only the host side's card is there,
        and a port of the gadget's own would be listed beside it. False while it is bound
        to the sequencer still.
    */
    static bool hideFromSequencer (const juce::String& devicePath);

private:
    static juce::String firstController();

    const juce::File folder;
    const Identity application, bootLoader;
    juce::String cardId;
};
