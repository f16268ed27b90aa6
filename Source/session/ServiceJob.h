#pragma once

#include "InterfaceSession.h"

#include <memory>
#include <optional>

/** One interface's part in an unattended update: its own session on its own
    ports, Get Settings, the image, the frames, and the restart into its
    application if asked. It ends with an Outcome and an Ending that says
    where and why, in no front end's words. Every call runs on the message thread.
*/
class ServiceJob final : private SessionListener
{
public:
    enum class Outcome
    {
        pending,
        updated,
        failed,
        interrupted
    };

    /** Where the job ended, for a front end to put in its words. */
    enum class Ending
    {
        none, // not ended yet
        updated, // every frame acknowledged; no restart was asked for
        restartedIntoApplication, // updated, and its restart into its application acknowledged
        restartNotAcknowledged, // updated; the restart into its application was not acknowledged
        restartNotSent, // updated; the port did not take the restart (getFailure says why)
        restartInterrupted, // updated; interrupted before the restart's acknowledgement
        portsNotOpened, // its MIDI ports would not open
        claimed, // another program works on it (getFailure says who)
        settingsUnanswered, // Get Settings went unanswered
        notInBootLoader, // Get Settings was answered: it runs its application
        settingsNotSent, // the port did not take Get Settings
        fileNotUsable, // the image was refused for it
        frameUnanswered, // a frame went unanswered (getFailedFrame)
        frameRefused, // a frame was refused (getFailedFrame)
        frameNotSent, // the port did not take a frame (getFailedFrame)
        interruptedBeforeUpdate, // no frame was sent
        interruptedInUpdate, // stopped between frames, the one in flight answered or out of time
        abandonedInUpdate // stopped without waiting for the answer to the frame in flight
    };

    /** image: the frames of the file for the interface's product, already judged usable. */
    ServiceJob (MidiBackend& backend, const DeviceEntry& device, const FirmwareImage& image, bool replyTimeout,
                bool restartApplicationAfter);
    ~ServiceJob() override;

    /** Takes the interface's ports and asks for its command list; the rest follows its answers. */
    void start();

    /** Stop: no further frame goes out. The frame in flight is given its
        time to be answered (a frame's time-out, whatever the options), then
        the job ends as interrupted; one not started ends at once.
    */
    void interrupt();

    /** Stop without waiting: ends the job at once, as interrupted, without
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
    Ending getEnding() const noexcept { return ending; }

    /** The session's failure that ended it, where one did. */
    const std::optional<FailureReport>& getFailure() const noexcept { return failure; }

    /** The frame (from 1) a frame's ending names. */
    int getFailedFrame() const noexcept { return failedFrame; }

    /** Whether each frame's ACK was awaited within its time-out. */
    bool isReplyTimeoutEnabled() const noexcept { return replyTimeout; }

    const DeviceEntry& getDevice() const noexcept { return device; }

    /** Frames acknowledged; after an interruption, the one in flight then too once answered. */
    int getFramesSent() const noexcept { return framesSent; }
    int getFrameCount() const noexcept { return image.size(); }

    /** When the first frame went out, on the millisecond counter; 0 before. */
    double getStartedMs() const noexcept { return startedMs; }

    /** Updated, and its restart into its application was acknowledged. */
    bool isRestartedIntoApplication() const noexcept { return ending == Ending::restartedIntoApplication; }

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
    void finish (Outcome result, Ending why);

    std::unique_ptr<InterfaceSession> session;
    DeviceEntry device;
    const FirmwareImage& image;
    const bool replyTimeout, restartApplicationAfter;
    Stage stage = Stage::waiting;
    bool started = false;
    Outcome outcome = Outcome::pending;
    Ending ending = Ending::none;
    std::optional<FailureReport> failure;
    int framesSent = 0, failedFrame = 0;
    double startedMs = 0.0, stopDeadlineMs = 0.0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
