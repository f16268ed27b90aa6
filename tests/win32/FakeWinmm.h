/*
 * Stands in for the Windows MIDI calls so that tests can script a driver's timing and errors
 * without hardware. For input, inOpen notes the port's thread, inAddBuffer queues the port's
 * buffers, and fill() takes the oldest, writes to it and posts it to that thread, after which the
 * port may queue it again. For output, outOpen notes an event, outLongMsg records the bytes, and
 * finish() marks the buffer done and signals the event. There is one thread id, one event and one
 * pending SysEx, so a fake follows one open input and one open output at a time.
 */
#pragma once

#include "backends/winmm/Winmm.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#ifndef DRV_QUERYDEVICEINTERFACE
// Queries for a device's interface path, first its size in bytes and then the string itself. They
// are defined here for headers that lack them; pathQuery answers both.
#define DRV_QUERYDEVICEINTERFACE (DRV_RESERVED + 12)
#define DRV_QUERYDEVICEINTERFACESIZE (DRV_RESERVED + 13)
#endif

/** A winmm whose MIDI driver the test plays: it lists the devices given,
    holds the input buffers it is handed until the test fills them (posting
    what a driver posts to the port's thread), and finishes, refuses or
    never finishes what is sent, as told. Every call is recorded.
*/
class FakeWinmm final : public Winmm
{
public:
    struct Device
    {
        Device (juce::String n, juce::String p = {}, bool fails = false)
            : name (std::move (n)),
              path (std::move (p)),
              capsFail (fails)
        {
        }

        juce::String name, path; // path empty: the driver gives none
        // The device still counts in inNumDevs or outNumDevs, but asking for its caps gives
        // MMSYSERR_BADDEVICEID.
        bool capsFail;
    };

    // Decides when a SysEx buffer loses MHDR_INQUEUE and the port's event is signalled. Until then
    // outUnprepareHeader answers MIDIERR_STILLPLAYING.
    enum class Output
    {
        finishes, // each SysEx is done at once
        neverFinishes, // nor after a reset
        finishesOnReset // only a reset hands the buffer back
    };

    std::vector<Device> inputs, outputs;

    // What the test sets.
    std::function<void()> onOpen; // runs inside every open, before it returns
    MMRESULT inCloseResult = MMSYSERR_NOERROR;
    // When false, inReset leaves the buffers queued, so inUnprepareHeader goes on refusing them as
    // still playing.
    bool inResetReturnsBuffers = true;
    int postFailures = 0; // postThreadMessage refuses this many times first (a full queue)
    Output output = Output::finishes;
    // An error here is returned before anything is recorded, so longSent holds accepted messages
    // only. shortSent also holds the refused ones.
    MMRESULT longMsgResult = MMSYSERR_NOERROR;
    std::vector<MMRESULT> shortMsgResults; // taken in turn; then MMSYSERR_NOERROR

    // What happened.
    std::vector<UINT> opened; // device numbers, in order
    int closes = 0, outResets = 0, posts = 0;
    std::vector<std::vector<uint8_t>> longSent;
    std::vector<DWORD> shortSent;
    std::vector<std::shared_ptr<void>> kept;

    //==============================================================================
    // The driver's side of an input: fill the next buffer the port handed over.

    /** Fills the oldest queued buffer with the bytes and posts MM_MIM_LONGDATA (or MM_MIM_LONGERROR). */
    void fill (const std::vector<uint8_t>& bytes, bool error = false)
    {
        // Blocks without a time limit until the port has queued a buffer. Once popped, the header
        // belongs to this call, so it is written outside the lock. The bytes must fit the buffer
        // the port allocated.
        MIDIHDR* header = nullptr;

        {
            std::unique_lock<std::mutex> l (lock);
            buffersQueued.wait (l, [this] { return ! queued.empty(); });
            header = queued.front();
            queued.pop_front();
        }

        std::copy (bytes.begin(), bytes.end(), header->lpData);
        header->dwBytesRecorded = (DWORD) bytes.size();
        header->dwFlags |= MHDR_DONE;
        // MHDR_DONE and the length are set before the post, so the port's thread finds a complete
        // header. The post bypasses postThreadMessage, so neither posts nor postFailures is
        // touched.
        PostThreadMessageW (threadId, error ? MM_MIM_LONGERROR : MM_MIM_LONGDATA, 0, (LPARAM) header);
    }

