/*
 * Turns a session's callbacks into plain public fields that a test reads afterwards. A report that
 * supersedes the one before overwrites its field, one that matters by how often it came raises a
 * counter, and one that matters by content or order is appended to a list. Nothing here clears a
 * field, so counts and lists span the listener's whole life, across several searches or sessions.
 */
#pragma once

#include "log/MidiLogText.h"
#include "session/SessionListener.h"

/** Keeps the last of everything a session reported, every failure and
    acknowledgement, and, while logging is on, the log lines a window would show.
*/
struct RecordingListener final : SessionListener
{
    void deviceListChanged (const std::vector<DeviceEntry>& newDevices) override
    {
        devices = newDevices;
        ++deviceListReports;
    }

    void updateControlsChanged (const UpdateControls& newControls) override { controls = newControls; }

    void progressChanged (int index, int count) override
    {
        progressIndex = index;
        progressCount = count;
    }

    void statusChanged (UpdateStatus newStatus) override
    {
        // The latest value serves simple checks; the list also keeps a status reported twice in a
        // row as two entries.
        status = newStatus;
        statuses.push_back (newStatus);
    }
    void firmwareFileChanged (const juce::String& name) override { fileName = name; }
    void failed (const FailureReport& failure) override { failures.push_back (failure); }
    // Only the call is counted: the list passed here is dropped, so devices holds what
    // deviceListChanged last gave.
    void searchFinished (const std::vector<DeviceEntry>&) override { ++searchesFinished; }
    void updateAvailable() override { ++updatesAvailable; }
    void frameAcknowledged (int frame, int) override { framesAcknowledged.push_back (frame); }
    void updateFinished() override { ++updatesFinished; }
    void restartAcknowledged (Protocol::ResetType type) override { restartsAcknowledged.push_back (type); }
    void portNotOpened (const juce::String& name, bool isInput) override
    {
        // The prefix keeps an input and an output of the same name apart in the one list.
        portsNotOpened.add ((isInput ? "input " : "output ") + name);
    }
    void portGone (const juce::String& name, bool isInput) override { portsGone.add ((isInput ? "input " : "output ") + name); }
    void messageNotSent (const juce::String& name, const juce::String& problem) override
    {
        messagesNotSent.add (MidiLogText::messageNotSent (name, problem));
    }
    void moreAnsweredThanListed (int listed) override { listsCut.push_back (listed); }
    void sysexDropped (const juce::String& name) override { sysexesDropped.add (name); }

    void messageTransferred (const juce::MidiMessage& message, bool sent) override
    {
        // Numbers start at 1 and count only stored lines, so messages passing while logging is off
        // leave no gap.
        if (logging)
            log.add (MidiLogText::formatLine (log.size() + 1, message, sent));
    }

    std::vector<DeviceEntry> devices;
    int deviceListReports = 0;
    UpdateControls controls;
    int progressIndex = 0, progressCount = 0;
    UpdateStatus status = UpdateStatus::none;
    std::vector<UpdateStatus> statuses; // every change, in order
    juce::String fileName;
    std::vector<FailureReport> failures;
    int searchesFinished = 0, updatesAvailable = 0, updatesFinished = 0;
    std::vector<int> framesAcknowledged;
    std::vector<Protocol::ResetType> restartsAcknowledged;
    juce::StringArray portsNotOpened, portsGone;
    juce::StringArray messagesNotSent; // the log's lines for them
    std::vector<int> listsCut; // each time more answered than a search lists
    juce::StringArray sysexesDropped; // the inputs that dropped an overlong SysEx, each time

    // Off at first, so a test sets it before the traffic it wants to read.
    bool logging = false;
    juce::StringArray log;
};
