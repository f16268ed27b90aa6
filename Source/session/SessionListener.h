#pragma once

#include "../protocol/DeviceEntry.h"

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

/** Receives what an InterfaceSession reports. Every call comes on the message
    thread, from inside one of the session's operations or its timer and
    reply handling; a listener may call the session back.
*/
class SessionListener
{
public:
    virtual ~SessionListener() = default;

    /** The device list was emptied or refilled; no row is selected any more. */
    virtual void deviceListChanged (const std::vector<DeviceEntry>& devices) = 0;

    virtual void updateControlsChanged (const UpdateControls& controls) = 0;

    /** The update has sent up to frame index of count (index == count: all of it). */
    virtual void progressChanged (int index, int count) = 0;

    virtual void statusChanged (UpdateStatus status) = 0;

    /** The name of the firmware file to show; empty when none is shown. */
    virtual void firmwareFileChanged (const juce::String& fileName) = 0;

    /** A failure the user must see: a title naming its kind and one sentence. */
    virtual void alertRaised (const juce::String& title, const juce::String& message) = 0;

    /** A MIDI message just sent (stamped when it went) or received. */
    virtual void messageTransferred (const juce::MidiMessage& message, bool sent) = 0;
};
