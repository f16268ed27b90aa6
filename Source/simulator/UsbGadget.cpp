/*
 * Drives a Linux USB gadget by writing its configfs attributes, and finds the ALSA device of its
 * own side. bind takes the gadget off the bus if needed, writes the identity for the mode and then
 * attaches a controller; findDevice afterwards looks for the card by the id read at construction.
 * hideFromSequencer works on the path that findDevice returns. Call check first, since it is what
 * reports a missing gadget, card id or controller.
 */
#include "UsbGadget.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
const juce::File controllers ("/sys/class/udc");
const juce::File sequencerDevices ("/sys/bus/snd_seq/devices");
constexpr int maxCards = 32;

bool writeAttribute (const juce::File& file, const juce::String& value)
{
    // configfs and sysfs take one write of the whole value, from the start, on a
    // descriptor opened for writing only (some attributes cannot be read).
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto text = value + "\n";
    const auto size = (ssize_t) text.getNumBytesAsUTF8();
    const auto written = ::write (fd, text.toRawUTF8(), (size_t) size);
    ::close (fd);
    // A partial write counts as failure. An empty value still sends one byte, the newline, which
    // unbind relies on.
    return written == size;
}
} // namespace

UsbGadget::UsbGadget (juce::File f, Identity app, Identity boot)
    : folder (std::move (f)),
      application (std::move (app)),
      bootLoader (std::move (boot))
{
    // Read once, from the first MIDI function found. Without one the id stays empty and check
    // refuses the gadget.
    const auto functions = folder.getChildFile ("functions").findChildFiles (juce::File::findDirectories, false, "midi.*");

    if (! functions.isEmpty())
        cardId = functions.getFirst().getChildFile ("id").loadFileAsString().trim();
}

std::optional<UsbGadget::Identity> UsbGadget::parseIdentity (const juce::String& text)
{
    // The last colon splits, so a product name may hold colons itself: "A:B:6" gives product "A:B"
    // and ID 6. The test below refuses both a missing colon (-1) and an empty name (0).
    const auto colon = text.lastIndexOfChar (':');

    if (colon <= 0)
        return std::nullopt;

    const auto number = text.substring (colon + 1).trim();
    const auto hex = number.startsWithIgnoreCase ("0x");
    const auto digits = hex ? number.substring (2) : number;

    // Six digits at most keep the conversion within an int (0xffffff or 999999) before the range
    // is checked.
    if (digits.isEmpty() || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789") || digits.length() > 6)
        return std::nullopt;

    const auto id = hex ? digits.getHexValue32() : digits.getIntValue();

    if (id < 1 || id > 0xffff)
        return std::nullopt;

    return Identity { text.substring (0, colon), id };
}

bool UsbGadget::check (juce::String& error) const
{
    if (! folder.getChildFile ("UDC").existsAsFile())
        error = folder.getFullPathName() + " is not a configfs USB gadget (tests/realports/usb_gadget.sh makes one)";
    else if (cardId.isEmpty())
        error = folder.getFullPathName() + " has no MIDI function with a card id";
    else if (firstController().isEmpty())
        error = "this machine has no USB device controller (dummy_hcd)";
    else
        return true;

    return false;
}

juce::String UsbGadget::firstController()
{
    auto found = controllers.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);
    // Sorted, so that check and bind settle on the same controller whatever order the folder lists
    // them in.
    found.sort();
    return found.isEmpty() ? juce::String() : found.getFirst().getFileName();
}

bool UsbGadget::bind (InterfaceMode mode, juce::String& error)
{
    if (folder.getChildFile ("UDC").loadFileAsString().trim().isNotEmpty())
        unbind();

    const auto& identity = mode == InterfaceMode::bootLoader ? bootLoader : application;

    // Four digits with leading zeros: 13 is written as 0x000d. On failure the gadget stays
    // unbound.
    if (! writeAttribute (folder.getChildFile ("idProduct"), "0x" + juce::String::toHexString (identity.productId).paddedLeft ('0', 4))
        || ! writeAttribute (folder.getChildFile ("strings/0x409/product"), identity.product))
    {
        error = "the gadget's identity cannot be written in " + folder.getFullPathName();
        return false;
    }

    // Bound last, because the host reads the identity as soon as the device enumerates.
    if (! writeAttribute (folder.getChildFile ("UDC"), firstController()))
    {
        error = "the gadget cannot be bound to " + firstController();
        return false;
    }

    return true;
}

void UsbGadget::unbind()
{
    writeAttribute (folder.getChildFile ("UDC"), {});
}

juce::String UsbGadget::findDevice() const
{
    for (int card = 0; card < maxCards; ++card)
    {
        const juce::File cardFolder ("/proc/asound/card" + juce::String (card));

        // A card number not in use reads as empty text, which does not match an id that check has
        // accepted.
        if (cardFolder.getChildFile ("id").loadFileAsString().trim() == cardId)
        {
            const juce::File device ("/dev/snd/midiC" + juce::String (card) + "D0");
            return device.exists() ? device.getFullPathName() : juce::String();
        }
    }

    return {};
}

bool UsbGadget::hideFromSequencer (const juce::String& devicePath)
{
    // /dev/snd/midiC<card>D<device> is the sequencer's device seq-midi-<card>-<device>.
    const auto name = devicePath.fromLastOccurrenceOf ("midiC", false, false);
    // For example, /dev/snd/midiC2D0 becomes seq-midi-2-0.
    const auto seqDevice = sequencerDevices.getChildFile ("seq-midi-" + name.upToFirstOccurrenceOf ("D", false, false) + "-"
                                                          + name.fromFirstOccurrenceOf ("D", false, false));

    if (! seqDevice.isDirectory())
        return false;

    const auto driver = seqDevice.getChildFile ("driver");

    // No driver link means nothing holds the device, so a repeated call succeeds at once.
    if (! driver.exists())
        return true;

    writeAttribute (driver.getChildFile ("unbind"), seqDevice.getFileName());
    // The link, not the result of the write, tells whether the driver let go.
    return ! driver.exists();
}
