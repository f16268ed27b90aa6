#include "WinmmMidiOutput.h"

#include "WinmmDevices.h"

#include <vector>

namespace WinmmMidiOutput
{
namespace
{
constexpr int cableBytesPerSecond = 3125; // 31250 baud, ten bits a byte
constexpr int longMessageSlackMs = 1000;
constexpr int resetGraceMs = 500; // for the buffers a reset hands back
constexpr int notReadyRetries = 50; // of 1 ms each, while a short message finds the port busy
constexpr int unprepareRetries = 250; // of 2 ms each, while the driver still plays a buffer
constexpr DWORD longestWakeMs = 10; // a missed "done" event costs no more than this

/** A SysEx and its header, at one address for as long as the driver holds them. */
struct LongMessage
{
    MIDIHDR header {};
    std::vector<char> bytes;
};

bool isDone (const MIDIHDR& header)
{
    // Set by the driver's thread.
    return (*static_cast<const volatile DWORD*> (&header.dwFlags) & MHDR_DONE) != 0;
}

class Port final : public MidiOutputPort
{
public:
    Port (Winmm& a, const juce::String& id)
        : api (a),
          identifier (id),
          doneEvent (CreateEventW (nullptr, FALSE, FALSE, nullptr))
    {
    }

    ~Port() override
    {
        if (isOpen)
        {
            api.outReset (handle);
            api.outClose (handle);
        }

        if (doneEvent != nullptr)
            CloseHandle (doneEvent);
    }

    bool open()
    {
        if (doneEvent == nullptr)
            return false;

        isOpen = WinmmDevices::openListed (
                     api, false, identifier, [this] (UINT number) { return api.outOpen (handle, number, doneEvent); },
                     [this] { api.outClose (handle); })
                     .wasOk();
        return isOpen;
    }

    // The calling thread: the engine's message thread.
    juce::Result sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto* data = message.getRawData();
        const auto size = message.getRawDataSize();

        if (size <= 0)
            return juce::Result::ok();

        if (message.isSysEx() || size > 3)
            return sendLong (data, size);

        DWORD packed = 0;

        for (int i = size; --i >= 0;)
            packed = (packed << 8) | data[i];

        auto result = api.outShortMsg (handle, packed);

        for (int retry = 0; result == MIDIERR_NOTREADY && retry < notReadyRetries; ++retry)
        {
            Sleep (1);
            result = api.outShortMsg (handle, packed);
        }

        return result == MMSYSERR_NOERROR ? juce::Result::ok()
                                          : juce::Result::fail ("the MIDI driver refused the message: " + api.errorText (result));
    }

private:
    juce::Result sendLong (const uint8_t* data, int size)
    {
        auto message = std::make_shared<LongMessage>();
        message->bytes.assign (data, data + size);
        auto& header = message->header;
        header.lpData = message->bytes.data();
        header.dwBufferLength = header.dwBytesRecorded = (DWORD) size;

        if (const auto r = api.outPrepareHeader (handle, header); r != MMSYSERR_NOERROR)
            return juce::Result::fail ("the MIDI driver could not take the message: " + api.errorText (r));

        if (const auto r = api.outLongMsg (handle, header); r != MMSYSERR_NOERROR)
        {
            release (message); // never queued
            return juce::Result::fail ("the MIDI driver refused the message: " + api.errorText (r));
        }

        const auto limitMs = longMessageTimeoutMs (size);

        if (waitUntilDone (header, limitMs))
        {
            release (message);
            return juce::Result::ok();
        }

        // Reset hands back every buffer queued; one still not back stays the driver's.
        api.outReset (handle);

        if (waitUntilDone (header, resetGraceMs))
            release (message);
        else
            api.keepForDriver (message);

        return juce::Result::fail ("the MIDI driver did not finish sending a " + juce::String (size) + "-byte message within "
                                   + juce::String (limitMs) + " ms");
    }

    bool waitUntilDone (const MIDIHDR& header, int limitMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

        while (! isDone (header))
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return isDone (header);

            WaitForSingleObject (doneEvent, juce::jmin ((DWORD) (deadline - now), longestWakeMs));
        }

        return true;
    }

    /** Takes the buffer back from the driver, or leaves it there for good. */
    void release (const std::shared_ptr<LongMessage>& message)
    {
        for (int retry = 0; retry < unprepareRetries; ++retry)
        {
            const auto r = api.outUnprepareHeader (handle, message->header);

            if (r == MMSYSERR_NOERROR)
                return;

            if (r != MIDIERR_STILLPLAYING)
                break;

            Sleep (2);
        }

        api.keepForDriver (message);
    }

    Winmm& api;
    const juce::String identifier;
    HANDLE doneEvent;
    HMIDIOUT handle = nullptr;
    bool isOpen = false;
};
} // namespace

int longMessageTimeoutMs (int numBytes)
{
    return longMessageSlackMs + 2 * (int) ((int64_t) numBytes * 1000 / cableBytesPerSecond);
}

std::unique_ptr<MidiOutputPort> open (const juce::String& identifier, Winmm& api)
{
    auto port = std::make_unique<Port> (api, identifier);
    return port->open() ? std::move (port) : nullptr;
}
} // namespace WinmmMidiOutput
