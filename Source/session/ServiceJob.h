#pragma once

#include "../loop/PostedTasks.h"
#include "InterfaceSession.h"

#include <memory>
#include <optional>

/** What a service job does to its interface, in this order: a restart first
    (into the boot loader before an update of an interface running its
    application, or the job's only step), the update, then a restart into its
    application, confirmed by finding it there.
*/
struct ServicePlan
{
    /** The restart that comes first; none: it begins with the update. */
    std::optional<Protocol::ResetType> restartFirst;

    /** The frames for the interface's product, judged usable; it must outlive
        the job. Null: no update (the job is its restart alone).
    */
    const FirmwareImage* image = nullptr;

    /** Each frame's ACK awaited within its time-out. */
    bool replyTimeout = true;

    /** After the update: restarted into its application and found answering there. */
    bool restartApplicationAfter = false;

    /** Whether an update of it begins with a restart into its boot loader:
        one running anything else (its application) cannot take frames.
    */
    static bool updateNeedsRestartFirst (const DeviceEntry& device) noexcept { return device.mode != InterfaceMode::bootLoader; }

    /** An update of it from this image, restarted into its boot loader first where it needs that. */
    static ServicePlan update (const DeviceEntry& device, const FirmwareImage& image, bool replyTimeout, bool restartApplicationAfter)
    {
        ServicePlan plan;
        if (updateNeedsRestartFirst (device))
            plan.restartFirst = Protocol::ResetType::restartBootLoader;
        plan.image = &image;
        plan.replyTimeout = replyTimeout;
        plan.restartApplicationAfter = restartApplicationAfter;
        return plan;
    }
};

/** One interface's part in a service run: its own session on its own ports
    for each step, claimed for the whole run. A ServiceBatch drives it from
    step to step (the searches that find it again after a restart are the
    batch's, shared by all its jobs). It ends with an Outcome and an Ending
    that says where and why, in no front end's words. Every call runs on the
    engine's thread.
*/
class ServiceJob final : private SessionListener
{
public:
    enum class Outcome
    {
        pending,
        restarted, // a job that is its restart alone: done
        updated,
        failed,
        interrupted
    };

    /** Where the job ended, for a front end to put in its words. */
    enum class Ending
    {
        none, // not ended yet
        claimed, // another program works on it (getFailure says who); nothing was sent

        // The restart first
        restarted, // a restart alone, acknowledged (or found in the mode asked: isAckMissing)
        restartPortsNotOpened, // its MIDI ports would not open for the restart
        restartNotSent, // the port did not take the Reset (getFailure says why)
        restartUnanswered, // no ACK within 20 s, and a search did not find it in the mode asked
        interruptedBeforeRestart, // the Reset had not gone out
        interruptedInRestart, // the Reset went, its ACK had not come
        notFoundAgain, // acknowledged, but not found in its boot loader in time
        interruptedWhileFoundAgain, // acknowledged, interrupted before it was found in its boot loader

        // The update
        portsNotOpened, // its MIDI ports would not open
        settingsUnanswered, // Get Settings went unanswered
        notInBootLoader, // Get Settings was answered: it runs its application
        settingsNotSent, // the port did not take Get Settings
        fileNotUsable, // the image was refused for it
        frameUnanswered, // a frame went unanswered (getFailedFrame)
        frameRefused, // a frame was refused (getFailedFrame)
        repliesUnclear, // more ACKs came than frames were sent: not updated, no frame can be named
        frameNotSent, // the port did not take a frame (getFailedFrame)
        interruptedBeforeUpdate, // no frame was sent
        interruptedInUpdate, // stopped between frames, the one in flight answered or out of time
        abandonedInUpdate, // stopped without waiting for the answer to the frame in flight
        updated, // every frame acknowledged; no restart was asked for

        // The restart after
        restartAfterNotAcknowledged, // updated; the restart into its application was not acknowledged
        restartAfterNotSent, // updated; the port did not take the restart (getFailure says why)
        restartAfterInterrupted, // updated; interrupted before the restart's acknowledgement
        confirmed, // updated, restarted, and found running its application
        notConfirmed, // updated, restarted, but not found running its application in time
        confirmInterrupted // updated, restarted, interrupted before it was found running its application
    };

    ServiceJob (MidiBackend& backend, Scheduler& scheduler, const DeviceEntry& device, const ServicePlan& plan);
    ~ServiceJob() override;

    /** Claims its interface for this program before anything is sent to it;
        false, ended as claimed, when another program holds it.
    */
    bool claim();

