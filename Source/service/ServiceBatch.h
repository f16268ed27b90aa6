#pragma once

#include "ServiceRun.h"
#include "SleepGuard.h"

#include <functional>

/** Service runs of many interfaces at once (the command line's): every
    interface claimed first, then each run goes on as soon as its own steps
    allow, none waiting for another's restart. Interfaces that share a MIDI
    port (of any pair each answered on) run one after another, every such
    group at once: two runs never hold one port, and two updates never
    interleave their frames on one.

    One search, on a session of the batch's own, finds every restarted
    interface again in whichever mode each waits for. It leaves alone the
    ports a run holds (a request there would reach an interface between its
    frames), and a run waits for a search under way to end before it takes
    its ports (a port held cannot be opened twice on Windows); runs waiting
    so take their ports before the next search begins. Every call runs on
    the engine's thread.
*/
class ServiceBatch final : private ServiceRun::Listener
{
public:
    /** What a batch reports as it goes; on the engine's thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The run's interface is searched for in this mode: once (its ACK never came), or until found or out of time. */
        virtual void searchingAgain (const ServiceRun&, InterfaceMode /*mode*/, bool /*once*/) {}

        /** The run's interface answered a search in the mode it was looked for in; its entry has its ports now. */
        virtual void foundAgain (const ServiceRun&) {}

        /** The run has ended and let go of its ports: its outcome and ending are set. Once per run. */
        virtual void runEnded (const ServiceRun&) {}
    };

    /** What each interface is to be done to. */
    using PlanFor = std::function<ServicePlan (const DeviceEntry&)>;

    /** One run per interface, in the order given; none started. */
    ServiceBatch (MidiBackend& backend, Scheduler& scheduler, const std::vector<DeviceEntry>& devices, const PlanFor& planFor);
    ~ServiceBatch() override;

    void setListener (Listener* newListener) noexcept { listener = newListener; }

    /** Held while any run writes its interface or restarts it after (SleepHold::keepsAwake);
        null for none. Not owned: it outlives the batch. Told once why when it cannot be held.
    */
    void setSleepGuard (SleepGuard* guard, std::function<void (const juce::String&)> onUnavailable = {});

    /** Whether the sleep guard is held now. */
    bool isKeepingAwake() const noexcept { return sleepHold.isHeld(); }

    /** Told what each search reports (a port that did not open or send, for one). */
    void addSearchListener (SessionListener* searchListener) { searchSession.addListener (searchListener); }

    /** Claims every interface (one another program holds ends its run), then begins. */
    void start();

    /** Stop: nothing new goes out and no search goes on; a frame in flight
        may still be answered (ServiceRun::interrupt). Runs not started end at once.
    */
    void interrupt();

    /** Stop without waiting for the answers to the frames in flight. */
    void abandon();

    /** One turn of the loop: ends what is due, lets a held-back step go,
        starts a group's next run once the one before has let go of its
        ports. False once every run has ended and been reported.
    */
    bool step();

    /** Every run lets go of its ports. */
    void closePorts();

    struct Member
    {
        std::unique_ptr<OwnSession> source;
        std::unique_ptr<ServiceRun> run;
    };

    const std::vector<Member>& getMembers() const noexcept { return members; }

    /** The runs, in the order of the interfaces given. */
    std::vector<const ServiceRun*> getRuns() const;

private:
    // Each run's word (the engine's thread).
    void searchingAgain (const ServiceRun& run, InterfaceMode mode, bool once) override;
    void foundAgain (const ServiceRun& run) override;
    void ended (const ServiceRun& run) override;
    void stageChanged (const ServiceRun& run) override;

    /** Holds the sleep guard while any run needs it, and lets it go once none does. */
    void followStages();

    /** Whether a run may take the ports of this interface now. */
    bool portsFree (const DeviceEntry& device) const;

    /** Whether a run holds the port with this identifier. */
    bool isHeld (const juce::String& identifier) const;

    void startRun (ServiceRun& run);

    Scheduler& scheduler;
    InterfaceSession searchSession;
    ServiceFinder finder { searchSession };
    std::vector<Member> members;
    std::vector<std::vector<size_t>> groups; // indices into members, of interfaces that share a port
    std::vector<size_t> current; // each group's run now
    size_t reported = 0;
    Listener* listener = nullptr;
    SleepHold sleepHold; // let go before the runs go
    bool begun = false, interrupted = false;
};
