/*
 * Plays a MIDI interface on emulated ports, answering frames as its mode and the configured faults
 * demand. A message enters at receive, is recorded, then checked for a restart, its header and its
 * address; a damaged frame, or a command that is neither a query nor a reset, goes to
 * handleFirmwareFrame. Answers leave through reply, which records them too. A restart has no
 * timer: its end is noticed when isRestarting is next called, so the current mode has to be read
 * through getMode.
 */
#include "InterfaceEmulator.h"

#include "../protocol/CommandFrame.h"

namespace
{
constexpr uint8_t statusTaken = 0;
constexpr uint8_t statusRefused = 1;

/** What the emulated boot loader lists as its commands; the tool does not read it. */
const std::vector<uint8_t> commandListData { 0x40, 0x01, 0x40, 0x03, 0x40, 0x10 };

bool isWellFormed (const juce::MidiMessage& m)
{
    return Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize());
}
} // namespace

InterfaceEmulator::InterfaceEmulator (EmulatorPorts& b, int pid, uint32_t serial, Mode m, std::vector<int> portPairs)
    : ports (b),
      productId (pid),
      serialNumber (serial),
      mode (m),
      modeAfterRestart (m),
      pairs (std::move (portPairs))
{
    for (auto pair : pairs)
        ports.attach (pair, this);
}

InterfaceEmulator::~InterfaceEmulator()
{
    for (auto pair : pairs)
        ports.detach (pair, this);
}

bool InterfaceEmulator::isRestarting()
{
    if (restartingUntilMs <= 0.0)
        return false;

    if (juce::Time::getMillisecondCounterHiRes() < restartingUntilMs)
        return true;

    mode = modeAfterRestart;
    restartingUntilMs = 0.0;
    return false;
}

InterfaceEmulator::Mode InterfaceEmulator::getMode()
{
    // Called for its effect: it brings in the new mode once a restart is over. Without it, the
    // mode from before the restart could be returned.
    isRestarting();
    return mode;
}

// Filters the transcript, so frames that were refused, meant for another interface or received
// during a restart are returned too; damaged ones are left out.
std::vector<juce::MidiMessage> InterfaceEmulator::getReceivedFirmwareFrames() const
{
    std::vector<juce::MidiMessage> frames;

    for (auto& line : transcript)
    {
        if (line.sent || ! isWellFormed (line.message))
            continue;

        const auto command = Protocol::read14 (line.message.getRawData() + 14);

        if (command != Protocol::getDevice && command != Protocol::getCommandList && command != Protocol::reset)
            frames.push_back (line.message);
    }

    return frames;
}

juce::MidiMessage InterfaceEmulator::makeFrame (int command, const std::vector<uint8_t>& data, int transactionId) const
{
    return CommandFrameBuilder::buildCommandFrame ({ (uint16_t) productId, serialNumber, transactionId, (uint16_t) command },
                                                   data.data(), (uint16_t) data.size());
}

bool InterfaceEmulator::isAddressedToMe (const uint8_t* frame) const noexcept
{
    // Product ID 0 and serial number 0 each stand for "any".
    const auto pid = Protocol::read14 (frame + 5);
    const auto serial = Protocol::readSerial (frame + 7);
    return (pid == 0 || pid == productId) && (serial == 0 || serial == serialNumber);
}

void InterfaceEmulator::receive (int pair, const juce::MidiMessage& message)
{
    // Recorded before any check, so that the transcript holds ignored messages as well.
    record (false, message);

    if (isRestarting())
        return;

    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    // 14 bytes reach to the end of the transaction ID (bytes 12 and 13), so the address and that
    // ID can be read even from a damaged frame.
    if (faults.silent || size < 14 || ! Protocol::hasFrameHeader (bytes, size) || ! isAddressedToMe (bytes))
        return;

    // A damaged frame may end anywhere after its transaction ID: it is
    // refused before its command is read.
    if (! isWellFormed (message))
    {
        handleFirmwareFrame (pair, message, false);
        return;
    }

    const auto command = Protocol::read14 (bytes + 14);
    const auto transactionId = Protocol::read14 (bytes + 12);

    switch (command)
    {
        case Protocol::getDevice:
        {
            const auto modeByte = (uint8_t) Protocol::resetInto (getMode());
            reply (pair, makeFrame (Protocol::retDevice, { 0, modeByte, 0, 0 }, transactionId));
            break;
        }

        case Protocol::getCommandList:
            updateFrames = 0;

            if (getMode() == Mode::bootLoader)
                reply (pair, makeFrame (Protocol::retCommandList, commandListData, transactionId));
            break;

        case Protocol::reset:
            updateFrames = 0;

            if (! faults.restartsBeforeItsAck)
                sendAck (pair, Protocol::reset, statusTaken, transactionId);

            modeAfterRestart = faults.staysInBootLoader ? Mode::bootLoader
                                                        : Protocol::modeAfter ((Protocol::ResetType) bytes[Protocol::dataOffset]);
            // The reply delay is added so that the restart time counts from when the ACK is due: a
            // delay of 20 and a restart of 500 leave messages ignored for 520 ms.
            restartingUntilMs = juce::Time::getMillisecondCounterHiRes() + faults.replyDelayMs + faults.restartMs;
            break;

        default: handleFirmwareFrame (pair, message, true); break;
    }
}

