#pragma once

#include "../../platform/WindowsHeader.h"
#include <mmsystem.h>

#include <juce_core/juce_core.h>

#include <memory>

/** The calls of Windows' multimedia MIDI services (winmm) that the tool's
    own ports make, as one table. system() is the real one; a test puts a
    driver of its own behind it, one that fails when told to (no real driver,
    and none of wine's, does on demand).
*/
class Winmm
{
public:
    virtual ~Winmm() = default;

    /** The system's winmm. */
    static Winmm& system();

    // Inputs: device numbers count from 0 to inNumDevs() - 1, in the system's order.
    virtual UINT inNumDevs() = 0;
    virtual MMRESULT inGetCaps (UINT device, MIDIINCAPSW& caps) = 0;
    virtual MMRESULT inDeviceMessage (UINT device, UINT message, DWORD_PTR a, DWORD_PTR b) = 0;

    /** Opens with CALLBACK_THREAD: winmm posts MM_MIM_* to this thread's queue. */
    virtual MMRESULT inOpen (HMIDIIN& handle, UINT device, DWORD threadId) = 0;
    virtual MMRESULT inStart (HMIDIIN handle) = 0;
    virtual MMRESULT inStop (HMIDIIN handle) = 0;
    virtual MMRESULT inReset (HMIDIIN handle) = 0;
    virtual MMRESULT inClose (HMIDIIN handle) = 0;
    virtual MMRESULT inPrepareHeader (HMIDIIN handle, MIDIHDR& header) = 0;
    virtual MMRESULT inUnprepareHeader (HMIDIIN handle, MIDIHDR& header) = 0;
    virtual MMRESULT inAddBuffer (HMIDIIN handle, MIDIHDR& header) = 0;

    // Outputs.
    virtual UINT outNumDevs() = 0;
    virtual MMRESULT outGetCaps (UINT device, MIDIOUTCAPSW& caps) = 0;
    virtual MMRESULT outDeviceMessage (UINT device, UINT message, DWORD_PTR a, DWORD_PTR b) = 0;

    /** Opens with CALLBACK_EVENT: the event is set whenever a buffer is done. */
    virtual MMRESULT outOpen (HMIDIOUT& handle, UINT device, HANDLE event) = 0;
    virtual MMRESULT outClose (HMIDIOUT handle) = 0;
    virtual MMRESULT outReset (HMIDIOUT handle) = 0;
    virtual MMRESULT outShortMsg (HMIDIOUT handle, DWORD message) = 0;
    virtual MMRESULT outLongMsg (HMIDIOUT handle, MIDIHDR& header) = 0;
    virtual MMRESULT outPrepareHeader (HMIDIOUT handle, MIDIHDR& header) = 0;
    virtual MMRESULT outUnprepareHeader (HMIDIOUT handle, MIDIHDR& header) = 0;

    /** winmm's own words for a MIDI error code. */
    virtual juce::String errorText (MMRESULT result) = 0;

    virtual BOOL postThreadMessage (DWORD threadId, UINT message, WPARAM w, LPARAM l) = 0;

    /** Memory a driver would not give back (a failed close or unprepare): it
        may still read or write it, so it is kept for the rest of the process
        rather than freed under it.
    */
    virtual void keepForDriver (std::shared_ptr<void> block) = 0;
};
