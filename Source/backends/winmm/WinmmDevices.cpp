/*
 * Lists winmm's devices under stable identifiers and opens one by its identifier, although winmm
 * itself opens by position. Each listing asks the system afresh and nothing is cached, so a device
 * number is good only for the moment it was read. openListed therefore lists, opens and lists
 * again, and keeps the device only if both listings agree.
 */
#include "WinmmDevices.h"

#ifndef DRV_QUERYDEVICEINTERFACE
// These messages belong to the driver kit's headers, not to mmsystem.h, so they are defined here
// when absent.
#define DRV_QUERYDEVICEINTERFACE (DRV_RESERVED + 12)
#define DRV_QUERYDEVICEINTERFACESIZE (DRV_RESERVED + 13)
#endif

namespace WinmmDevices
{
namespace
{
constexpr int openAttempts = 3;

/** The driver's device interface path, or empty when it gives none. */
juce::String interfacePath (Winmm& api, bool isInput, UINT number)
{
    const auto ask = [&] (UINT message, DWORD_PTR a, DWORD_PTR b)
    { return isInput ? api.inDeviceMessage (number, message, a, b) : api.outDeviceMessage (number, message, a, b); };

    ULONG size = 0;
    WCHAR path[512] = {};

    // The size is in bytes, and path holds 512 characters of 2 bytes: 1022 is accepted, 1024 is
    // not.
    if (ask (DRV_QUERYDEVICEINTERFACESIZE, (DWORD_PTR) &size, 0) != MMSYSERR_NOERROR || size == 0 || size >= sizeof (path))
        return {};

    if (ask (DRV_QUERYDEVICEINTERFACE, (DWORD_PTR) path, sizeof (path)) != MMSYSERR_NOERROR)
        return {};

    return juce::String (path);
}
} // namespace

std::vector<Device> list (Winmm& api, bool isInput)
{
    // The three lists run in step, one entry per device that could be named. If device 1 of 0, 1
    // and 2 is skipped, numbers holds 0 and 2, so an index here is not a device number.
    juce::StringArray names, identifiers;
    std::vector<UINT> numbers;
    const auto count = isInput ? api.inNumDevs() : api.outNumDevs();

    for (UINT number = 0; number < count; ++number)
    {
        juce::String name;

        if (isInput)
        {
            MIDIINCAPSW caps {};

            if (api.inGetCaps (number, caps) != MMSYSERR_NOERROR)
                continue; // gone since it was counted, or broken: it cannot be named
            name = juce::String (caps.szPname);
        }
        else
        {
            MIDIOUTCAPSW caps {};

            if (api.outGetCaps (number, caps) != MMSYSERR_NOERROR)
                continue;
            name = juce::String (caps.szPname);
        }

        const auto path = interfacePath (api, isInput, number);
        names.add (name);
        identifiers.add (path.isNotEmpty() ? path : name);
        numbers.push_back (number);
    }

    // Done once the list is complete, and for names and identifiers separately. The suffix follows
    // list order: if the first of two equal entries goes, the one that was "-2" loses its suffix.
    names.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));
    identifiers.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));

    std::vector<Device> devices;

    for (size_t i = 0; i < numbers.size(); ++i)
        devices.push_back ({ { names[(int) i], identifiers[(int) i] }, numbers[i] });

    return devices;
}

juce::Array<MidiPortInfo> infos (Winmm& api, bool isInput)
{
    juce::Array<MidiPortInfo> result;

    for (const auto& d : list (api, isInput))
        result.add (d.info);

    return result;
}

// On success the device is left open for the caller; on failure nothing stays open. A refused open
// ends the search at once, without a call to close; only a changed list leads to another attempt.
juce::Result openListed (Winmm& api, bool isInput, const juce::String& identifier,
                         const std::function<MMRESULT (UINT number)>& open, const std::function<void()>& close)
{
    const auto numberOf = [&]() -> std::optional<UINT>
    {
        for (const auto& d : list (api, isInput))
            if (d.info.identifier == identifier)
                return d.number;

        return std::nullopt;
    };

    for (int attempt = 0; attempt < openAttempts; ++attempt)
    {
        const auto number = numberOf();

        if (! number.has_value())
            return juce::Result::fail ("it is no longer listed");

        const auto opened = open (*number);

        if (opened != MMSYSERR_NOERROR)
            return juce::Result::fail (api.errorText (opened));

        // Say the identifier was at 1 and device 0 is unplugged before the open: number 1 is now
        // another device, and the new listing gives 0, so the two differ. An identifier that has
        // vanished gives nullopt, which differs as well.
        if (numberOf() == number)
            return juce::Result::ok();

        close(); // the list changed under the open: it may be another device
    }

    return juce::Result::fail ("the system's list of MIDI devices kept changing while it was opened");
}
} // namespace WinmmDevices
