// Fennick's own Windows MIDI ports against a winmm whose driver the test
// plays: how SysEx arrives in pieces, what a broken one leaves, a driver that
// never finishes or will not let go, and devices renumbered by a hot-plug.

#include "FakeWinmm.h"
#include "backends/winmm/WinmmDevices.h"
#include "backends/winmm/WinmmMidiInput.h"
#include "backends/winmm/WinmmMidiOutput.h"
#include "midi/MidiByteStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace
{
using Bytes = std::vector<uint8_t>;

/** What an input delivered, on the port's thread. */
struct Received final : MidiPortCallback
{
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& m) override
    {
        // Messages arrive on the port's thread while the test reads from its own, so both sides
        // take the lock. The bytes are copied out, so nothing here depends on the message after
        // the callback returns.
        std::lock_guard<std::mutex> l (lock);
        messages.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
    }

    std::vector<Bytes> get()
    {
        // Returns a copy made under the lock, so the caller can compare it while more messages
        // come in.
        std::lock_guard<std::mutex> l (lock);
        return messages;
    }

    /** The messages once this many have come (or after 5 s). */
    std::vector<Bytes> waitFor (size_t count)
    {
        // At most 500 waits of 10 ms. On a timeout the messages so far are returned, so the
        // caller's comparison fails and shows them instead of hanging.
        for (int i = 0; i < 500 && get().size() < count; ++i)
            Sleep (10);
        return get();
    }

    // Atomic, as it is raised on the port's thread without the lock and read by the test.
    void handleOverlongSysex (MidiInputPort*) override { ++overlong; }

    std::mutex lock;
    std::vector<Bytes> messages;
    std::atomic<int> overlong { 0 };
};

juce::MidiMessage sysex (const Bytes& bytes)
{
    return juce::MidiMessage (bytes.data(), (int) bytes.size());
}

Bytes sysexOf (int size)
{
    // The size counts the start and end bytes, so it has to be at least 2: 300 gives 0xf0, 298
    // data bytes and 0xf7.
    Bytes bytes ((size_t) size, 0x11);
    bytes.front() = 0xf0;
    bytes.back() = 0xf7;
    return bytes;
}

const FakeWinmm::Device harlune { "Harlune MIDI", "\\\\?\\usb#vid_0000&pid_0006#1" };

/** The stand-in driver with the Harlune's input open on it. */
struct OpenInput
{
    OpenInput()
    {
        // The device has to be listed before the open, which looks it up by its path.
        winmm.inputs = { harlune };
        port = WinmmMidiInput::open (harlune.path, received, winmm);
    }

    /** Open, and every buffer handed to the driver. */
    bool isReady() { return port != nullptr && winmm.waitForQueuedBuffers (WinmmMidiInput::numBuffers); }

    // Members are destroyed in reverse order. The driver and the callback are declared ahead of
    // the port because its thread uses both until it has closed.
    FakeWinmm winmm;
    Received received;
    std::unique_ptr<MidiInputPort> port; // goes first
};
} // namespace

TEST (WinmmDevices, areNamedAndIdentifiedAsJuceNamesThemWithTheirOwnNumbers)
{
    FakeWinmm winmm;
    // Three devices share a name, and the third entry is the one that cannot be described. Only
    // the Harlune has a path; the others fall back on their name as identifier.
    winmm.outputs = { { "Port" }, { "Port" }, { "Broken", {}, true }, harlune, { "Port" } };

    const auto devices = WinmmDevices::list (winmm, false);

    ASSERT_EQ (devices.size(), 4u) << "a device that cannot be described is left out";
    // Repeated names get a suffix counted per name, so the last "Port" is "Port-3" although its
    // number is 4. The numbers keep the gap at 2, since closing it would open the wrong device.
    const struct
    {
        const char* name;
        juce::String identifier;
        UINT number;
    } expected[] = { { "Port", "Port", 0 }, { "Port-2", "Port-2", 1 }, { "Harlune MIDI", harlune.path, 3 }, { "Port-3", "Port-3", 4 } };

    for (size_t i = 0; i < devices.size(); ++i)
    {
        EXPECT_EQ (devices[i].info.name, expected[i].name);
        EXPECT_EQ (devices[i].info.identifier, expected[i].identifier);
        EXPECT_EQ (devices[i].number, expected[i].number) << "the number it opens by, past the one left out";
    }
}

