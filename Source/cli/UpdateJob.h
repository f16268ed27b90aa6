#pragma once

#include "../session/InterfaceSession.h"

#include <memory>

/** One interface's part in an unattended update: its own session on its own
    ports, Get Settings, the image, the frames, and the restart into its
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
        interrupted
    };

    /** image: the frames of the file for the interface's product, already judged usable. */
    UpdateJob (MidiBackend& backend, const DeviceEntry& device, const FirmwareImage& image, bool replyTimeout,
               bool restartApplicationAfter);
    ~UpdateJob() override;

    /** Takes the interface's ports and asks for its command list; the rest follows its answers. */
    void start();

    /** Ctrl+C: no further frame goes out. The frame in flight is given its
        time to be answered (a frame's time-out, whatever the options), then
        the job ends as interrupted; one not started ends at once.
    */
    void interrupt();

    /** A second Ctrl+C: ends the job at once, as interrupted, without
        waiting for the answer to its frame in flight.
    */
    void abandon();

    /** The frame (from 1) whose ACK it waits for now, its update stopped or not; 0 when none. */
    int getFrameInFlight() const;

    /** Called by the loop: ends an interrupted job whose frame in flight is answered or out of time. */
    void poll();

    /** Done: its ports are closed, so that another job may take them. */
    void closePorts();

    bool isStarted() const noexcept { return started; }
    bool isDone() const noexcept { return outcome != Outcome::pending; }
    Outcome getOutcome() const noexcept { return outcome; }

    /** Why it failed or was interrupted, or what was done besides the update. */
    const juce::String& getReason() const noexcept { return reason; }

    const DeviceEntry& getDevice() const noexcept { return device; }
    int getFramesSent() const noexcept { return framesSent; }
    int getFrameCount() const noexcept { return image.size(); }

    /** When the first frame went out, on the millisecond counter; 0 before. */
    double getStartedMs() const noexcept { return startedMs; }

    /** Updated, and its restart into its application was acknowledged. */
    bool isRestartedIntoApplication() const noexcept { return restartedIntoApplication; }

private:
    enum class Stage
    {
        waiting, // not started: another job holds its port
        askingSettings,
        updating,
        stopping, // interrupted: the frame in flight may still be answered
        restartingApplication,
        done
    };

    // What its session reports (message thread, inside the session's operations).
    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls&) override {}
    void progressChanged (int, int) override {}
    void statusChanged (UpdateStatus) override {}
    void firmwareFileChanged (const juce::String&) override {}
    void messageTransferred (const juce::MidiMessage&, bool) override {}
    void updateAvailable() override;
    void frameAcknowledged (int frame, int count) override;
    void updateFinished() override;
    void restartAcknowledged (Protocol::ResetType type) override;
    void failed (const FailureReport& failure) override;

    /** Runs the next step after the session's current operation has returned. */
    void later (std::function<void()> step);
    void beginUpdate();
    /** A request the port did not take, in the words of the step it ended. */
    void failedToSend (const FailureReport& failure, const juce::String& frame);
    void finish (Outcome result, const juce::String& why);
    juce::String whereInterrupted() const; // "interrupted after frame K of N was acknowledged"

    std::unique_ptr<InterfaceSession> session;
    DeviceEntry device;
    const FirmwareImage& image;
    const bool replyTimeout, restartApplicationAfter;
    Stage stage = Stage::waiting;
    bool started = false, restartedIntoApplication = false;
    Outcome outcome = Outcome::pending;
    juce::String reason;
    int framesSent = 0;
    double startedMs = 0.0, stopDeadlineMs = 0.0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
