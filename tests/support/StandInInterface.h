#pragma once

#include "protocol/CommandFrame.h"

#include <optional>
#include <vector>

/** The least an interface answers, for tests of the engine alone (the
    emulator stands on the virtual backend): GetDevice with its RetDevice in
    its mode, a Reset with the ACK naming it, the mode then the one asked.
    Nothing else is answered.
*/
struct StandInInterface
{
    int productId;
    uint32_t serial;
    InterfaceMode mode;
    int resetsHeard = 0;

    std::optional<juce::MidiMessage> answer (const juce::MidiMessage& request)
    {
        if (! Protocol::isValidFrame (request))
            return std::nullopt;

        std::vector<uint8_t> data;
        int command = 0;

        switch (Protocol::commandOf (request))
        {
            case Protocol::getDevice:
                data = { 0, (uint8_t) Protocol::resetInto (mode), 0, 0 };
                command = Protocol::retDevice;
                break;

            case Protocol::reset:
                ++resetsHeard;
                mode = Protocol::modeAfter ((Protocol::ResetType) Protocol::dataByteOf (request, 0));
                data = { (uint8_t) ((Protocol::reset >> 7) & 0x7f), (uint8_t) (Protocol::reset & 0x7f), 0 };
                command = Protocol::ack;
                break;

            default: return std::nullopt;
        }

        return CommandFrameBuilder::buildCommandFrame (
            { (uint16_t) productId, serial, Protocol::transactionIdOf (request), (uint16_t) command }, data.data(), (uint16_t) data.size());
    }
};