TEST (WinmmDevices, aHotPlugBetweenLookUpAndOpenIsCaughtAndTheRightDeviceOpened)
{
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        FakeWinmm winmm;
        auto& list = isInput ? winmm.inputs : winmm.outputs;
        list = { { "Other", "\\\\?\\usb#other" }, harlune };

        // Another unit appears at the front just as the first open happens: number 1 is now "Other".
        winmm.onOpen = [&]
        {
            // Only the first open triggers the insertion. The Harlune was number 1 and is number 2
            // from then on; inserting at each open would move it again every time it was looked
            // up.
            if (winmm.opened.size() == 1)
                list.insert (list.begin(), { "Newcomer", "\\\\?\\usb#new" });
        };

        Received received;
        // The two open functions return different pointer types, so the loop holds either one as a
        // plain void pointer and takes over its ownership.
        const auto port = isInput ? (void*) WinmmMidiInput::open (harlune.path, received, winmm).release()
                                  : (void*) WinmmMidiOutput::open (harlune.path, winmm).release();
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (winmm.opened, (std::vector<UINT> { 1, 2 })) << "the first open was checked, closed and made again";
        // The one close is that of the wrong device. It is counted before the port itself is
        // deleted below.
        EXPECT_EQ (winmm.closes, 1);

        // A void pointer cannot be deleted as an object, so it is cast back to its port interface
        // first.
        if (isInput)
            delete static_cast<MidiInputPort*> (port);
        else
            delete static_cast<MidiOutputPort*> (port);
    }
}

TEST (WinmmDevices, aDeviceNoLongerListedIsNotOpenedAndNothingOpensInItsPlace)
{
    FakeWinmm winmm;
    winmm.inputs = { { "Microsoft GS Wavetable Synth" } };
    winmm.outputs = { { "Microsoft GS Wavetable Synth" } };
    Received received;

    EXPECT_EQ (WinmmMidiInput::open (harlune.path, received, winmm), nullptr);
    EXPECT_EQ (WinmmMidiOutput::open (harlune.path, winmm), nullptr);
    // The look-up by path fails before the driver is asked, so not even a trial open of number 0
    // is made.
    EXPECT_TRUE (winmm.opened.empty());
}

//==============================================================================
TEST (WinmmInput, aSysExAcrossThreeBuffersArrivesWholeWithAClockByteAmongThem)
{
    OpenInput in;
    ASSERT_TRUE (in.isReady());
    auto& winmm = in.winmm;
    auto& received = in.received;

    winmm.fill ({ 0xf0, 0x00, 0x01 });
    winmm.shortMessage (0xf8);
    winmm.fill ({ 0x02, 0x03 });
    winmm.fill ({ 0x04, 0xf7 });

    const auto messages = received.waitFor (2);
    // The clock byte comes first although it was sent after the SysEx began: it is passed on at
    // once, while the SysEx waits for its 0xf7.
    EXPECT_EQ (messages, (std::vector<Bytes> { { 0xf8 }, { 0xf0, 0x00, 0x01, 0x02, 0x03, 0x04, 0xf7 } }));
    EXPECT_TRUE (winmm.waitForQueuedBuffers (WinmmMidiInput::numBuffers)) << "each buffer goes back once read";
}

