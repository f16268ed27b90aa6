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
      claimsHeld (interfaceClaims)
{
}

InterfaceSession::~InterfaceSession()
{
    closePorts();
    firmwareImage.clear();
}

void InterfaceSession::closePorts()
{
    discovery.stopWindow();
    dropFileReading();
    run.stop();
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

        case AwaitedReply::firmwareAck: handleFirmwareAck (frame); break;

        case AwaitedReply::resetAck: handleResetAck(); break;
        case AwaitedReply::nothing: break;
    }
}

bool InterfaceSession::transmitMessage (juce::MidiMessage message)
{
    if (const auto failure = channel.transmit (std::move (message)))
    {
        handleSendFailure (*failure);
        return false;
    }

    return true;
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
    const bool ownFrame = awaited == AwaitedReply::firmwareAck && run.getState() == UpdateRun::State::sending;
    const auto* entry = getSelectedDevice();
    FailureReport failureReport { SessionFailure::sendFailed, awaited, ownFrame ? run.getIndex() + 1 : 0 };
    failureReport.interfaceName = entry != nullptr ? entry->displayName : juce::String();
    failureReport.problem = "the MIDI port \"" + failure.portName + "\" did not take it: " + failure.problem;

    channel.endWait();
    deferredReset.reset();

    if (awaited == AwaitedReply::resetAck)
        releaseClaims();

    endRun (UpdateStatus::cancelled);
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

    const auto heldBy = claimsHeld.claimPortsForUpdate (*entry, firmwareImage);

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

    // Nothing followed an ACK that could have been the last one again: it was the unit's answer.
    if (heldAck.has_value() && run.getState() == UpdateRun::State::sending)
    {
        takeHeldAck();
        return;
    }

    // The confirmation window passed with no ACK more: the run ends as it stood.
    if (run.getState() == UpdateRun::State::confirming)
    {
        channel.endWait();
        follow (run.endConfirmation());
        return;
    }

    const bool staleFrame = awaited == AwaitedReply::firmwareAck && ! run.isRunning();

    // A run waiting to start sent nothing: the unanswered frame was the stopped run's, not one of its own.
    const bool ownFrame = awaited == AwaitedReply::firmwareAck && run.getState() == UpdateRun::State::sending;
    const int frame = ownFrame ? run.getIndex() + 1 : 0;
    channel.endWait();

    // A stopped update's frame that went unanswered held back a Reset the
    // user asked for since: the Reset goes now, and its own wait reports.
    if (staleFrame && sendDeferredReset())
        return;

    // A Reset's wait is all its interface was kept for: it leaves the list.
    if (awaited == AwaitedReply::resetAck)
        releaseClaims();

    endRun (UpdateStatus::cancelled);
    fail ({ SessionFailure::noReply, awaited, frame });
}

//==============================================================================
void InterfaceSession::notifyControls()
{
    // Called at every frame; most calls change nothing and tell nobody.
    reportTo.controls ({ updateEnabled, run.isRunning(), singleStep, replyTimeoutEnabled, ! run.isSteppedFrameInFlight() });
}

void InterfaceSession::notifyProgress()
{
    reportTo ([this] (SessionListener& l) { l.progressChanged (run.getIndex(), firmwareImage.size()); });
}

void InterfaceSession::setStatus (UpdateStatus newStatus)
{
    reportTo.status (newStatus);
}

void InterfaceSession::showFileName (const juce::String& fileName)
{
    reportTo.fileName (fileName);
}

void InterfaceSession::fail (const FailureReport& failure)
{
    reportTo.failure (failure);
}
