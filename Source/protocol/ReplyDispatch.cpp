// MainComponent's hand-over of received MIDI to the message thread, and the
// dispatch of each received frame to the handler of the awaited reply.

#include "../ui/MainComponent.h"

namespace
{
/** One received message and the input it came from, posted to the message thread. */
struct MidiCallbackMessage final : public juce::Message
{
    MidiCallbackMessage (const MidiInputPort* s, const juce::MidiMessage& m)
        : source (s),
          message (m)
    {
    }

    const MidiInputPort* source; // compared by identity only, never dereferenced
    juce::MidiMessage message;
};
} // namespace

// The backend's MIDI input thread: touches no member, only posts.
void MainComponent::handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message)
{
    postMessage (new MidiCallbackMessage (source, message));
}

// The message thread, once per received message, in arrival order.
void MainComponent::handleMessage (const juce::Message& message)
{
    const auto& received = static_cast<const MidiCallbackMessage&> (message);

    logMessage (received.message, false);

    if (Protocol::isValidFrame (received.message))
        dispatchReply (received.message, received.source);
}

void MainComponent::dispatchReply (const juce::MidiMessage& frame, const MidiInputPort* source)
{
    const auto command = Protocol::commandOf (frame);
    const auto dataLength = Protocol::dataLengthOf (frame);
    const bool isAck = command == Protocol::ack && dataLength == 3;

    switch (interfaceLink.awaitedReply)
    {
        case InterfaceLink::deviceReplies: handleDiscoveryReply (frame, source); break;

        case InterfaceLink::commandList:
            if (command == Protocol::retCommandList && dataLength >= 4)
                enableUpdateControls();
            break;

        case InterfaceLink::firmwareAck:
            if (isAck)
            {
                interfaceLink.lastAckStatus = Protocol::dataByteOf (frame, 2);
                handleUpdateAck();
            }
            break;

        case InterfaceLink::resetAck:
            if (isAck)
                handleResetAck (frame);
            break;

        default: break;
    }
}