TEST (WinmmInput, aLongErrorDropsTheBrokenSysExAndNothingOfTheNext)
{
    OpenInput in;
    ASSERT_TRUE (in.isReady());
    auto& winmm = in.winmm;
    auto& received = in.received;

    winmm.fill ({ 0xf0, 0x00, 0x01 });
    winmm.fill ({ 0x02, 0x03 }, true); // the driver gave up on this one mid-way
    winmm.fill ({ 0xf0, 0x11, 0x12, 0xf7 });
    // A short message is packed with its status in the lowest byte: 0x00643c90 is 0x90, 0x3c,
    // 0x64.
    winmm.shortMessage (0x00643c90);

    // Neither the start held from the first buffer nor the bytes of the failed one may show up in
    // front of the next SysEx.
    EXPECT_EQ (received.waitFor (2), (std::vector<Bytes> { { 0xf0, 0x11, 0x12, 0xf7 }, { 0x90, 0x3c, 0x64 } }));
    EXPECT_TRUE (winmm.waitForQueuedBuffers (WinmmMidiInput::numBuffers)) << "the broken one's buffer went back too";
}

TEST (WinmmInput, aSysExPastTheBoundIsDroppedAndSaidOnceAndTheNextArrives)
{
    OpenInput in;
    ASSERT_TRUE (in.isReady());
    auto& winmm = in.winmm;

    // Past 64 KiB in buffer-sized pieces, then its end, then a frame-sized SysEx.
    winmm.fill ({ 0xf0 });
    const Bytes piece ((size_t) WinmmMidiInput::bufferSize, 0x22);
    // The loop also runs when the count equals the bound, so the data bytes sent end up greater
    // than the bound whatever the buffer size is.
    for (size_t sent = 0; sent <= MidiByteStream::maxSysexSize; sent += piece.size())
        winmm.fill (piece); // waits for a buffer the port gave back
    winmm.fill ({ 0xf7 });
    winmm.fill ({ 0xf0, 0x11, 0x12, 0xf7 });

    EXPECT_EQ (in.received.waitFor (1), (std::vector<Bytes> { { 0xf0, 0x11, 0x12, 0xf7 } }));
    // Once for the whole SysEx, however many pieces followed after the bound was passed.
    EXPECT_EQ (in.received.overlong.load(), 1);
}

TEST (WinmmInput, buffersTheDriverWouldNotGiveBackAreLeftToIt)
{
    // After a surprise removal the reset may hand nothing back and the close fail.
    const struct
    {
        bool resetReturnsBuffers;
        MMRESULT closeResult;
        // What the driver still holds after the close: nothing when the reset returned the buffers
        // and the close succeeded, one entry when both failed.
        size_t kept;
    } cases[] = { { true, MMSYSERR_NOERROR, 0 }, { false, MIDIERR_STILLPLAYING, 1 }, { false, MMSYSERR_NODRIVER, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.closeResult);
        OpenInput in;
        ASSERT_TRUE (in.isReady());
        // Set after the port is ready, with all its buffers queued, so that there is something for
        // the reset to withhold.
        in.winmm.inResetReturnsBuffers = c.resetReturnsBuffers;
        in.winmm.inCloseResult = c.closeResult;

        in.port.reset();

        // A close that fails is not tried again.
        EXPECT_EQ (in.winmm.closes, 1);
        EXPECT_EQ (in.winmm.kept.size(), c.kept);
    }
}

TEST (WinmmInput, stopEndsItsThreadThoughTheQueueRefusesTheFirstRequests)
{
    OpenInput in;
    ASSERT_TRUE (in.isReady());
    in.winmm.postFailures = 20; // a full queue

    // The counts below are read without waiting, so the thread has to be finished by the time this
    // returns.
    in.port->stop();

    // Twenty refusals and the one request that was taken.
    EXPECT_EQ (in.winmm.posts, 21) << "posted again until taken";
    EXPECT_EQ (in.winmm.closes, 1) << "the thread left its loop and closed the device";
}