// Keeps two counts from 0, damaged frames included. index runs on across updates and is compared
// with vanishAtFrame and holdAckAtFrame; ofUpdate starts over with each update and is compared
// with silentAtFrame and nakAtFrame. After one update of 3 frames, the next one's first frame has
// index 3 and ofUpdate 0.
void InterfaceEmulator::handleFirmwareFrame (int pair, const juce::MidiMessage& message, bool wellFormed)
{
    const auto index = firmwareFrames++;
    const auto ofUpdate = updateFrames++;
    const auto* bytes = message.getRawData();

    if (index == faults.vanishAtFrame)
    {
        for (auto p : pairs)
            ports.removePortPair (p);

        return;
    }

    if (ofUpdate == faults.silentAtFrame)
    {
        updateFrames = 0; // the tool's time-out ends this update
        return;
    }

    // A boot loader takes a firmware frame only when it is intact and the
    // boot loader is running.
    const bool taken = wellFormed && ofUpdate != faults.nakAtFrame && getMode() == Mode::bootLoader;

    if (! taken)
        updateFrames = 0; // the refusal ends this update

    // A damaged frame can be too short to hold its command at bytes 14 and 15; the ACK then names
    // command 0.
    const auto command = faults.firmwareAckCommand >= 0        ? faults.firmwareAckCommand
                         : message.getRawDataSize() >= 16 ? Protocol::read14 (bytes + 14)
                                                          : 0;
    const auto status = taken ? statusTaken : statusRefused;
    const auto transactionId = faults.ackTransactionOverride >= 0 ? faults.ackTransactionOverride : Protocol::read14 (bytes + 12);

    // A held ACK is built now, with this frame's status and transaction ID, but waits for
    // releaseHeldAck.
    if (index == faults.holdAckAtFrame)
        heldAck.emplace (pair, makeAck (command, status, transactionId));
    else
        replyWithAck (pair, makeAck (command, status, transactionId));
}

// With duplicateReplies set as well, reply doubles each of the two, so four ACKs go out for one
// frame.
void InterfaceEmulator::replyWithAck (int pair, const juce::MidiMessage& ack)
{
    reply (pair, ack, faults.ackDelayMs);

    if (faults.duplicateAcks)
        reply (pair, ack, faults.ackDelayMs);
}

bool InterfaceEmulator::releaseHeldAck()
{
    if (! heldAck.has_value())
        return false;

    auto [pair, ack] = *heldAck;
    heldAck.reset();
    replyWithAck (pair, ack);
    return true;
}

juce::MidiMessage InterfaceEmulator::makeAck (int command, uint8_t status, int transactionId) const
{
    const auto acknowledged = faults.ackCommandOverride >= 0 ? faults.ackCommandOverride : command;
    // The command goes as two 7-bit halves, the high one first, since SysEx data bytes must stay
    // below 0x80: 0x0123 gives 0x02 and 0x23.
    std::vector<uint8_t> data { (uint8_t) ((acknowledged >> 7) & 0x7f), (uint8_t) (acknowledged & 0x7f), status };
    // A length of 2 cuts the status off, 5 adds two zeros after it, and a negative one leaves no
    // data.
    data.resize ((size_t) juce::jmax (0, faults.ackDataLength), 0);
    return makeFrame (Protocol::ack, data, transactionId);
}

void InterfaceEmulator::sendAck (int pair, int command, uint8_t status, int transactionId)
{
    // Unlike replyWithAck, this adds no ackDelayMs and is not doubled by duplicateAcks.
    reply (pair, makeAck (command, status, transactionId));
}

void InterfaceEmulator::reply (int pair, const juce::MidiMessage& message, double extraDelayMs)
{
    auto target = pair;

    if (faults.replyOnOtherPort && pairs.size() > 1)
    {
        const auto it = std::find (pairs.begin(), pairs.end(), pair);
        // The next pair in the list, wrapping round: with pairs 0 and 2, a request on 2 is
        // answered on 0.
        target = pairs[(size_t) ((it - pairs.begin() + 1) % (long) pairs.size())];
    }

    auto send = [&] (const juce::MidiMessage& m)
    {
        record (true, m);
        ports.deliver (target, m, faults.replyDelayMs + extraDelayMs);
    };

    if (faults.unrelatedTraffic)
    {
        send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        send (juce::MidiMessage::midiClock());
        const uint8_t identityRequest[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
        send (juce::MidiMessage (identityRequest, (int) sizeof (identityRequest)));
    }

    send (message);

    if (faults.duplicateReplies)
        send (message);

    if (faults.unrelatedTraffic)
        send (juce::MidiMessage::noteOff (1, 60));
}

void InterfaceEmulator::record (bool sent, const juce::MidiMessage& message)
{
    transcript.push_back ({ sent, message });

    // Called after the line is stored, so the callback already finds it in the transcript.
    if (onTranscriptLine)
        onTranscriptLine (*this, transcript.back());
}
