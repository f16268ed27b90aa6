// The emulated interface hearing anything: arbitrary messages on its pairs,
// in either mode, with its faults switched on from the input. It must not
// read outside a message, must record each one, and may only ever answer
// with whole frames.
//
// Input: mode and faults (2 bytes), then messages: pair (1 byte), length
// (1 byte), the bytes.

#include "backends/VirtualMidiBackend.h"
#include "simulator/InterfaceEmulator.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static VirtualMidiBackend backend;
    static const std::vector<int> pairs { backend.addPortPair(), backend.addPortPair() };

    if (size < 2)
        return 0;

    InterfaceEmulator emulator (backend, 6, 0x12345678,
                                (data[0] & 1) != 0 ? InterfaceMode::bootLoader : InterfaceMode::application, pairs);
    emulator.faults.restartMs = 0.0;
    emulator.faults.duplicateReplies = (data[0] & 2) != 0;
    emulator.faults.replyOnOtherPort = (data[0] & 4) != 0;
    emulator.faults.unrelatedTraffic = (data[0] & 8) != 0;
    emulator.faults.nakAtFrame = (data[0] & 16) != 0 ? data[1] % 8 : -1;
    emulator.faults.holdAckAtFrame = (data[0] & 32) != 0 ? data[1] % 4 : -1;
    emulator.faults.ackDataLength = (data[0] & 64) != 0 ? data[1] % 5 : 3;

    size_t at = 2, heard = 0;

    while (at + 2 <= size)
    {
        const auto pair = pairs[data[at] % pairs.size()];
        const auto length = juce::jmin ((size_t) data[at + 1] + 1, size - at - 2);
        at += 2;

        if (length == 0)
            break;

        const auto before = emulator.getTranscript().size();
        emulator.receive (pair, juce::MidiMessage (data + at, (int) length, 0.0));
        at += length;
        ++heard;

        const auto& transcript = emulator.getTranscript();

        if (transcript.size() <= before || transcript[before].sent)
            std::abort();

        for (auto i = before + 1; i < transcript.size(); ++i)
        {
            const auto& m = transcript[i].message;

            // What it sends of the protocol is whole; the unrelated traffic is notes, clock and foreign SysEx.
            if (transcript[i].sent && Protocol::hasFrameHeader (m.getRawData(), m.getRawDataSize())
                && ! Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize()))
                std::abort();
        }
    }

    emulator.releaseHeldAck();
    backend.waitUntilDelivered();
    return 0;
}
