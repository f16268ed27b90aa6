#pragma once

#include "../../midi/MidiBackend.h"
#include "Winmm.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <optional>
#include <vector>

/** winmm's MIDI devices, named and identified as JUCE names them (the
    driver's device interface path, or else the device's name; a repeated
    name or path gets "-2", "-3"... in list order), each with the device
    number it is opened by. The number is only a place in the system's
    list: a device plugged in or out renumbers the others.
*/
namespace WinmmDevices
{
struct Device
{
    MidiPortInfo info;
    UINT number = 0;
};

/** The inputs, or the outputs, as the system lists them now. */
std::vector<Device> list (Winmm& api, bool isInput);

/** The same as juce's device list. */
juce::Array<MidiPortInfo> infos (Winmm& api, bool isInput);

/** Opens the device listed with this identifier through open (given its
    number; true when it opened). Once open, the list is read again: if the
    number no longer gives the identifier, a hot-plug between the two
    readings may have opened another device, so it is closed through close
    and the identifier looked for again (a few times at most). Fails, with
    the reason, when the identifier is not listed or the device will not open.
*/
juce::Result openListed (Winmm& api, bool isInput, const juce::String& identifier,
                         const std::function<MMRESULT (UINT number)>& open, const std::function<void()>& close);
} // namespace WinmmDevices