//==============================================================================
TEST (WinmmOutput, sendsWhatItIsGivenAndFailsWithTheDriversWordsWhenRefused)
{
    FakeWinmm winmm;
    winmm.outputs = { harlune };
    auto port = WinmmMidiOutput::open (harlune.path, winmm);
    ASSERT_NE (port, nullptr);

    const Bytes frame { 0xf0, 0x00, 0x21, 0x02, 0x7f, 0xf7 };
    EXPECT_TRUE (port->sendMessageNow (sysex (frame)).wasOk());
    EXPECT_EQ (winmm.longSent, (std::vector<Bytes> { frame }));
    EXPECT_TRUE (winmm.kept.empty()) << "a finished buffer is taken back";

    EXPECT_TRUE (port->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)).wasOk());
    // Each attempt uses up one result: two refusals as busy, then success.
    winmm.shortMsgResults = { MIDIERR_NOTREADY, MIDIERR_NOTREADY };
    EXPECT_TRUE (port->sendMessageNow (juce::MidiMessage::midiClock()).wasOk()) << "a busy port is tried again";
    // The fake records attempts, refused ones included, so one clock message sent at the third try
    // appears as three 0xf8 entries after the note.
    EXPECT_EQ (winmm.shortSent, (std::vector<DWORD> { 0x00643c90, 0xf8, 0xf8, 0xf8 }));

    // Only one refusal is queued and a further attempt would succeed, so the failure below shows
    // that this error, unlike a busy port, is not retried.
    winmm.shortMsgResults = { MMSYSERR_NODRIVER };
    const auto shortRefused = port->sendMessageNow (juce::MidiMessage::midiClock());
    EXPECT_EQ (shortRefused.getErrorMessage(), "the MIDI driver refused the message: fake error 6");

    winmm.longMsgResult = MMSYSERR_NODRIVER;
    const auto longRefused = port->sendMessageNow (sysex (frame));
    EXPECT_EQ (longRefused.getErrorMessage(), "the MIDI driver refused the message: fake error 6");
    EXPECT_TRUE (winmm.kept.empty()) << "a buffer never queued is the port's to free";
}

TEST (WinmmOutput, aSysExTheDriverNeverFinishesFailsWithinItsLimit)
{
    // In both cases the send times out and the port resets the output. They differ in whether that
    // reset makes the driver give the buffer back.
    const struct
    {
        FakeWinmm::Output driver;
        size_t kept;
    } cases[] = { { FakeWinmm::Output::finishesOnReset, 0 }, { FakeWinmm::Output::neverFinishes, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.driver);
        FakeWinmm winmm;
        winmm.outputs = { harlune };
        winmm.output = c.driver;
        auto port = WinmmMidiOutput::open (harlune.path, winmm);
        ASSERT_NE (port, nullptr);

        const auto limitMs = WinmmMidiOutput::longMessageTimeoutMs (300);
        const auto started = juce::Time::getMillisecondCounter();
        const auto result = port->sendMessageNow (sysex (sysexOf (300)));
        const auto tookMs = (int) (juce::Time::getMillisecondCounter() - started);

        EXPECT_EQ (result.getErrorMessage(),
                   "the MIDI driver did not finish sending a 300-byte message within " + juce::String (limitMs) + " ms");
        // The 20 ms allow for a millisecond counter that advances in coarse steps.
        EXPECT_GE (tookMs, limitMs - 20);
        EXPECT_LT (tookMs, limitMs + 5000) << "bounded: the caller gets its thread back";
        EXPECT_EQ (winmm.outResets, 1);
        EXPECT_EQ (winmm.kept.size(), c.kept) << "a buffer still the driver's is not freed under it";
    }

    // A MIDI cable carries 31250 bits a second and ten bits for each byte, hence 3125 bytes in one
    // second. The limit grows with the message, so a long one is not cut off while it is still
    // being sent.
    EXPECT_EQ (WinmmMidiOutput::longMessageTimeoutMs (3125), 3000) << "a second on the cable, twice, and a second more";
}
