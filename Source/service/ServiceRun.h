#pragma once

#include "../loop/PostedTasks.h"
#include "ServiceFinder.h"
#include "ServicePlan.h"
#include "SessionSource.h"

#include <memory>
#include <optional>

/** One interface's service, the same under the window, the page and the
    command line: its plan's restart first, the interface found again, Get
    Settings, the update (from the plan's image, or the user's file and Start
    Update), the restart into its application, and the interface found
    running there. It claims its interface before anything is sent and holds
    the claim to its end, through every restart and search, so that no other
    program takes it while it is off the bus.

    A restart whose ACK never comes is looked for once in the mode asked: a
    USB interface may leave the bus before its ACK reaches the computer, so
    finding it there counts the restart done (isAckMissing).

    It talks to its interface through a SessionSource and is found again by
    a ServiceFinder; it ends once, with an Outcome and an Ending that say
    where and why in no front end's words. Every call and report runs on the
    engine's thread.
*/
class ServiceRun final : private SessionListener
{
public:
    /** Where it stands now. */
    enum class Stage
    {
        waiting, // not started, or ready for its next step and waiting for its ports
        restarting, // the Reset first is in flight
        findingAgain, // restarted (or its ACK never came): searched for in the mode asked
        askingSettings,
        waitingForFile, // Get Settings answered: the user chooses a file and starts the update
        updating,
        stopping, // interrupted: the frame in flight may still be answered
        restartingApplication,
        confirming, // restarted into its application: searched for there
        ended
    };

    enum class Outcome
    {
        pending,
        restarted, // a run that is its restart alone: done
        updated,
        failed,
        interrupted
    };

    /** Where the run ended, for a front end to put in its words. */
    enum class Ending
    {
        none, // not ended yet
        claimed, // another program works on it (getFailure says who); nothing was sent

        // The restart first
        restarted, // a restart alone, acknowledged (or found in the mode asked: isAckMissing)
        restartPortsNotOpened, // its MIDI ports would not open for the restart (another program holds them)
        restartPortsGone, // its MIDI ports are not on the computer any more (unplugged, off the bus)
        restartNotSent, // the port did not take the Reset (getFailure says why)
        restartUnanswered, // no ACK within 20 s, and a search did not find it in the mode asked
        interruptedBeforeRestart, // the Reset had not gone out
        interruptedInRestart, // the Reset went, its ACK had not come
        notFoundAgain, // acknowledged, but not found in the mode asked in time
        interruptedWhileFoundAgain, // acknowledged, interrupted before it was found in its boot loader

        // The update
        portsNotOpened, // its MIDI ports would not open (another program holds them)
        portsGone, // its MIDI ports are not on the computer any more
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
        restartAfterNotAcknowledged, // updated; the restart into its application was not acknowledged, nor found there
        restartAfterNotSent, // updated; the port did not take the restart (getFailure says why)
        restartAfterInterrupted, // updated; interrupted before the restart's acknowledgement
        confirmed, // updated, restarted, and found running its application
        notConfirmed, // updated, restarted, but not found running its application in time
        confirmInterrupted // updated, restarted, interrupted before it was found running its application
    };

    /** What a front end that watches one run is told, besides its session's reports. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** It is searched for in this mode, once or until found or out of time. */
        virtual void searchingAgain (const ServiceRun&, InterfaceMode /*mode*/, bool /*once*/) {}

        /** It answered a search in the mode it was looked for in; getDevice has its ports now. */
        virtual void foundAgain (const ServiceRun&) {}

        /** It has ended: its outcome and ending are set. Once, after the report that ended it has returned. */
        virtual void ended (const ServiceRun&) {}

