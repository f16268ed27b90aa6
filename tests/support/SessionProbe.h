#pragma once

#include "session/InterfaceSession.h"

/** The tests' view into an InterfaceSession: the state the design names
    (the awaited reply, the builder, the flags, the ports) and the timers,
    which a test ends when it says so rather than when a slow build gets there.
*/
struct SessionProbe
{
    explicit SessionProbe (InterfaceSession& s)
        : session (s)
    {
    }

    InterfaceLink& link() { return session.channel.getLink(); }

    /** The interface Get Settings asked last, whose frames a file is read for; nothing after a search or a restart. */
    ReplyWait::Peer updatePeer() const { return session.updatePeer; }
    void setUpdatePeer (ReplyWait::Peer peer) { session.updatePeer = peer; }
    AwaitedReply awaited() const { return session.channel.getWait().getAwaited(); }
    const ReplyWait& replyWait() const { return session.channel.getWait(); }

    /** A wait as a request begins it: the reply, from any interface, with its time-out (0: none). */
    void await (AwaitedReply kind, int timeoutMs) { session.channel.await ({ kind, {}, timeoutMs }); }
    MidiPortSet& ports() { return session.channel.getPorts(); }
    FirmwareImage& image() { return session.update.image; }

    bool updateEnabled() const { return session.update.enabled; }
    bool updateRunning() const { return session.update.run.isRunning(); }
    bool firmwareLoaded() const { return session.update.loaded; }
    int updateIndex() const { return session.update.run.getIndex(); }
    int selectedRow() const { return session.discovery.getSelectedRow(); }

    /** Stands in for an update in progress, for the operations that must refuse one: a
        run waiting to start, which sends nothing. false stops it.
    */
    void setUpdateRunning (bool running)
    {
        if (running)
            session.update.run.start (1, true);
        else
            session.update.run.stop();
    }

    bool isTimerRunning (int timerId) const { return timer (timerId).isRunning(); }
    int getTimerInterval (int timerId) const { return timer (timerId).getIntervalMs(); }
    void stopTimer (int timerId) { timer (timerId).stop(); }
    void startTimer (int timerId, int milliseconds) { timer (timerId).start (milliseconds); }

    /** The timer's event, now. */
    void fireTimer (int timerId) { session.timerCallback (timerId); }

    /** The update confirms (its last ACK, or a refusal, came): its window
        passes with nothing more heard. False when it was not confirming.
    */
    bool passConfirmation()
    {
        if (session.update.run.getState() != UpdateRun::State::confirming)
            return false;

        fireTimer (InterfaceSession::replyTimer);
        return true;
    }

    /** As the MIDI input thread says that an input dropped an overlong SysEx. */
    void overlongSysex (MidiInputPort* source) { session.channel.handleOverlongSysex (source); }

    /** As the MIDI input thread hands a message over. */
    void receive (MidiInputPort* source, const juce::MidiMessage& message)
    {
        session.channel.handleIncomingMidiMessage (source, message);
    }

    SchedulerTimer& timer (int timerId) const
    {
        return timerId == InterfaceSession::discoveryTimer ? session.discovery.window : session.channel.replyTimeout;
    }

    InterfaceSession& session;
};
