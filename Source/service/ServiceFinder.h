#pragma once

#include "../loop/PostedTasks.h"
#include "../session/InterfaceSession.h"

#include <functional>

class ServiceRun;

/** Finds restarted interfaces again by their DeviceId: a USB interface leaves
    the bus when it restarts and comes back, maybe under other port names.
    It searches on the session it is given: the window's and the page's own
    (their list shows each search), or one the batch keeps for all its runs
    (one search serves every run waiting, in whichever mode each waits).

    A run waits either for one search (a restart whose ACK never came: is it
    there in the mode asked?) or until it answers in the mode asked or its
    time is up. Searches follow one another while any run waits; each listens
    for the session's discovery window. The engine's thread only; a run is
    told what became of it after the session's report has returned.
*/
class ServiceFinder final : private SessionListener
{
public:
    explicit ServiceFinder (InterfaceSession& searchOn);
    ~ServiceFinder() override;

    /** Searches for the run's interface in this mode: once, or for up to limitMs. */
    void lookFor (ServiceRun& run, InterfaceMode mode, bool once, int limitMs);

    /** The run no longer waits (stopped, or gone). */
    void forget (const ServiceRun& run);

    /** Called just before each search begins (the batch lets runs that wait
        for their ports take them first, and the search leaves those alone).
    */
    std::function<void()> beforeSearch;

    /** A search is under way: its session has every port it searches open. */
    bool isSearching() const noexcept { return searching; }

    bool isWaiting (const ServiceRun& run) const;

    InterfaceSession& getSession() noexcept { return session; }

private:
    struct Wait
    {
        ServiceRun* run;
        DeviceId id;
        InterfaceMode mode;
        bool once;
        double deadlineMs;
        int searchesSeen = 0;
        const DeviceEntry* found = nullptr; // in the list the last search reported
        bool missed = false;
    };

    // The session's report that a search ended (the engine's thread).
    void searchFinished (const std::vector<DeviceEntry>& devices) override;

    /** Tells each run whether the last search found it, then searches again while any waits. */
    void settle (const std::vector<DeviceEntry>& devices);
    void searchIfWaited();

    InterfaceSession& session;
    std::vector<Wait> waits;
    bool searching = false;
    PostedTasks later; // a search begins, and runs are told, outside the session's reports
    std::shared_ptr<bool> alive = std::make_shared<bool> (true); // for a refused search's late ending
};
