#pragma once

#include "DeviceLocator.h"
#include "ServiceJob.h"

#include <functional>

/** Service jobs run together, step by step: every interface claimed; the
    restarts that come first; the restarted interfaces found again, wherever
    they come back; the updates; and the interfaces restarted into their
    applications found running there. Within a step, interfaces that share a
    MIDI port (of any pair each answered on) go one after another and every
    such group at once: two jobs never hold one port. The searches wait until
    every job has let go of its ports (a port still held cannot be opened on
    Windows). Every call runs on the engine's thread.
*/
class ServiceBatch
{
public:
    /** What a batch reports as it goes; called on the engine's thread from start() and step(). */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** These jobs' interfaces are searched for, until each answers in this mode or the time is up. */
        virtual void searchingAgain (const std::vector<const ServiceJob*>& jobs, InterfaceMode mode) = 0;

        /** The job's interface answered a search in the mode it was looked for in; its entry has its ports now. */
        virtual void foundAgain (const ServiceJob& job) = 0;

        /** The job has ended: its outcome and ending are set. Once per job. */
        virtual void jobEnded (const ServiceJob& job) = 0;
    };

    /** What each interface is to be done to. */
    using PlanFor = std::function<ServicePlan (const DeviceEntry&)>;

    /** One job per interface, in the order given; none started. */
    ServiceBatch (MidiBackend& backend, Scheduler& scheduler, const std::vector<DeviceEntry>& devices, const PlanFor& planFor);

    void setListener (Listener* newListener) noexcept { listener = newListener; }

    /** Told what each search reports (a port that did not open or send, for one). */
    void addSearchListener (SessionListener* searchListener) { searchListeners.push_back (searchListener); }

    /** How long a restarted interface may take to be found again in its new mode. */
    void setRediscoveryTimeout (int milliseconds) noexcept { rediscoveryTimeoutMs = milliseconds; }
    int getRediscoveryTimeout() const noexcept { return rediscoveryTimeoutMs; }

    /** Claims every interface (one another program holds ends its job), then begins. */
    void start();

    /** Stop: nothing new goes out and no search goes on; a frame in flight
        may still be answered (ServiceJob::interrupt). Jobs not started end at once.
    */
    void interrupt();

    /** Stop without waiting for the answers to the frames in flight. */
    void abandon();

    /** One turn of the loop: ends what is due, lets a group's next job take
        the ports of the one done, moves on to the next step when one is over.
        False once every job is done.
    */
    bool step();

    /** Every job lets go of its ports. */
    void closePorts();

    const std::vector<std::unique_ptr<ServiceJob>>& getJobs() const noexcept { return jobs; }

private:
    enum class Phase
    {
        notStarted,
        restarting, // the restarts that come first
        searchingOnce, // restarts whose ACK never came: one search in the mode asked
        findingAgain, // restarted into the boot loader for an update: searched for until back
        updating,
        confirming, // restarted into the application after an update: searched for until back
        done
    };

    /** The jobs of a step that run one after another where their interfaces share a port. */
    struct Groups
    {
        std::vector<std::vector<size_t>> members; // indices into jobs
        std::vector<size_t> current; // each group's job now
    };

    void beginPhase (Phase next);
    void startGroups (const std::function<bool (const ServiceJob&)>& takesPart);
    /** Lets each group's next job go when the one before is done with its step; true when every group is through. */
    bool advanceGroups();
    void startJob (ServiceJob& job);
    bool isBusy (const ServiceJob& job) const;

    /** Starts the search of a search phase; false when no job awaits it. */
    bool startSearch (bool once);
    /** Follows the running search; true when it is over. */
    bool followSearch();

    void reportEnded();

    MidiBackend& backend;
    Scheduler& scheduler;
    std::vector<std::unique_ptr<ServiceJob>> jobs;
    std::vector<bool> reported;
    Listener* listener = nullptr;
    std::vector<SessionListener*> searchListeners;
    int rediscoveryTimeoutMs = 30000;

    Phase phase = Phase::notStarted;
    Groups groups;
    std::unique_ptr<DeviceLocator> locator;
    std::vector<size_t> searchedFor; // the jobs the running search looks for
    bool interrupted = false;
};
