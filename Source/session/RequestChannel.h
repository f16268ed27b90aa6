#pragma once

#include "../loop/PostedTasks.h"
#include "../loop/Scheduler.h"
#include "../midi/MidiPortSet.h"
#include "../protocol/ReplyWait.h"
#include "../protocol/Transaction.h"
#include "SessionReport.h"

#include <optional>

/** A session's line to its interfaces: the MIDI ports, the hand-over of what
    their inputs receive to the engine's thread, the one reply awaited with
    its time-out, and the numbering of requests. What is sent and received is
    logged to the session's listeners; what the reply means, and what a
    time-out or a refused send leads to, is the session's (its Receiver).

    Everything runs on the engine's thread except the MIDI input callbacks,
    which only post.
*/
class RequestChannel final : private MidiPortCallback
{
public:
    /** The session, told on the engine's thread. */
    class Receiver
    {
    public:
        virtual ~Receiver() = default;

        /** The reply awaited came, on an input open now; the wait goes on until the receiver ends it. */
        virtual void replyArrived (const juce::MidiMessage& frame, const MidiInputPort* source) = 0;

        /** The reply time-out expired. */
        virtual void replyTimedOut() = 0;
    };

    RequestChannel (MidiBackend& backend, Scheduler& scheduler, SessionReport& report, Receiver& receiver);

    /** Stops the time-out, then closes every port. */
    ~RequestChannel() override;

    MidiPortSet& getPorts() noexcept { return ports; }
    const MidiPortSet& getPorts() const noexcept { return ports; }
    InterfaceLink& getLink() noexcept { return link; }
    const ReplyWait& getWait() const noexcept { return replyWait; }
    Scheduler& getScheduler() const noexcept { return toEngineThread.getScheduler(); }

    /** The one place a wait begins: the reply, its interface and its time-out (0: none). */
    void await (const ReplyWait::Expectation& expected);

    /** The one place a wait ends: nothing awaited, no time-out running. */
    void endWait();

    /** The reply came: nothing is awaited, but the time-out runs on until it
        is re-armed by the next request or stopped (one timer call per frame
        rather than two, for a fast update).
    */
    void endWaitKeepingTimeout() { replyWait.end(); }

    /** The time-out alone, for a wait the session extends (a held ACK, a Reset behind a frame). */
    void armTimeout (int milliseconds) { replyTimeout.start (milliseconds); }
    void stopTimeout() { replyTimeout.stop(); }
    bool isTimeoutRunning() const noexcept { return replyTimeout.isRunning(); }

    /** Logged, then sent to the open outputs; the port's refusal when one did not take it. */
    std::optional<SendFailure> transmit (juce::MidiMessage message);

    /** A request: its wait begins, then it goes; the port's refusal as transmit. */
    std::optional<SendFailure> send (Transaction transaction);

    /** Nothing more is awaited, sent or received: the time-out stops and every port closes. */
    void close();

private:
    friend struct SessionProbe; // the tests' view of the time-out and the input side

    // The backend's MIDI input thread: they touch no member, only post.
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override;
    void handleOverlongSysex (MidiInputPort* source) override;

    /** The engine's thread, once per received message, in arrival order. */
    void handleReceived (const MidiInputPort* source, const juce::MidiMessage& message);

    SessionReport& report;
    Receiver& receiver;
    MidiPortSet ports;
    PostedTasks toEngineThread;
    SchedulerTimer replyTimeout;
    InterfaceLink link;
    ReplyWait replyWait;

    JUCE_DECLARE_NON_COPYABLE (RequestChannel)
};