        /** Its stage has changed (getStage), before anything of the new stage is sent: inside its session's reports. */
        virtual void stageChanged (const ServiceRun&) {}
    };

    ServiceRun (SessionSource& source, ServiceFinder& finder, const DeviceEntry& device, const ServicePlan& plan);
    ~ServiceRun() override;

    void setListener (Listener* newListener) noexcept { listener = newListener; }

    /** Claims its interface for this program before anything is sent to it;
        false, ended as claimed, when another program holds it.
    */
    bool claim();

    /** Claims it, then begins: its restart first, or Get Settings. A step
        whose ports its source holds back waits in Stage::waiting for poll().
    */
    void start();

    /** Stop: nothing further goes out. The frame in flight is given its time
        to be answered (a frame's time-out, whatever the options), then the
        run ends as interrupted; any other step ends at once.
    */
    void interrupt();

    /** Stop without waiting: ends the run at once, as interrupted. */
    void abandon();

    /** Called by a loop: a step held back for its ports goes once they are
        free; an interrupted run whose frame in flight is answered or out of time ends.
    */
    void poll();

    /** Lets go of its ports now (not from inside its session's report). */
    void closePorts() { closeSession(); }

    //==============================================================================
    // Its finder's word, after a search it waited on.
    void foundAgain (const DeviceEntry& entry);
    void notFoundAgain (bool interrupted);

    //==============================================================================
    Stage getStage() const noexcept { return stage; }
    bool isStarted() const noexcept { return started; }
    bool isRestarting() const noexcept { return stage == Stage::restarting; }
    bool isDone() const noexcept { return outcome != Outcome::pending; }

    /** Between its first step and its end: something has been or will be sent. */
    bool isUnderWay() const noexcept { return started && ! isDone(); }

    /** It holds its ports now (its session is open). */
    bool holdsPorts() const noexcept { return session != nullptr; }

    /** Get Settings has gone out (or the run ended on the way there): the update is under way. */
    bool isUpdateBegun() const noexcept { return updateBegun; }

    Outcome getOutcome() const noexcept { return outcome; }
    Ending getEnding() const noexcept { return ending; }
    const ServicePlan& getPlan() const noexcept { return plan; }

    /** The session's failure that ended it, where one did. */
    const std::optional<FailureReport>& getFailure() const noexcept { return failure; }

    /** The frame (from 1) a frame's ending names. */
    int getFailedFrame() const noexcept { return failedFrame; }

    /** A restart was counted without its ACK: a search found it in the mode asked. */
    bool isAckMissing() const noexcept { return ackMissing; }

    /** The interface, under the ports it was found on last. */
    const DeviceEntry& getDevice() const noexcept { return device; }

    /** The mode it is searched for in now, or was last. */
    InterfaceMode getSoughtMode() const noexcept { return soughtMode; }

    /** The frame (from 1) whose ACK it waits for now, its update stopped or not; 0 when none. */
    int getFrameInFlight() const;

    /** Frames acknowledged; after an interruption, the one in flight then too once answered. */
    int getFramesSent() const noexcept { return framesSent; }
    int getFrameCount() const noexcept { return plan.image != nullptr ? plan.image->size() : 0; }

    /** When the first frame went out, on the millisecond counter; 0 before. */
    double getStartedMs() const noexcept { return startedMs; }

private:
    // What its session reports (the engine's thread, inside the session's operations).
    void updateAvailable() override;
    void updateControlsChanged (const UpdateControls& controls) override;
    void frameAcknowledged (int frame, int count) override;
    void updateFinished() override;
    void restartAcknowledged (Protocol::ResetType type) override;
    void failed (const FailureReport& failure) override;

    /** The next step, once its ports may be taken. */
    void proceed();

    /** Its session from the source; false, ended with why, when its ports would not open. */
    bool openSession (Ending ifNotOpened, Ending ifGone);
    void closeSession();

    void beginUpdate();
    void restartFinished (bool acknowledged);
    void restartAfterFinished (bool acknowledged);
    void searchFor (InterfaceMode mode, bool once);
    void failedInRestart (const FailureReport& report);
    void failedInUpdate (const FailureReport& report);
    void finish (Outcome result, Ending why);
    void setStage (Stage next);

    SessionSource& source;
    ServiceFinder& finder;
    InterfaceSession* session = nullptr; // the source's, between openSession and closeSession
    DeviceEntry device;
    const ServicePlan plan;
    Listener* listener = nullptr;
    std::shared_ptr<InterfaceClaims::Claim> interfaceClaim; // from claim() to the run's end
    Stage stage = Stage::waiting;
    Outcome outcome = Outcome::pending;
    Ending ending = Ending::none;
    std::optional<FailureReport> failure;
    InterfaceMode soughtMode = InterfaceMode::bootLoader;
    int framesSent = 0, failedFrame = 0;
    double startedMs = 0.0, stopDeadlineMs = 0.0;
    bool started = false, updateBegun = false, ackMissing = false;
    bool restartDone = false; // the restart first was acknowledged, or its interface found in the mode asked
    bool searchingOnce = false; // the search under way is a restart's without its ACK
    PostedTasks later; // the next step, after the session's current operation has returned
};
