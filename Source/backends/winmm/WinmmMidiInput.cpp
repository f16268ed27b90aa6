#include "WinmmMidiInput.h"

#include "../../midi/MidiByteStream.h"
#include "WinmmDevices.h"

#include <array>
#include <atomic>
#include <future>
#include <thread>

namespace WinmmMidiInput
{
namespace
{
struct Buffer
{
    MIDIHDR header {};
    std::array<char, bufferSize> data {};
};

using Buffers = std::array<Buffer, numBuffers>;

class Port final : public MidiInputPort
{
public:
    Port (Winmm& a, const juce::String& id, MidiPortCallback& c)
        : api (a),
          identifier (id),
          callback (c)
    {
    }

    ~Port() override { stop(); }

    /** Starts the port's thread, which opens the device; false when it cannot. */
    bool start()
    {
        std::promise<bool> opened;
        auto result = opened.get_future();
        thread = std::thread ([this, &opened] { run (opened); });

        if (result.get())
            return true;

        thread.join();
        return false;
    }

    void stop() override
    {
        if (! thread.joinable())
            return;

        // Once the thread has left its loop, nothing more is delivered. A full
        // queue refuses the message: it is posted again until taken, or until
        // the thread has ended by itself, so that join() cannot wait for ever.
        while (running.load() && ! api.postThreadMessage (threadId, WM_QUIT, 0, 0))
            Sleep (1);

        thread.join();
    }

private:
    // The port's thread: winmm tells it of each message through its queue.
    void run (std::promise<bool>& opened)
    {
        MSG message;
        PeekMessageW (&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // the thread's queue exists from here
        threadId = GetCurrentThreadId();

        running = true;

        // Looked up and opened here, on one thread, and checked once open.
        const auto result = WinmmDevices::openListed (
            api, true, identifier, [this] (UINT number) { return api.inOpen (handle, number, threadId); },
            [this] { api.inClose (handle); });

        if (result.failed())
        {
            running = false;
            opened.set_value (false);
            return;
        }

        for (auto& b : *buffers)
        {
            b.header = {};
            b.header.lpData = b.data.data();
            b.header.dwBufferLength = (DWORD) b.data.size();
            api.inPrepareHeader (handle, b.header);
            api.inAddBuffer (handle, b.header);
        }

        const bool started = api.inStart (handle) == MMSYSERR_NOERROR;
        opened.set_value (started);

        while (started && GetMessageW (&message, nullptr, 0, 0) > 0)
        {
            if (message.message == MM_MIM_DATA)
                deliverShort ((DWORD) message.lParam);
            else if (message.message == MM_MIM_LONGDATA)
                deliverLong (reinterpret_cast<MIDIHDR*> (message.lParam));
            else if (message.message == MM_MIM_LONGERROR)
                requeue (reinterpret_cast<MIDIHDR*> (message.lParam), true); // a broken SysEx: its bytes go
        }

        // Reset hands every buffer back, and none is queued again: they are let go.
        api.inStop (handle);
        api.inReset (handle);

        for (auto& b : *buffers)
            api.inUnprepareHeader (handle, b.header);

        // After a surprise removal the driver may keep buffers that Reset did
        // not hand back, and the close then fails: they are left to it
        // rather than freed under it.
        if (api.inClose (handle) != MMSYSERR_NOERROR)
            api.keepForDriver (buffers);

        running = false;
    }

    void deliverShort (DWORD packed)
    {
        const uint8_t bytes[] = { (uint8_t) (packed & 0xff), (uint8_t) ((packed >> 8) & 0xff), (uint8_t) ((packed >> 16) & 0xff) };

        if (bytes[0] < 0x80)
            return;

        const auto size = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
        deliver (bytes, size);
    }

    /** A buffer winmm has filled: its bytes are read first, and only then is
        it queued again.
    */
    void deliverLong (MIDIHDR* header)
    {
        sysex.feed (
            reinterpret_cast<const uint8_t*> (header->lpData), header->dwBytesRecorded,
            [this] (const uint8_t* bytes, int size) { deliver (bytes, size); }, [this] { callback.handleOverlongSysex (this); });
        requeue (header, false);
    }

    void requeue (MIDIHDR* header, bool dropSysex)
    {
        if (dropSysex)
            sysex.reset();

        header->dwBytesRecorded = 0;
        api.inAddBuffer (handle, *header);
    }

    void deliver (const uint8_t* bytes, int size)
    {
        const juce::MidiMessage message (bytes, size, juce::Time::getMillisecondCounterHiRes() * 0.001);
        callback.handleIncomingMidiMessage (this, message);
    }

    Winmm& api;
    const juce::String identifier;
    MidiPortCallback& callback;
    HMIDIIN handle = nullptr;
    std::shared_ptr<Buffers> buffers = std::make_shared<Buffers>();
    MidiByteStream sysex; // SysEx may span buffers
    std::thread thread;
    DWORD threadId = 0;
    std::atomic<bool> running { false }; // the port's thread is in its loop (or about to be)
};
} // namespace

std::unique_ptr<MidiInputPort> open (const juce::String& identifier, MidiPortCallback& callback, Winmm& api)
{
    auto port = std::make_unique<Port> (api, identifier, callback);
    return port->start() ? std::move (port) : nullptr;
}
} // namespace WinmmMidiInput
