#pragma once

#include "log/MidiLogText.h"
#include "session/SessionListener.h"

/** Keeps the last of everything a session reported, every alert, and, while
    logging is on, the log lines a window would show.
*/
struct RecordingListener final : SessionListener
{
    struct Alert
    {
        juce::String title, message;
    };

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
        status = newStatus;
        statuses.push_back (newStatus);
    }
    void firmwareFileChanged (const juce::String& name) override { fileName = name; }
    void alertRaised (const juce::String& title, const juce::String& message) override { alerts.push_back ({ title, message }); }

    void messageTransferred (const juce::MidiMessage& message, bool sent) override
    {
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
    std::vector<Alert> alerts;

    bool logging = false;
    juce::StringArray log;
};
