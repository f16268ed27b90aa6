#pragma once

#include "../protocol/CommandFrame.h"
#include "../protocol/DeviceEntry.h"
#include "../protocol/ReplyWait.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Where an update stands, as its status line reads. */
enum class UpdateStatus
{
    none, // nothing to report: the update controls were just reset
    inProgress,
    cancelled, // stopped by the user, refused by the interface or timed out
    finished
};

/** The state of the update controls, reported whole whenever any of it changes. */
struct UpdateControls
{
    /** The interface answered Get Settings: a file may be chosen and an update started. */
    bool available = false;

    /** An update runs: the start control stops it. */
    bool running = false;

    /** The options as the session now holds them. */
    bool singleStep = false;
    bool replyTimeout = false;

    /** Single Step may be switched: no frame sent by Step is unanswered. */
    bool singleStepChangeable = true;

    bool operator== (const UpdateControls& other) const noexcept
    {
        return available == other.available && running == other.running && singleStep == other.singleStep
               && replyTimeout == other.replyTimeout && singleStepChangeable == other.singleStepChangeable;
    }

    bool operator!= (const UpdateControls& other) const noexcept { return ! operator== (other); }
};

/** Why an operation did not do what was asked. The session says what
    happened; a window turns it into its alert, a command line into its words.
*/
enum class SessionFailure
{
    notInBootLoader, // Get Settings asked of an interface running its application
    fileNotOpened,
    fileNotUsable, // no usable image for the addressed product in the file
    frameRefused, // the interface's ACK refused a firmware frame
    repliesUnclear, // more ACKs came than frames were sent (duplicated, another program's): not updated
    noReply, // the awaited reply did not come within its time-out
    interfaceClaimed, // another program works on the interface: nothing was sent to it
    portsClaimed, // another program updates every interface of a product behind its ports
    sendFailed // the MIDI port did not take a message: it did not reach the interface
};

struct FailureReport
{
    SessionFailure kind;

    /** For noReply: what was awaited when the time ran out. */
    AwaitedReply awaited = AwaitedReply::nothing;

    /** The firmware frame concerned, counted from 1; 0 when none is, or when
        it cannot be known (repliesUnclear).
    */
    int frame = 0;

    /** For the claims: the interface, as its row reads, and who holds it. */
    juce::String interfaceName {}, heldBy {};

    /** For fileNotUsable: the serial numbers the file's frames are addressed to,
        when they are why (none of them the selected interface's, nor 0).
    */
    std::vector<uint32_t> addressedTo {};

    /** For sendFailed: the port, and what the system said. */
    juce::String problem {};

    /** For repliesUnclear: one of the ACKs refused a frame (which one cannot be told). */
    bool refusalHeard = false;
};

/** Receives what an InterfaceSession reports. Every call comes on the message
    thread, from inside one of the session's operations or its timer and
    reply handling; a listener may call the session back. Each call does
    nothing unless overridden: a listener takes what it needs.
*/
class SessionListener
{
public:
    virtual ~SessionListener() = default;

    /** The device list was emptied or refilled; no row is selected any more. */
    virtual void deviceListChanged (const std::vector<DeviceEntry>& /*devices*/) {}

    virtual void updateControlsChanged (const UpdateControls& /*controls*/) {}

    /** The update has sent up to frame index of count (index == count: all of it). */
    virtual void progressChanged (int /*index*/, int /*count*/) {}

    virtual void statusChanged (UpdateStatus /*status*/) {}

    /** The name of the firmware file to show; empty when none is shown. */
    virtual void firmwareFileChanged (const juce::String& /*fileName*/) {}

    /** A failure the user must be told of. */
    virtual void failed (const FailureReport& /*failure*/) {}

    /** A MIDI message just sent (stamped when it went) or received. */
    virtual void messageTransferred (const juce::MidiMessage& /*message*/, bool /*sent*/) {}

    //==============================================================================
    // What happened, for those that act on it rather than show it.

    /** A search begins: it lists the computer's ports now and asks every output. */
    virtual void searchStarted() {}

    /** The discovery window ended; these answered (the list reported just before). */
    virtual void searchFinished (const std::vector<DeviceEntry>& /*devices*/) {}

    /** The selected interface answered Get Settings: a file may be loaded and the update started. */
    virtual void updateAvailable() {}

    /** The interface acknowledged firmware frame number frame (from 1) of count;
        also the frame that was in flight when its run was stopped.
    */
    virtual void frameAcknowledged (int /*frame*/, int /*count*/) {}

    /** Every frame was acknowledged. */
    virtual void updateFinished() {}

    /** The interface acknowledged a Reset of this type; it restarts now. */
    virtual void restartAcknowledged (Protocol::ResetType /*type*/) {}

    /** A port of the computer's MIDI system could not be opened, though it is
        still there (another program holds it): the name it was listed with,
        and whether it is an input.
    */
    virtual void portNotOpened (const juce::String& /*portName*/, bool /*isInput*/) {}

    /** A port that did not open is no longer on the computer (unplugged,
        switched off, its USB interface left the bus): the name it was listed
        with, and whether it is an input. Said instead of portNotOpened.
    */
    virtual void portGone (const juce::String& /*portName*/, bool /*isInput*/) {}

    /** More interfaces answered the search than its list holds (listed, DeviceList::maxListed):
        the others were ignored. Said as the search ends, before searchFinished, and not
        again until a search ends whose list was whole.
    */
    virtual void moreAnsweredThanListed (int /*listed*/) {}

    /** An input dropped a SysEx longer than any frame (its name): what follows it is read as usual. */
    virtual void sysexDropped (const juce::String& /*portName*/) {}

    /** An output did not take the message just reported sent (its name, and
        the system's reason): it did not reach the interface.
    */
    virtual void messageNotSent (const juce::String& /*portName*/, const juce::String& /*problem*/) {}
};
