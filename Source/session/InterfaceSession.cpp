// The session's frame of work: construction, the hand-over of received MIDI
// to the engine's thread, the dispatch of each received frame to the handler
// of the awaited reply, sending, the timers and what the listeners are told.

#include "InterfaceSession.h"

#include "../firmware/FirmwareFile.h"

#include <algorithm>

InterfaceSession::InterfaceSession (MidiBackend& midiBackend, Scheduler& scheduler)
    : InterfaceSession (midiBackend, scheduler, InterfaceClaims::of (midiBackend))
{
}

InterfaceSession::InterfaceSession (MidiBackend& midiBackend, Scheduler& scheduler, InterfaceClaims& interfaceClaims)
    : ports (midiBackend, *this),
      toEngineThread (scheduler),
      discoveryTimeout (scheduler, [this] { timerCallback (discoveryTimer); }),
      replyTimeout (scheduler, [this] { timerCallback (replyTimer); }),
      fileReadingRetry (scheduler, [this] { continueFileReading(); }),
      claims (interfaceClaims)
{
    // The requests other than a search's (whose IDs are drawn afresh) are
    // numbered from a start of each program's own: two programs do not send
    // one interface the same IDs.
    interfaceLink.setNextTransactionId (juce::Random::getSystemRandom().nextInt (0x4000));
}

InterfaceSession::~InterfaceSession()
{
    closePorts();
    firmwareImage.clear();
}

void InterfaceSession::closePorts()
{
    discoveryTimeout.stop();
    replyTimeout.stop();
    dropFileReading();
    run.stop();
    replyWait.end();
    deferredReset.reset();

    // Closing the inputs waits for any delivery in progress, so no input
    // callback can reach the session once this returns; what was posted
    // before is dropped when the session goes (PostedTasks).
    ports.clear();
    releaseClaims();
}