    // The status byte is lowest: 0x643c90 stands for the bytes 90 3c 64.
    void shortMessage (DWORD packed) { PostThreadMessageW (threadId, MM_MIM_DATA, 0, (LPARAM) packed); }

    /** Waits until the port has handed every one of its buffers back to the driver. */
    bool waitForQueuedBuffers (size_t count)
    {
        // The count must match exactly. Only inAddBuffer wakes this wait, so it suits a queue that
        // is filling up; after 5 seconds without a match it returns false.
        std::unique_lock<std::mutex> l (lock);
        return buffersQueued.wait_for (l, std::chrono::seconds (5), [&] { return queued.size() == count; });
    }

    //==============================================================================
    UINT inNumDevs() override { return (UINT) inputs.size(); }
    MMRESULT inGetCaps (UINT device, MIDIINCAPSW& caps) override { return capsOf (inputs, device, caps.szPname); }
    MMRESULT inDeviceMessage (UINT device, UINT message, DWORD_PTR a, DWORD_PTR b) override
    {
        return pathQuery (inputs, device, message, a, b);
    }

    MMRESULT inOpen (HMIDIIN& handle, UINT device, DWORD thread) override
    {
        // onOpen runs in here, before the thread id and the handle are set.
        noteOpen (device);
        threadId = thread;
        // Adding 1 keeps the handle of device 0 from being null.
        handle = (HMIDIIN) (UINT_PTR) (device + 1);
        return MMSYSERR_NOERROR;
    }
    MMRESULT inStart (HMIDIIN) override { return MMSYSERR_NOERROR; }
    MMRESULT inStop (HMIDIIN) override { return MMSYSERR_NOERROR; }
    MMRESULT inReset (HMIDIIN) override
    {
        std::lock_guard<std::mutex> l (lock);

        if (inResetReturnsBuffers)
        {
            // The buffers come back marked done, but no message is posted for them.
            for (auto* h : queued)
                h->dwFlags |= MHDR_DONE;
            queued.clear();
        }
        return MMSYSERR_NOERROR;
    }
    MMRESULT inClose (HMIDIIN) override
    {
        ++closes;
        return inCloseResult;
    }
    MMRESULT inPrepareHeader (HMIDIIN, MIDIHDR& header) override
    {
        header.dwFlags |= MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    MMRESULT inUnprepareHeader (HMIDIIN, MIDIHDR& header) override
    {
        std::lock_guard<std::mutex> l (lock);

        // A buffer the driver still holds cannot be unprepared; it must first be filled or
        // returned by inReset.
        if (std::find (queued.begin(), queued.end(), &header) != queued.end())
            return MIDIERR_STILLPLAYING;

        header.dwFlags &= ~(DWORD) MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    MMRESULT inAddBuffer (HMIDIIN, MIDIHDR& header) override
    {
        {
            std::lock_guard<std::mutex> l (lock);
            // A reused buffer still carries MHDR_DONE from its last round and would look filled
            // already.
            header.dwFlags &= ~(DWORD) MHDR_DONE;
            queued.push_back (&header);
        }
        buffersQueued.notify_all();
        return MMSYSERR_NOERROR;
    }

    //==============================================================================
    UINT outNumDevs() override { return (UINT) outputs.size(); }
    MMRESULT outGetCaps (UINT device, MIDIOUTCAPSW& caps) override { return capsOf (outputs, device, caps.szPname); }
    MMRESULT outDeviceMessage (UINT device, UINT message, DWORD_PTR a, DWORD_PTR b) override
    {
        return pathQuery (outputs, device, message, a, b);
    }
    MMRESULT outOpen (HMIDIOUT& handle, UINT device, HANDLE event) override
    {
        noteOpen (device);
        doneEvent = event;
        handle = (HMIDIOUT) (UINT_PTR) (device + 1);
        return MMSYSERR_NOERROR;
    }
    MMRESULT outClose (HMIDIOUT) override
    {
        ++closes;
        return MMSYSERR_NOERROR;
    }
    MMRESULT outReset (HMIDIOUT) override
    {
        ++outResets;

        if (output == Output::finishesOnReset && pending != nullptr)
            finish (*pending);
        return MMSYSERR_NOERROR;
    }
    MMRESULT outShortMsg (HMIDIOUT, DWORD message) override
    {
        shortSent.push_back (message);

        if (shortMsgResults.empty())
            return MMSYSERR_NOERROR;

        // Each call uses up one result: with one error in the list, the first send fails and a
        // retry succeeds.
        const auto r = shortMsgResults.front();
        shortMsgResults.erase (shortMsgResults.begin());
        return r;
    }
    MMRESULT outLongMsg (HMIDIOUT, MIDIHDR& header) override
    {
        if (longMsgResult != MMSYSERR_NOERROR)
            return longMsgResult;

        // The bytes are copied because the buffer stays the caller's and may be reused after the
        // send.
        longSent.emplace_back (header.lpData, header.lpData + header.dwBufferLength);
        header.dwFlags |= MHDR_INQUEUE;
        pending = &header;

        if (output == Output::finishes)
            finish (header);
        return MMSYSERR_NOERROR;
    }
    MMRESULT outPrepareHeader (HMIDIOUT, MIDIHDR& header) override
    {
        header.dwFlags |= MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    MMRESULT outUnprepareHeader (HMIDIOUT, MIDIHDR& header) override
    {
        if ((header.dwFlags & MHDR_INQUEUE) != 0)
            return MIDIERR_STILLPLAYING;

        header.dwFlags &= ~(DWORD) MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    juce::String errorText (MMRESULT result) override { return "fake error " + juce::String ((int) result); }

    BOOL postThreadMessage (DWORD thread, UINT message, WPARAM w, LPARAM l) override
    {
        ++posts;

        // Refused posts are counted in posts too. With postFailures at 2, the third call is the
        // first to reach the thread's queue.
        if (postFailures > 0)
        {
            --postFailures;
            return FALSE;
        }
        return PostThreadMessageW (thread, message, w, l);
    }

    void keepForDriver (std::shared_ptr<void> block) override { kept.push_back (std::move (block)); }

private:
    static MMRESULT capsOf (const std::vector<Device>& devices, UINT device, WCHAR* name)
    {
        if (device >= devices.size() || devices[device].capsFail)
            return MMSYSERR_BADDEVICEID;

        // The size is in bytes and includes the terminating null: 32 characters of 2 bytes make
        // 64, so a name is cut after 31.
        devices[device].name.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (name), MAXPNAMELEN * 2);
        return MMSYSERR_NOERROR;
    }

    static MMRESULT pathQuery (const std::vector<Device>& devices, UINT device, UINT message, DWORD_PTR a, DWORD_PTR b)
    {
        if (device >= devices.size() || devices[device].path.isEmpty())
            return MMSYSERR_NOTSUPPORTED;

        const auto& path = devices[device].path;
        // Counts the terminating null: a path of 10 characters needs 22 bytes.
        const auto bytes = (ULONG) ((path.length() + 1) * sizeof (WCHAR));

        if (message == DRV_QUERYDEVICEINTERFACESIZE)
        {
            *reinterpret_cast<ULONG*> (a) = bytes;
            return MMSYSERR_NOERROR;
        }

        // Here a is the buffer and b its size in bytes; a buffer too small for the whole path gets
        // MMSYSERR_INVALPARAM and is left untouched.
        if (message == DRV_QUERYDEVICEINTERFACE && b >= bytes)
        {
            path.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (a), (size_t) b);
            return MMSYSERR_NOERROR;
        }

        return MMSYSERR_INVALPARAM;
    }

    void noteOpen (UINT device)
    {
        opened.push_back (device);

        if (onOpen)
            onOpen();
    }

    void finish (MIDIHDR& header)
    {
        // The flags change before the event is set, so a thread woken by it can unprepare the
        // header at once.
        header.dwFlags = (header.dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE;
        pending = nullptr;
        SetEvent (doneEvent);
    }

    // Guards queued, which the test empties through fill() while the port adds to it.
    std::mutex lock;
    std::condition_variable buffersQueued;
    std::deque<MIDIHDR*> queued; // input buffers the driver holds, oldest first
    DWORD threadId = 0;
    HANDLE doneEvent = nullptr;
    MIDIHDR* pending = nullptr; // the SysEx being sent
};
