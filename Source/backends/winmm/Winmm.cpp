/*
 * Passes the Winmm table straight through to the Windows API, so ports written against the table
 * reach the real drivers. Result codes go back as winmm gave them, and only errorText turns one
 * into words. No open handle or device list is remembered here: handles belong to the caller,
 * which prepares a buffer before queueing it and unprepares it before freeing it. The one thing
 * kept is the memory that drivers would not give back, shared by all ports of the process.
 */
#include "Winmm.h"

#include <mutex>
#include <vector>

namespace
{
class SystemWinmm final : public Winmm
{
public:
    UINT inNumDevs() override { return midiInGetNumDevs(); }
    MMRESULT inGetCaps (UINT device, MIDIINCAPSW& caps) override { return midiInGetDevCapsW (device, &caps, sizeof (caps)); }
    MMRESULT inDeviceMessage (UINT device, UINT message, DWORD_PTR a, DWORD_PTR b) override
    {
        // winmm takes a device number in place of an open handle here, so a device can be asked
        // before it is opened. The number is widened to pointer size first, then cast to the
        // handle type.
        return midiInMessage ((HMIDIIN) (UINT_PTR) device, message, a, b);
    }

    MMRESULT inOpen (HMIDIIN& handle, UINT device, DWORD threadId) override
    {
        // CALLBACK_THREAD makes the third argument a thread ID. That thread needs a message queue
        // before the open, or what winmm posts to it is lost.
        return midiInOpen (&handle, device, (DWORD_PTR) threadId, 0, CALLBACK_THREAD);
    }
    MMRESULT inStart (HMIDIIN handle) override { return midiInStart (handle); }
    MMRESULT inStop (HMIDIIN handle) override { return midiInStop (handle); }
    MMRESULT inReset (HMIDIIN handle) override { return midiInReset (handle); }
    MMRESULT inClose (HMIDIIN handle) override { return midiInClose (handle); }
    MMRESULT inPrepareHeader (HMIDIIN handle, MIDIHDR& header) override
    {
        return midiInPrepareHeader (handle, &header, sizeof (header));
    }
    MMRESULT inUnprepareHeader (HMIDIIN handle, MIDIHDR& header) override
    {
        return midiInUnprepareHeader (handle, &header, sizeof (header));
    }
    MMRESULT inAddBuffer (HMIDIIN handle, MIDIHDR& header) override { return midiInAddBuffer (handle, &header, sizeof (header)); }

    UINT outNumDevs() override { return midiOutGetNumDevs(); }
    MMRESULT outGetCaps (UINT device, MIDIOUTCAPSW& caps) override { return midiOutGetDevCapsW (device, &caps, sizeof (caps)); }
    MMRESULT outDeviceMessage (UINT device, UINT message, DWORD_PTR a, DWORD_PTR b) override
    {
        return midiOutMessage ((HMIDIOUT) (UINT_PTR) device, message, a, b);
    }

    MMRESULT outOpen (HMIDIOUT& handle, UINT device, HANDLE event) override
    {
        // CALLBACK_EVENT makes the same argument an event handle. The event does not say which
        // buffer is done, so the sender still has to look at its header's flag.
        return midiOutOpen (&handle, device, (DWORD_PTR) event, 0, CALLBACK_EVENT);
    }
    MMRESULT outClose (HMIDIOUT handle) override { return midiOutClose (handle); }
    MMRESULT outReset (HMIDIOUT handle) override { return midiOutReset (handle); }
    MMRESULT outShortMsg (HMIDIOUT handle, DWORD message) override { return midiOutShortMsg (handle, message); }
    MMRESULT outLongMsg (HMIDIOUT handle, MIDIHDR& header) override { return midiOutLongMsg (handle, &header, sizeof (header)); }
    MMRESULT outPrepareHeader (HMIDIOUT handle, MIDIHDR& header) override
    {
        return midiOutPrepareHeader (handle, &header, sizeof (header));
    }
    MMRESULT outUnprepareHeader (HMIDIOUT handle, MIDIHDR& header) override
    {
        return midiOutUnprepareHeader (handle, &header, sizeof (header));
    }

    juce::String errorText (MMRESULT result) override
    {
        // Input errors are looked up through the output function too, as winmm numbers both from
        // one set. Without a text for the code the number still gets out, as in "winmm error 4".
        WCHAR text[MAXERRORLENGTH] = {};

        if (midiOutGetErrorTextW (result, text, MAXERRORLENGTH) == MMSYSERR_NOERROR && text[0] != 0)
            return juce::String (text).trim() + " (winmm error " + juce::String ((int) result) + ")";

        return "winmm error " + juce::String ((int) result);
    }

    BOOL postThreadMessage (DWORD threadId, UINT message, WPARAM w, LPARAM l) override
    {
        return PostThreadMessageW (threadId, message, w, l);
    }

    void keepForDriver (std::shared_ptr<void> block) override
    {
        // Never released: the driver may use it until the process ends.
        const std::lock_guard<std::mutex> l (keptLock);
        kept.push_back (std::move (block));
    }

private:
    std::mutex keptLock;
    // Holding void pointers keeps blocks of different types in one list; each shared_ptr keeps its
    // whole block alive, header and data together. Ports add to it from their own threads, hence
    // the lock.
    std::vector<std::shared_ptr<void>> kept;
};
} // namespace

Winmm& Winmm::system()
{
    // Made once and never destroyed: ports closed during static destruction still reach it.
    static auto* const instance = new SystemWinmm();
    return *instance;
}
