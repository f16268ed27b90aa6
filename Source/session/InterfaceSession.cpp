// The session's frame of work: construction, the dispatch of each awaited
// reply to its handler, a refused send, the time-outs and what the listeners
// are told. The ports, the hand-over and the wait are the RequestChannel's.

#include "InterfaceSession.h"

#include "../firmware/FirmwareFile.h"

InterfaceSession::InterfaceSession (MidiBackend& midiBackend, Scheduler& scheduler)
    : InterfaceSession (midiBackend, scheduler, InterfaceClaims::of (midiBackend))
{
}

InterfaceSession::InterfaceSession (MidiBackend& midiBackend, Scheduler& scheduler, InterfaceClaims& interfaceClaims)
    : channel (midiBackend, scheduler, reportTo, *this),
      discovery (channel, reportTo, scheduler, [this] { timerCallback (discoveryTimer); }),
      fileReadingRetry (scheduler, [this] { continueFileReading(); }),
      claimsHeld (interfaceClaims),
      update (channel, reportTo, *this)
{
}

InterfaceSession::~InterfaceSession()
{
    closePorts();
}

void InterfaceSession::closePorts()
{
    discovery.stopWindow();
    dropFileReading();
    update.abandon();
    deferredReset.reset();
    channel.close();
    releaseClaims();
}

void InterfaceSession::addListener (SessionListener* listener)
{
    reportTo.add (listener);
}

void InterfaceSession::removeListener (SessionListener* listener)
{
    reportTo.remove (listener);
}

//==============================================================================
void InterfaceSession::replyArrived (const juce::MidiMessage& frame, const MidiInputPort* source)
{
    switch (channel.getWait().getAwaited())
    {
        case AwaitedReply::deviceReplies: discovery.handleReply (frame, source); break;
        case AwaitedReply::commandList: enableUpdateControls(); break;

        case AwaitedReply::firmwareAck: update.handleAck (frame); break;

        case AwaitedReply::resetAck: handleResetAck(); break;
        case AwaitedReply::nothing: break;
    }
}

bool InterfaceSession::sendRequest (Transaction transaction)
{
    if (const auto failure = channel.send (std::move (transaction)))
    {
        handleSendFailure (*failure);
        return false;
    }

    return true;
}

void InterfaceSession::handleSendFailure (const SendFailure& failure)
{
    // Nothing went, so nothing will answer: the wait ends now, not at its time-out.
    const auto awaited = channel.getWait().getAwaited();
    const auto* entry = getSelectedDevice();
    FailureReport failureReport { SessionFailure::sendFailed, awaited, update.ownFrameInFlight (awaited) };
    failureReport.interfaceName = entry != nullptr ? entry->displayName : juce::String();
    failureReport.problem = "the MIDI port \"" + failure.portName + "\" did not take it: " + failure.problem;

    channel.endWait();
    deferredReset.reset();

    if (awaited == AwaitedReply::resetAck)
        releaseClaims();

    update.endRun (UpdateStatus::cancelled);
    fail (failureReport);
}

//==============================================================================
// Before Get Settings, a Reset or a firmware image is sent to an interface, it is claimed.
bool InterfaceSession::claimSelectedInterface()
{
    const auto* entry = getSelectedDevice();

    if (entry == nullptr)
        return false;

    const auto heldBy = claimsHeld.claimInterface (*entry);

    if (heldBy.has_value())
        fail ({ SessionFailure::interfaceClaimed, AwaitedReply::nothing, 0, entry->displayName, *heldBy });

    return ! heldBy.has_value();
}

bool InterfaceSession::claimPortsForUpdate()
{
    const auto* entry = getSelectedDevice();

    if (entry == nullptr)
        return false;

    const auto heldBy = claimsHeld.claimPortsForUpdate (*entry, update.getImage());

    if (heldBy.has_value())
        fail ({ SessionFailure::portsClaimed, AwaitedReply::nothing, 0, entry->displayName, *heldBy });

    return ! heldBy.has_value();
}

//==============================================================================
// The engine's thread, as a time-out expires.
void InterfaceSession::timerCallback (int timerId)
{
    if (timerId == discoveryTimer)
    {
        discovery.stopWindow();
        endSearch();
    }
    else if (timerId == replyTimer)
    {
        replyTimedOut();
    }
}

void InterfaceSession::replyTimedOut()
{
    const auto awaited = channel.getWait().getAwaited();

    // The timer runs only while a reply is awaited; a call without one has nothing to time out.
    if (awaited == AwaitedReply::nothing)
    {
        channel.stopTimeout();
        return;
    }

    // A held ACK's window, or the confirmation's, passed: the update's own.
    if (update.handleTimeout())
        return;

    const bool staleFrame = awaited == AwaitedReply::firmwareAck && ! update.isRunning();
    const int frame = update.ownFrameInFlight (awaited);
    channel.endWait();

    // A stopped update's frame that went unanswered held back a Reset the
    // user asked for since: the Reset goes now, and its own wait reports.
    if (staleFrame && sendDeferredReset())
        return;

    // A Reset's wait is all its interface was kept for: it leaves the list.
    if (awaited == AwaitedReply::resetAck)
        releaseClaims();

    update.endRun (UpdateStatus::cancelled);
    fail ({ SessionFailure::noReply, awaited, frame });
}

//==============================================================================
ReplyWait::Peer InterfaceSession::selectedPeer() const
{
    const auto* entry = getSelectedDevice();
    return entry != nullptr ? ReplyWait::Peer { entry->productId, entry->serialNumber } : ReplyWait::Peer {};
}
