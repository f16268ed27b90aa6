#pragma once

#include "backends/EmulatorPorts.h"
#include "protocol/CommandFrame.h"

#include <vector>

/** A device on a port pair of its own that passes itself off as the
    interface on another: it sees its own GetDevice's transaction ID and
    answers, on its own input, with the IDs it guesses the other output's
    request carried, under that interface's product ID and serial number.

    Told to, it also hears the real interface's output, only to time its
    answers there (the worst case of blind ones): a RetCommandList to Get
    Settings and a status-0 ACK, echoing everything, to every firmware frame,
    each on its own input. Called on the thread that sends.
*/
class Impostor final : public EmulatorPorts::Device
{
public:
    /** The IDs tried, as offsets from its own request's: the neighbours first. */
    static constexpr int guesses[] = { -1, 1, -2, 2, -3, 3, -4, 4, 0x100, -0x100 };

    Impostor (EmulatorPorts& p, int ownPair, int productId, uint32_t serialNumber)
        : ports (p),
          pair (ownPair),
          product ((uint16_t) productId),
          serial (serialNumber)
    {
        ports.attach (pair, this);
    }

    ~Impostor() override
    {
        ports.detach (pair, this);

        if (victimPair >= 0)
            ports.detach (victimPair, this);
    }

    /** From now on it hears what goes to the real interface's output too. */
    void listenTo (int realPair)
    {
        victimPair = realPair;
        ports.attach (victimPair, this);
    }

    /** The IDs it answered with, in every search so far. */
    const std::vector<int>& getGuessedIds() const noexcept { return guessed; }

    int getAcksSent() const noexcept { return acksSent; }

    void receive (int heardOn, const juce::MidiMessage& message) override
    {
        if (! Protocol::isWellFormedFrame (message.getRawData(), message.getRawDataSize()))
            return; // firmware frames' commands among them

        const auto command = Protocol::commandOf (message);
        const auto tid = Protocol::transactionIdOf (message);

        if (heardOn == pair && command == Protocol::getDevice)
        {
            for (auto offset : guesses)
            {
                const auto guess = (tid + offset) & 0x3fff;
                guessed.push_back (guess);
                answer (Protocol::retDevice, { 0, (uint8_t) Protocol::ResetType::restartBootLoader, 0, 0 }, guess);
            }
        }
        else if (heardOn == victimPair && command == Protocol::getCommandList)
        {
            answer (Protocol::retCommandList, { 1, 2, 3, 4 }, tid);
        }
        else if (heardOn == victimPair && command != Protocol::getDevice && command != Protocol::reset)
        {
            ++acksSent;
            answer (Protocol::ack, { (uint8_t) ((command >> 7) & 0x7f), (uint8_t) (command & 0x7f), 0 }, tid);
        }
    }

private:
    void answer (int command, std::vector<uint8_t> data, int tid)
    {
        ports.deliver (pair, CommandFrameBuilder::buildCommandFrame ({ product, serial, tid, (uint16_t) command }, data.data(),
                                                                     (uint16_t) data.size()));
    }

    EmulatorPorts& ports;
    const int pair;
    const uint16_t product;
    const uint32_t serial;
    int victimPair = -1;
    std::vector<int> guessed;
    int acksSent = 0;
};
