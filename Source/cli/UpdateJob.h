#pragma once

#include "../session/InterfaceSession.h"

#include <memory>

/** One interface's part in an unattended update: its own session on its own
    ports, Get Settings, the file, the frames, and the restart into its
    application if asked. It reports through its outcome; every call runs on
    the message thread.
*/
class UpdateJob final : private SessionListener
{
public:
    enum class Outcome
    {
        pending,
        updated,
        failed,
        skipped
    };

    UpdateJob (MidiBackend& backend, const DeviceEntry& device, const juce::MemoryBlock& file, bool replyTimeout,
               bool restartApplicationAfter);
    ~UpdateJob() override;

    /** Takes the interface's ports and asks for its command list; the rest follows its answers. */
    void start();

    bool isDone() const noexcept { return outcome != Outcome::pending; }
    Outcome getOutcome() const noexcept { return outcome; }

    /** Why it failed or was skipped, or what was done besides the update. */
    const juce::String& getReason() const noexcept { return reason; }

    const DeviceEntry& getDevice() const noexcept { return device; }
    int getFramesSent() const noexcept { return framesSent; }
    int getFrameCount() const noexcept { return frameCount; }

    /** When the first frame went out, on the millisecond counter; 0 before. */
    double getStartedMs() const noexcept { return startedMs; }

    /** "Harlune SN 12345678", as the messages name the interface. */
    static juce::String nameOf (const DeviceEntry& device);

private:
    enum class Stage
    {
        askingSettings,
        updating,
        restartingApplication,
        done
    };

    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls& controls) override;
    void progressChanged (int index, int count) override;
    void statusChanged (UpdateStatus status) override;
    void firmwareFileChanged (const juce::String&) override {}
    void alertRaised (const juce::String& title, const juce::String& message) override;
    void messageTransferred (const juce::MidiMessage& message, bool sent) override;

    /** Runs the next step after the session's current operation has returned. */
    void later (std::function<void()> step);
    void beginUpdate();
    void finish (Outcome result, const juce::String& why);

    InterfaceSession session;
    DeviceEntry device;
    const juce::MemoryBlock& file;
    const bool replyTimeout, restartApplicationAfter;
    Stage stage = Stage::askingSettings;
    Outcome outcome = Outcome::pending;
    juce::String reason;
    int framesSent = 0, frameCount = 0;
    double startedMs = 0.0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
