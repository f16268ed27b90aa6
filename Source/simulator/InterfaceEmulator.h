#pragma once

#include "../backends/EmulatorPorts.h"
#include "../protocol/CommandFrame.h"

#include <functional>
#include <optional>
#include <vector>

/** One emulated member of the interface family on one or more virtual port
    pairs: it answers the tool's requests as the real interfaces do, and can
    be told to misbehave in the ways the tool must survive.

    It hears the tool on the thread that sends (the message thread) and
    answers through the backend's delivery thread. Configure it and read its
    transcript on the message thread.
*/
class InterfaceEmulator final : public EmulatorPorts::Device
{
public:
    using Mode = InterfaceMode;

    struct Faults
    {
        double replyDelayMs = 0.0; // every reply
        double ackDelayMs = 0.0; // firmware ACKs only, on top of replyDelayMs
        bool silent = false; // answers nothing at all
        // silentAtFrame and nakAtFrame count the frames of each update (see
        // getUpdateFramesReceived); vanishAtFrame and holdAckAtFrame all it received.
        int silentAtFrame = -1; // no reply to frame K of every update
        int nakAtFrame = -1; // negative ACK to frame K of every update
        int vanishAtFrame = -1; // its ports disappear on firmware frame K
        int holdAckAtFrame = -1; // the ACK to firmware frame K waits for releaseHeldAck
        int ackDataLength = 3; // other values make malformed-length ACKs
        int ackCommandOverride = -1; // ACK naming this command instead
        int ackTransactionOverride = -1; // firmware ACKs carry this transaction ID instead of the frame's
        int firmwareAckCommand = -1; // firmware ACKs (not a Reset's) name this command instead of the frame's
        bool duplicateAcks = false; // every firmware ACK twice
        bool replyOnOtherPort = false; // answers on the next of its inputs
        bool duplicateReplies = false; // every reply twice
        bool unrelatedTraffic = false; // notes, clock and foreign SysEx around each reply
        double restartMs = 200.0; // silent this long after a Reset
        bool staysInBootLoader = false; // a restart into its application comes back in its boot loader
        bool restartsBeforeItsAck = false; // restarts on a Reset, its ACK lost (it left the bus first)
    };

    struct TranscriptLine
    {
        bool sent; // true: the interface sent it
        juce::MidiMessage message;
    };

    InterfaceEmulator (EmulatorPorts& ports, int productId, uint32_t serialNumber, Mode mode, std::vector<int> portPairs);
    ~InterfaceEmulator() override;

    Faults faults;

    int getProductId() const noexcept { return productId; }
    uint32_t getSerialNumber() const noexcept { return serialNumber; }
    /** The mode now, the new one once a restart is over. */
    Mode getMode();
    const std::vector<int>& getPortPairs() const noexcept { return pairs; }

    /** Firmware frames received so far (counting from 0 for the first). */
    int getFirmwareFramesReceived() const noexcept { return firmwareFrames; }
    /** Firmware frames of the update under way. An update begins with a
        GetCommandList (the tool's "Get Settings"), a Reset, or the frame after
        one this interface refused or left unanswered, since the tool then
        starts again from its frame 0. A Stop and Start with none of these
        between them goes on counting: nothing on the wire tells them apart.
    */
    int getUpdateFramesReceived() const noexcept { return updateFrames; }
    std::vector<juce::MidiMessage> getReceivedFirmwareFrames() const;

    const std::vector<TranscriptLine>& getTranscript() const noexcept { return transcript; }

    /** Called for every transcript line as it is recorded. */
    std::function<void (const InterfaceEmulator&, const TranscriptLine&)> onTranscriptLine;

    /** Sends the ACK held back by holdAckAtFrame, if there is one; true if it went. */
    bool releaseHeldAck();

    /** Builds a reply frame from this interface. */
    juce::MidiMessage makeFrame (int command, const std::vector<uint8_t>& data, int transactionId) const;

    void receive (int pair, const juce::MidiMessage& message) override;

private:
    /** True while a restart lasts; applies the new mode once it is over. */
    bool isRestarting();
    bool isAddressedToMe (const uint8_t* frame) const noexcept;
    void handleFirmwareFrame (int pair, const juce::MidiMessage& message, bool wellFormed);
    juce::MidiMessage makeAck (int command, uint8_t status, int transactionId) const;
    void sendAck (int pair, int command, uint8_t status, int transactionId);
    /** A firmware frame's ACK, twice when duplicateAcks says so. */
    void replyWithAck (int pair, const juce::MidiMessage& ack);
    void reply (int pair, const juce::MidiMessage& message, double extraDelayMs = 0.0);
    void record (bool sent, const juce::MidiMessage& message);

    EmulatorPorts& ports;
    const int productId;
    const uint32_t serialNumber;
    Mode mode;
    Mode modeAfterRestart;
    double restartingUntilMs = 0.0;
    std::vector<int> pairs;
    int firmwareFrames = 0;
    int updateFrames = 0;
    std::optional<std::pair<int, juce::MidiMessage>> heldAck; // pair and ACK, of a firmware frame
    std::vector<TranscriptLine> transcript;
};