void InterfaceSession::addListener (SessionListener* listener)
{
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void InterfaceSession::removeListener (SessionListener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

//==============================================================================
// The backend's MIDI input thread: touches no member, only posts.
void InterfaceSession::handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message)
{
    // The source is compared by identity only, never dereferenced.
    toEngineThread ([this, source, message] { handleReceived (source, message); });
}

// The backend's MIDI input thread, once for each SysEx it dropped as too long: only posts.
void InterfaceSession::handleOverlongSysex (MidiInputPort* source)
{
    toEngineThread (
        [this, source]
        {
            const auto index = ports.findInputPort (source);

            if (index >= 0)
                report ([&] (SessionListener& l) { l.sysexDropped (ports.getPort (true, index).info.name); });
        });
}

// The engine's thread, once per received message, in arrival order.
void InterfaceSession::handleReceived (const MidiInputPort* source, const juce::MidiMessage& message)
{
    report ([&] (SessionListener& l) { l.messageTransferred (message, false); });

    if (Protocol::isValidFrame (message))
        dispatchReply (message, source);
}

void InterfaceSession::dispatchReply (const juce::MidiMessage& frame, const MidiInputPort* source)
{
    // Only from an input open now: outside a search, the selected interface's
    // alone. A message another input handed over before it was closed (the
    // search's, a program on another port) answers nothing asked of this one.
    if (ports.findInputPort (source) < 0)
        return;

    if (! replyWait.accepts (frame))
        return; // not the reply awaited: the wait and its time-out go on

    switch (replyWait.getAwaited())
    {
        case AwaitedReply::deviceReplies: handleDiscoveryReply (frame, source); break;
        case AwaitedReply::commandList: enableUpdateControls(); break;

        case AwaitedReply::firmwareAck: handleFirmwareAck (frame); break;

        case AwaitedReply::resetAck: handleResetAck(); break;
        case AwaitedReply::nothing: break;
    }
}

bool InterfaceSession::transmitMessage (juce::MidiMessage message)
{
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    report ([&] (SessionListener& l) { l.messageTransferred (message, true); });

    // Logged before it goes; a port that refuses it adds its own line after.
    if (const auto failure = ports.sendToDevice (message))
    {
        handleSendFailure (*failure);
        return false;
    }

    return true;
}

void InterfaceSession::handleSendFailure (const SendFailure& failure)
{
    report ([&] (SessionListener& l) { l.messageNotSent (failure.portName, failure.problem); });

    // Nothing went, so nothing will answer: the wait ends now, not at its time-out.
    const auto awaited = replyWait.getAwaited();
    const bool ownFrame = awaited == AwaitedReply::firmwareAck && run.getState() == UpdateRun::State::sending;
    const auto* entry = getSelectedDevice();
    FailureReport failureReport { SessionFailure::sendFailed, awaited, ownFrame ? run.getIndex() + 1 : 0 };
    failureReport.interfaceName = entry != nullptr ? entry->displayName : juce::String();
    failureReport.problem = "the MIDI port \"" + failure.portName + "\" did not take it: " + failure.problem;

    endWait();
    deferredReset.reset();

    if (awaited == AwaitedReply::resetAck)
        releaseClaims();

    endRun (UpdateStatus::cancelled);
    fail (failureReport);
}

//==============================================================================
// The engine's thread, as a time-out expires.
void InterfaceSession::timerCallback (int timerId)
{
    if (timerId == discoveryTimer)
    {
        discoveryTimeout.stop();
        endSearch();
    }
    else if (timerId == replyTimer)
    {
        handleReplyTimeout();
    }
}

bool InterfaceSession::sendRequest (Transaction transaction)
{
    // Awaited before it goes: its answer cannot come before the wait for it.
    // The frame is moved on: a firmware frame is copied once on its way out, as before.
    awaitReply (transaction.expects);
    return transmitMessage (std::move (transaction.frame));
}

void InterfaceSession::awaitReply (const ReplyWait::Expectation& expected)
{
    replyWait.begin (expected);

    // Restarting a running timer re-arms it: one call per frame, not a stop and a start.
    if (replyWait.getTimeoutMs() > 0)
        replyTimeout.start (replyWait.getTimeoutMs());
    else
        replyTimeout.stop();
}

void InterfaceSession::endWait()
{
    replyWait.end();
    replyTimeout.stop();
}

void InterfaceSession::handleReplyTimeout()
{
    const auto awaited = replyWait.getAwaited();

    // The timer runs only while a reply is awaited; a call without one has nothing to time out.
    if (awaited == AwaitedReply::nothing)
    {
        replyTimeout.stop();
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
        endWait();
        follow (run.endConfirmation());
        return;
    }

    const bool staleFrame = awaited == AwaitedReply::firmwareAck && ! run.isRunning();

    // A run waiting to start sent nothing: the unanswered frame was the stopped run's, not one of its own.
    const bool ownFrame = awaited == AwaitedReply::firmwareAck && run.getState() == UpdateRun::State::sending;
    const int frame = ownFrame ? run.getIndex() + 1 : 0;
    endWait();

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
    const UpdateControls now { updateEnabled, run.isRunning(), singleStep, replyTimeoutEnabled,
                               ! run.isSteppedFrameInFlight() };

    // Called at every frame; most calls change nothing and tell nobody.
    if (now == reportedControls)
        return;

    reportedControls = now;
    report ([&] (SessionListener& l) { l.updateControlsChanged (now); });
}

void InterfaceSession::notifyProgress()
{
    report ([this] (SessionListener& l) { l.progressChanged (run.getIndex(), firmwareImage.size()); });
}

void InterfaceSession::setStatus (UpdateStatus newStatus)
{
    if (newStatus == status)
        return;

    status = newStatus;
    report ([newStatus] (SessionListener& l) { l.statusChanged (newStatus); });
}

void InterfaceSession::showFileName (const juce::String& fileName)
{
    if (fileName == shownFileName)
        return;

    shownFileName = fileName;
    report ([&fileName] (SessionListener& l) { l.firmwareFileChanged (fileName); });
}

void InterfaceSession::fail (const FailureReport& failure)
{
    report ([&] (SessionListener& l) { l.failed (failure); });
}