    /** Sends the plan's restart first; the batch learns from isAwaitingSearch
        what comes next.
    */
    void startRestart();

    /** Takes its ports and asks for its command list; the update follows its answers. */
    void start();

    /** Stop: nothing further goes out. The frame in flight is given its time
        to be answered (a frame's time-out, whatever the options), then the
        job ends as interrupted; any other step ends at once.
    */
    void interrupt();

    /** Stop without waiting: ends the job at once, as interrupted. */
    void abandon();

    /** Called by the loop: ends an interrupted job whose frame in flight is answered or out of time. */
    void poll();

    /** Its ports are closed, so that another job or a search may take them. */
    void closePorts();

    //==============================================================================
    /** The mode a search must find it in next, after a restart; none when it awaits no search. */
    std::optional<InterfaceMode> getAwaitedSearch() const noexcept;

    /** Whether that search is the one a restart without its ACK gets (a single search), rather than a wait for it to come back. */
    bool isAwaitingOneSearch() const noexcept { return stage == Stage::restartUnanswered; }

    /** The batch's search found it in the mode awaited: entry has its ports now. */
    void foundAgain (const DeviceEntry& entry);

    /** The batch's search did not find it in time, or stopped searching when interrupted. */
    void notFoundAgain (bool interrupted);

    //==============================================================================
    /** Something has been sent to it, or was to be: its restart or its update began. */
    bool isStarted() const noexcept { return started; }
    bool isRestarting() const noexcept { return stage == Stage::restarting; }
    bool isReadyToUpdate() const noexcept
    {
        return stage == Stage::waiting && ! isDone() && plan.image != nullptr && (! plan.restartFirst || restartDone);
    }
    bool isDone() const noexcept { return outcome != Outcome::pending; }

    /** Get Settings has gone out (or the job ended on the way there): the update is under way. */
    bool isUpdateBegun() const noexcept { return updateBegun; }

    Outcome getOutcome() const noexcept { return outcome; }
    Ending getEnding() const noexcept { return ending; }
    const ServicePlan& getPlan() const noexcept { return plan; }

    /** The session's failure that ended it, where one did. */
    const std::optional<FailureReport>& getFailure() const noexcept { return failure; }

    /** The frame (from 1) a frame's ending names. */
    int getFailedFrame() const noexcept { return failedFrame; }

    /** Its restart was counted without its ACK: a search found it in the mode asked. */
    bool isAckMissing() const noexcept { return ackMissing; }

    /** The interface, under the ports it was found on last. */
    const DeviceEntry& getDevice() const noexcept { return device; }

    /** The frame (from 1) whose ACK it waits for now, its update stopped or not; 0 when none. */
    int getFrameInFlight() const;

    /** Frames acknowledged; after an interruption, the one in flight then too once answered. */
    int getFramesSent() const noexcept { return framesSent; }
    int getFrameCount() const noexcept { return plan.image != nullptr ? plan.image->size() : 0; }

    /** When the first frame went out, on the millisecond counter; 0 before. */
    double getStartedMs() const noexcept { return startedMs; }

private:
    enum class Stage
    {
        waiting, // not started: another job holds its port, or its turn has not come
        restarting, // the Reset first is in flight
        restartUnanswered, // no ACK: one search in the mode asked decides
        findingAgain, // acknowledged: searched for in its boot loader
        askingSettings,
        updating,
        stopping, // interrupted: the frame in flight may still be answered
        restartingApplication,
        confirming, // searched for in its application
        done
    };

    // What its session reports (the engine's thread, inside the session's operations).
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

    /** A session of its own on its interface's ports; false, ended with why, when they would not open. */
    bool openSession (Ending ifNotOpened);

    void beginUpdate();
    void restartFinished (bool acknowledged);
    void failedInRestart (const FailureReport& report);
    void failedInUpdate (const FailureReport& report);
    void finish (Outcome result, Ending why);

    std::unique_ptr<InterfaceSession> session;
    MidiBackend& backend;
    DeviceEntry device;
    const ServicePlan plan;
    std::shared_ptr<InterfaceClaims::Claim> interfaceClaim; // from claim() to the job's end
    Stage stage = Stage::waiting;
    Outcome outcome = Outcome::pending;
    Ending ending = Ending::none;
    std::optional<FailureReport> failure;
    int framesSent = 0, failedFrame = 0;
    double startedMs = 0.0, stopDeadlineMs = 0.0;
    bool started = false, updateBegun = false, ackMissing = false;
    bool restartDone = false; // the restart first was acknowledged, or its interface found in the mode asked
    PostedTasks later; // the next step, after the session's current operation has returned
};
