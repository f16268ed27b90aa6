/*
 * Carries out one ServiceRun per device, side by side where their ports differ and one after
 * another within a group that shares them. The caller starts the batch once, then calls step until
 * it returns false; each step polls the runs and moves a group on to its next run when the ports
 * are let go. The runs share one finder, and the sessions ask the batch which ports are in use.
 * Runs report back through the listener methods, which count endings and pass events on.
 */
#include "ServiceBatch.h"

#include <algorithm>

ServiceBatch::ServiceBatch (MidiBackend& backend, Scheduler& s, const std::vector<DeviceEntry>& devices, const PlanFor& planFor)
    : scheduler (s),
      searchSession (backend, s)
{
    // Members are added in the order of devices, so the indices from groupBySharedPorts also index
    // members. The callbacks capture this, so the batch must stay at its address.
    for (const auto& d : devices)
    {
        Member m;
        m.source = std::make_unique<OwnSession> (backend, scheduler, [this] (const DeviceEntry& e) { return portsFree (e); });
        m.run = std::make_unique<ServiceRun> (*m.source, finder, d, planFor (d));
        m.run->setListener (this);
        members.push_back (std::move (m));
    }

    searchSession.setPortsLeftAlone ([this] (const juce::String& identifier) { return isHeld (identifier); });

    // Runs held back by the search that just ended take their ports first; the next leaves those alone.
    finder.beforeSearch = [this]
    {
        for (auto& m : members)
            m.run->poll();
    };

    for (auto& group : groupBySharedPorts (devices))
    {
        groups.push_back (group);
        current.push_back (0);
    }
}

ServiceBatch::~ServiceBatch()
{
    sleepHold.setNeeded (false);
    closePorts();
}

void ServiceBatch::setSleepGuard (SleepGuard* guard, std::function<void (const juce::String&)> onUnavailable)
{
    sleepHold.onUnavailable = std::move (onUnavailable);
    sleepHold.setGuard (guard);
    followStages();
}

std::vector<const ServiceRun*> ServiceBatch::getRuns() const
{
    std::vector<const ServiceRun*> runs;

    for (const auto& m : members)
        runs.push_back (m.run.get());

    return runs;
}

void ServiceBatch::start()
{
    if (begun || interrupted)
        return;

    begun = true;

    // Before anything is sent to any of them: one another program works on is left to it.
    for (auto& m : members)
        m.run->claim();

    for (size_t g = 0; g < groups.size(); ++g)
        startRun (*members[groups[g][current[g]]].run);
}

// After an interruption, a run whose turn comes is interrupted instead of started, so the queue
// behind a port still drains.
void ServiceBatch::startRun (ServiceRun& run)
{
    if (interrupted)
        run.interrupt();
    else
        run.start();
}

void ServiceBatch::interrupt()
{
    interrupted = true;

    for (auto& m : members)
        m.run->interrupt();
}

void ServiceBatch::abandon()
{
    interrupted = true;

    for (auto& m : members)
        m.run->abandon();
}

bool ServiceBatch::step()
{
    for (auto& m : members)
        m.run->poll();

    followStages();

    // Stopped before it began, every run ends without anything sent.
    for (size_t g = 0; begun && g < groups.size(); ++g)
    {
        const auto& group = groups[g];
        // A position in the group, not a device index: for group {0, 2}, run 2 starts when it goes
        // from 0 to 1, and at 2 the group is finished. The loop lets a run that is done as soon as
        // it starts give way within the same step.
        auto& at = current[g];

        // The next behind the same port once the one before has let go of it.
        while (at < group.size() && members[group[at]].run->isDone() && ! members[group[at]].run->holdsPorts())
            if (++at < group.size())
                startRun (*members[group[at]].run);
    }

    return reported < members.size();
}

void ServiceBatch::closePorts()
{
    for (auto& m : members)
        m.run->closePorts();
}

//==============================================================================
bool ServiceBatch::portsFree (const DeviceEntry& device) const
{
    // While a search is going on no port counts as free, whoever asks.
    if (finder.isSearching())
        return false;

    return std::none_of (members.begin(), members.end(),
                         [&] (const Member& m) { return m.run->holdsPorts() && m.run->getDevice().sharesPortWith (device); });
}

bool ServiceBatch::isHeld (const juce::String& identifier) const
{
    for (const auto& m : members)
    {
        if (! m.run->holdsPorts())
            continue;

        const auto& d = m.run->getDevice();

        // The entry's own pair is checked apart from answeredOn, which may be empty.
        if (d.inputIdentifier == identifier || d.outputIdentifier == identifier)
            return true;

        for (const auto& pair : d.answeredOn)
            if (pair.inputIdentifier == identifier || pair.outputIdentifier == identifier)
                return true;
    }

    return false;
}

//==============================================================================
void ServiceBatch::searchingAgain (const ServiceRun& run, InterfaceMode mode, bool once)
{
    if (listener != nullptr)
        listener->searchingAgain (run, mode, once);
}

void ServiceBatch::foundAgain (const ServiceRun& run)
{
    if (listener != nullptr)
        listener->foundAgain (run);
}

void ServiceBatch::ended (const ServiceRun& run)
{
    // Counted with or without a listener, as step tells from this number whether runs remain.
    ++reported;

    if (listener != nullptr)
        listener->runEnded (run);
}

void ServiceBatch::stageChanged (const ServiceRun&)
{
    followStages();
}

void ServiceBatch::followStages()
{
    // One hold serves the whole batch, so a run that finishes does not release it while another is
    // in a stage that needs it.
    sleepHold.setNeeded (std::any_of (members.begin(), members.end(),
                                      [] (const Member& m) { return SleepHold::keepsAwake (m.run->getStage()); }));
}
