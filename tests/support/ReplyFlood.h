#pragma once

#include "backends/EmulatorPorts.h"
#include "protocol/CommandFrame.h"

/** A port that answers every GetDevice with count RetDevice replies, each a
    made-up interface of its own (product 6, serial numbers from firstSerial
    on), all carrying the request's transaction ID: a broken device, or a
    program, that would fill the list. Called on the thread that sends.
*/
class ReplyFlood final : public EmulatorPorts::Device
{
public:
    ReplyFlood (EmulatorPorts& p, int ownPair, int replyCount, uint32_t firstSerialNumber = 1)
        : ports (p),
          pair (ownPair),
          count (replyCount),
          firstSerial (firstSerialNumber)
    {
        ports.attach (pair, this);
    }

    ~ReplyFlood() override { ports.detach (pair, this); }

    void setCount (int replyCount) { count = replyCount; }

    void receive (int heardOn, const juce::MidiMessage& message) override
    {
        if (heardOn != pair || ! Protocol::isValidFrame (message) || Protocol::commandOf (message) != Protocol::getDevice)
            return;

        const uint8_t data[] = { 0, (uint8_t) Protocol::ResetType::restartBootLoader, 0, 0 };

        for (int i = 0; i < count; ++i)
            ports.deliver (pair, CommandFrameBuilder::buildCommandFrame (
                                     { 6, firstSerial + (uint32_t) i, Protocol::transactionIdOf (message), Protocol::retDevice },
                                     data, (uint16_t) sizeof (data)));
    }

private:
    EmulatorPorts& ports;
    const int pair;
    int count;
    const uint32_t firstSerial;
};
