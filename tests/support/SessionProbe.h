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

    InterfaceLink& link() { return session.interfaceLink; }
    MidiPortSet& ports() { return session.ports; }
    FirmwareImage& image() { return session.firmwareImage; }

    bool updateEnabled() const { return session.updateEnabled; }
    bool updateRunning() const { return session.updateRunning; }
    bool firmwareLoaded() const { return session.firmwareLoaded; }
    int updateIndex() const { return session.updateIndex; }
    int selectedRow() const { return session.selectedRow; }

    /** Stands in for an update in progress, for the operations that must refuse one. */
    void setUpdateRunning (bool running) { session.updateRunning = running; }
    void setUpdateIndex (int index) { session.updateIndex = index; }

    bool isTimerRunning (int timerId) const { return session.isTimerRunning (timerId); }
    int getTimerInterval (int timerId) const { return session.getTimerInterval (timerId); }
    void stopTimer (int timerId) { session.stopTimer (timerId); }
    void startTimer (int timerId, int milliseconds) { session.startTimer (timerId, milliseconds); }
    void startReplyTimeout (int milliseconds) { session.startReplyTimeout (milliseconds); }

    /** The timer's event, now. */
    void fireTimer (int timerId) { session.timerCallback (timerId); }

    /** As the MIDI input thread hands a message over. */
    void receive (MidiInputPort* source, const juce::MidiMessage& message)
    {
        session.handleIncomingMidiMessage (source, message);
    }

    InterfaceSession& session;
};
