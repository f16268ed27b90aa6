#include "RequestChannel.h"

RequestChannel::RequestChannel (MidiBackend& backend, Scheduler& scheduler, SessionReport& r, Receiver& rec)
    : report (r),
      receiver (rec),
      ports (backend, *this),
      toEngineThread (scheduler),
      replyTimeout (scheduler, [this] { receiver.replyTimedOut(); })
{
    // The requests other than a search's (whose IDs are drawn afresh) are
    // numbered from a start of each program's own: two programs do not send
    // one interface the same IDs.
    link.setNextTransactionId (juce::Random::getSystemRandom().nextInt (0x4000));
}

RequestChannel::~RequestChannel()
{
    close();
}

void RequestChannel::close()
{
    endWait();

    // Closing the inputs waits for any delivery in progress, so no input
    // callback can reach the channel once this returns; what was posted
    // before is dropped when the channel goes (PostedTasks).
    ports.clear();
}

//==============================================================================
// The backend's MIDI input thread: touches no member, only posts.
void RequestChannel::handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message)
{
    // The source is compared by identity only, never dereferenced.
    toEngineThread ([this, source, message] { handleReceived (source, message); });
}

// The backend's MIDI input thread, once for each SysEx it dropped as too long: only posts.
void RequestChannel::handleOverlongSysex (MidiInputPort* source)
{
    toEngineThread (
        [this, source]
        {
            const auto index = ports.findInputPort (source);

            if (index >= 0)
                report ([&] (SessionListener& l) { l.sysexDropped (ports.getPort (true, index).info.name); });
        });
}

void RequestChannel::handleReceived (const MidiInputPort* source, const juce::MidiMessage& message)
{
    report ([&] (SessionListener& l) { l.messageTransferred (message, false); });

    if (! Protocol::isValidFrame (message))
        return;

    // Only from an input open now: outside a search, the selected interface's
    // alone. A message another input handed over before it was closed (the
    // search's, a program on another port) answers nothing asked of this one.
    if (ports.findInputPort (source) < 0)
        return;

    if (! replyWait.accepts (message))
        return; // not the reply awaited: the wait and its time-out go on

    receiver.replyArrived (message, source);
}

//==============================================================================
void RequestChannel::await (const ReplyWait::Expectation& expected)
{
    replyWait.begin (expected);

    // Restarting a running timer re-arms it: one call per frame, not a stop and a start.
    if (replyWait.getTimeoutMs() > 0)
        replyTimeout.start (replyWait.getTimeoutMs());
    else
        replyTimeout.stop();
}

void RequestChannel::endWait()
{
    replyWait.end();
    replyTimeout.stop();
}

std::optional<SendFailure> RequestChannel::transmit (juce::MidiMessage message)
{
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    report ([&] (SessionListener& l) { l.messageTransferred (message, true); });

    // Logged before it goes; a port that refuses it adds its own line after.
    auto failure = ports.sendToDevice (message);

    if (failure.has_value())
        report ([&] (SessionListener& l) { l.messageNotSent (failure->portName, failure->problem); });

    return failure;
}

std::optional<SendFailure> RequestChannel::send (Transaction transaction)
{
    // Awaited before it goes: its answer cannot come before the wait for it.
    // The frame is moved on: a firmware frame is copied once on its way out, as before.
    await (transaction.expects);
    return transmit (std::move (transaction.frame));
}
