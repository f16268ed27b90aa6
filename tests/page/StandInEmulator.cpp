// The interfaces behind the page's Web MIDI stand-in (stand_in.js): the
// project's InterfaceEmulator as WebAssembly, in a module of its own beside
// the page's. What the page sends to the stand-in's output n reaches the
// emulators on pair n; what they answer is handed to stand_in.js, which
// delivers it as a "midimessage" event of input n after the reply's delay.
// One thread, the page's.

#include "firmware/FirmwareScan.h"
#include "simulator/InterfaceEmulator.h"
#include "support/FirmwareFiles.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace
{
// clang-format off
EM_JS (void, standInDeliver, (int pair, const uint8_t* data, int size, double delayMs), {
    Module.standInDeliver (pair, HEAPU8.slice (data, data + size), delayMs);
});
EM_JS (void, standInRemovePair, (int pair), { Module.standInRemovePair (pair); });
// clang-format on

class StandInPorts final : public EmulatorPorts
{
public:
    void attach (int pair, Device* device) override { devices[pair].push_back (device); }

    void detach (int pair, Device* device) override
    {
        auto& list = devices[pair];
        list.erase (std::remove (list.begin(), list.end(), device), list.end());
    }

    void deliver (int pair, const juce::MidiMessage& message, double delayMs) override
    {
        standInDeliver (pair, message.getRawData(), message.getRawDataSize(), delayMs);
    }

    void removePortPair (int pair) override
    {
        devices.erase (pair);
        standInRemovePair (pair);
    }

    void sent (int pair, const uint8_t* data, int size)
    {
        const juce::MidiMessage message (data, size, juce::Time::getMillisecondCounterHiRes() * 0.001);

        // A copy: an emulator that vanishes on this frame takes its pair away.
        const auto listening = devices[pair];

        for (auto* device : listening)
            device->receive (pair, message);
    }

private:
    std::map<int, std::vector<Device*>> devices;
};

StandInPorts ports;
std::vector<std::unique_ptr<InterfaceEmulator>> emulators;

InterfaceEmulator* emulatorAt (int index)
{
    return juce::isPositiveAndBelow (index, (int) emulators.size()) ? emulators[(size_t) index].get() : nullptr;
}
} // namespace

extern "C"
{
/** A firmware file of this many frames for the product, as the desktop tests make
    them; its size in *size, in memory the caller frees.
*/
EMSCRIPTEN_KEEPALIVE uint8_t* standInMakeFirmwareFile (int productId, int frames, int* size)
{
    const auto file = FirmwareFiles::image (productId, frames);
    auto* memory = static_cast<uint8_t*> (std::malloc (file.getSize()));
    std::memcpy (memory, file.getData(), file.getSize());
    *size = (int) file.getSize();
    return memory;
}

/** An interface on pair; returns its index. */
EMSCRIPTEN_KEEPALIVE int standInAddInterface (int productId, uint32_t serialNumber, int inBootLoader, int pair)
{
    emulators.push_back (std::make_unique<InterfaceEmulator> (
        ports, productId, serialNumber, inBootLoader != 0 ? InterfaceMode::bootLoader : InterfaceMode::application,
        std::vector<int> { pair }));
    return (int) emulators.size() - 1;
}

/** What the page sent to the stand-in's output of pair. */
EMSCRIPTEN_KEEPALIVE void standInSent (int pair, const uint8_t* data, int size)
{
    ports.sent (pair, data, size);
}

/** Sets one of the emulator's faults by its name; false for a name it has not. */
EMSCRIPTEN_KEEPALIVE int standInSetFault (int index, const char* name, double value)
{
    auto* emulator = emulatorAt (index);

    if (emulator == nullptr)
        return 0;

    auto& f = emulator->faults;
    const juce::String fault (name);
    const std::pair<const char*, double*> times[] = { { "replyDelayMs", &f.replyDelayMs },
                                                      { "ackDelayMs", &f.ackDelayMs },
                                                      { "restartMs", &f.restartMs } };
    const std::pair<const char*, int*> frames[] = { { "silentAtFrame", &f.silentAtFrame },
                                                    { "nakAtFrame", &f.nakAtFrame },
                                                    { "vanishAtFrame", &f.vanishAtFrame },
                                                    { "holdAckAtFrame", &f.holdAckAtFrame } };
    const std::pair<const char*, bool*> switches[] = { { "silent", &f.silent },
                                                       { "unrelatedTraffic", &f.unrelatedTraffic },
                                                       { "duplicateReplies", &f.duplicateReplies },
                                                       { "staysInBootLoader", &f.staysInBootLoader },
                                                       { "restartsBeforeItsAck", &f.restartsBeforeItsAck } };

    for (auto& [key, member] : times)
        if (fault == key)
            return (*member = value), 1;

    for (auto& [key, member] : frames)
        if (fault == key)
            return (*member = (int) value), 1;

    for (auto& [key, member] : switches)
        if (fault == key)
            return (*member = value != 0.0), 1;

    return 0;
}

EMSCRIPTEN_KEEPALIVE int standInFramesReceived (int index)
{
    auto* emulator = emulatorAt (index);
    return emulator != nullptr ? emulator->getFirmwareFramesReceived() : -1;
}

/** 1 in its boot loader, 0 in its application, -1 for no such interface. */
EMSCRIPTEN_KEEPALIVE int standInInBootLoader (int index)
{
    auto* emulator = emulatorAt (index);
    return emulator == nullptr ? -1 : emulator->getMode() == InterfaceMode::bootLoader ? 1 : 0;
}

/** How many well-formed frames of this command (any, for -1) the interface sent (sentByIt 1) or received (0). */
EMSCRIPTEN_KEEPALIVE int standInTranscriptCount (int index, int sentByIt, int command)
{
    auto* emulator = emulatorAt (index);

    if (emulator == nullptr)
        return -1;

    int count = 0;

    for (auto& line : emulator->getTranscript())
        if (line.sent == (sentByIt != 0) && Protocol::isValidFrame (line.message)
            && (command < 0 || Protocol::commandOf (line.message) == command))
            ++count;

    return count;
}

/** Whether the firmware frames it received are, in order and byte for byte, those of
    the firmware file (its bytes) for its product: 1 if so, 0 if not.
*/
EMSCRIPTEN_KEEPALIVE int standInReceivedTheFile (int index, const void* fileBytes, int size)
{
    auto* emulator = emulatorAt (index);

    if (emulator == nullptr)
        return 0;

    juce::MemoryInputStream stream (fileBytes, (size_t) size, false);
    FirmwareImage image;
    FirmwareScan::scan (stream, (uint16_t) emulator->getProductId(), image);
    const auto received = emulator->getReceivedFirmwareFrames();

    if (image.isEmpty() || (int) received.size() != image.size())
        return 0;

    for (size_t i = 0; i < received.size(); ++i)
    {
        const auto& expected = image.getReference ((int) i);

        if (received[i].getRawDataSize() != expected.getRawDataSize()
            || std::memcmp (received[i].getRawData(), expected.getRawData(), (size_t) expected.getRawDataSize()) != 0)
            return 0;
    }

    return 1;
}
}

int main()
{
    return 0; // stand_in.js calls in from here on
}
