#pragma once

#include "../../midi/MidiBackend.h"
#include "Winmm.h"

/** A MIDI output of the Windows multimedia services (winmm), the tool's own.

    JUCE's Windows output waits for a SysEx buffer's "done" flag without a
    limit, so a driver that never completes one holds the calling thread for
    ever, and its sends cannot fail. Here the wait is bounded (twice the time
    the bytes take on a MIDI cable, plus a second); a send the driver did not
    take or finish fails with the reason, and a buffer the driver would not
    give back is left to it rather than freed.
*/
namespace WinmmMidiOutput
{
/** How long a SysEx of this many bytes may take before its send fails. */
int longMessageTimeoutMs (int numBytes);

/** Opens the output listed with this identifier; null when it is not listed
    (any more) or cannot be opened. Never the system's synthesizer or MIDI
    mapper in its place.
*/
std::unique_ptr<MidiOutputPort> open (const juce::String& identifier, Winmm& api = Winmm::system());
} // namespace WinmmMidiOutput
