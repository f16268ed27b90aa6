#pragma once

#include "../../midi/MidiBackend.h"
#include "Winmm.h"

/** A MIDI input of the Windows multimedia services (winmm), the tool's own.

    JUCE's Windows input hands every input buffer whose "done" flag is set
    back to winmm whenever any message arrives, a clock byte included; a
    buffer that holds a SysEx the system has not yet delivered (its flag set
    first, its delivery following) is then refilled and that SysEx lost. Here
    a buffer goes back only once its own delivery has been read, and from a
    thread of the port's own rather than from inside a winmm callback, where
    the system allows few calls.
*/
namespace WinmmMidiInput
{
/** The buffers handed to the driver: a SysEx longer than one arrives in several. */
inline constexpr int numBuffers = 16;
inline constexpr int bufferSize = 1024;

/** Opens and starts the input listed with this identifier; null when it is not
    listed or cannot be opened. Messages arrive on the port's thread.
*/
std::unique_ptr<MidiInputPort> open (const juce::String& identifier, MidiPortCallback& callback,
                                     Winmm& api = Winmm::system());
} // namespace WinmmMidiInput
