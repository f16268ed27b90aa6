#pragma once

#include "../loop/PostedTasks.h"
#include "ServiceRun.h"
#include "SleepGuard.h"

/** The service of a window or a page: one ServiceRun at a time on their own
    session, made at Get Settings from their two tick boxes ("restart it into
    its boot loader first", "restart it when finished"). The run finds the
    interface again on that session, so that its list shows each search; it
    waits at Stage::waitingForFile while the user chooses a file and starts
    the update, so the window keeps every control, its log, its Stop and its
    alerts. The user doing anything else with the interface (a search, a
    restart of their own) ends the run first. Every call and report runs on
    the engine's thread.
*/
class SessionService final : private ServiceRun::Listener
{
public:
    /** What the window or page is told besides its session's own reports. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The interface restarted and was found again in this mode: it is
            selected, in this row of the session's list.
        */
        virtual void foundAgain (int row, InterfaceMode mode) = 0;

        /** The run has ended (AlertTexts::forRun says whether that needs an alert of its own). */
        virtual void runEnded (const ServiceRun& run) = 0;

        /** An update the user started has ended: finished (and restarted after, where
            asked), stopped, refused or out of time. Once per Start Update, before
            runEnded where the run ends with it; the run may go on (a stopped update
            may be started again). Not for a search or a restart alone.
        */
        virtual void updateEnded (const ServiceRun& /*run*/) {}

        /** The run's interface restarted and is searched for in this mode: once (its ACK never came) or for up to seconds. */
        virtual void searchingAgain (InterfaceMode /*mode*/, bool /*once*/, int /*seconds*/) {}
    };

    SessionService (InterfaceSession& session, Listener& listener);
    ~SessionService() override;

    void setRestartFirst (bool shouldRestart) noexcept { restartFirst = shouldRestart; }
    void setRestartWhenFinished (bool shouldRestart) noexcept { restartWhenFinished = shouldRestart; }
    bool isRestartFirst() const noexcept { return restartFirst; }
    bool isRestartWhenFinished() const noexcept { return restartWhenFinished; }

    /** "Get Settings": a run of the selected interface from the tick boxes
        (restarted into its boot loader first where it runs its application
        and that is ticked). While an update runs, the session's own.
    */
    void requestCommandList();

    /** The user does something else with the interface: the run ends, nothing of it follows. */
    void cancel();

    /** A restart of the run's, or a search after one, is under way. */
    bool isBusy() const noexcept;

    /** The run will say what became of this failure of its session: a
        restart's ACK that never came is looked for once first.
    */
    bool speaksFor (const FailureReport& failure) const noexcept;

    /** Held while the run writes its interface or restarts it after
        (SleepHold::keepsAwake); null for none. Not owned: it outlives the
        service. Nothing is said when it cannot be held.
    */
    void setSleepGuard (SleepGuard* guard) { sleepHold.setGuard (guard); followStage(); }

    /** Whether the sleep guard is held now. */
    bool isKeepingAwake() const noexcept { return sleepHold.isHeld(); }

    /** The run now, or the one that ended last; null before the first Get Settings. */
    const ServiceRun* getRun() const noexcept { return run.get(); }

    /** How long a search after a restart goes on; the tests shorten it. */
    int findAgainMs = ServicePlan::findAgainLimitMs;

private:
    void foundAgain (const ServiceRun& found) override;
    void searchingAgain (const ServiceRun& run, InterfaceMode mode, bool once) override;
    void ended (const ServiceRun& endedRun) override;
    void stageChanged (const ServiceRun& changed) override;

    /** Tells the listener once that the update under way has ended. */
    void endUpdate (const ServiceRun& endedRun);

    /** Holds the sleep guard while the run needs it. */
    void followStage();

    InterfaceSession& session;
    Listener& listener;
    SharedSession source { session };
    ServiceFinder finder { session };
    std::unique_ptr<ServiceRun> run;
    SleepHold sleepHold;
    bool restartFirst = false, restartWhenFinished = false;
    bool updateUnderWay = false; // from the run's Stage::updating to updateEnded
    PostedTasks later { session.getScheduler() }; // a stopped update said once its session has said why
};
