/*
 * Takes a list of jobs through a fixed series of phases, driven by a loop that calls step() until
 * it returns false. A phase either runs jobs, queued by shared port, or runs one search whose
 * answers go back to the jobs awaiting them. beginPhase enters a phase and goes straight on when
 * it has nothing to wait for; step() polls the jobs and asks whether the present phase is over.
 * Groups, searchedFor and reported all hold or use indices into jobs, so that list must keep its
 * order.
 */
#include "ServiceBatch.h"

#include <algorithm>

ServiceBatch::ServiceBatch (MidiBackend& b, Scheduler& s, const std::vector<DeviceEntry>& devices, const PlanFor& planFor)
    : backend (b),
      scheduler (s),
      reported (devices.size(), false)
{
    for (const auto& d : devices)
        jobs.push_back (std::make_unique<ServiceJob> (backend, scheduler, d, planFor (d)));
}

void ServiceBatch::start()
{
    // A second start does nothing, and neither does one after interrupt(): step() then moves the
    // batch from notStarted to done.
    if (phase != Phase::notStarted || interrupted)
        return;

    // Before anything is sent to any of them: one another program works on is left to it.
    for (auto& job : jobs)
        job->claim();

    beginPhase (Phase::restarting);
    reportEnded();
}

void ServiceBatch::interrupt()
{
    // The flag is not cleared again. The phase stays as it is here; later calls of step() run
    // through the remaining ones, starting no job or search.
    interrupted = true;

    for (auto& job : jobs)
        job->interrupt();
}

void ServiceBatch::abandon()
{
    interrupted = true;

    for (auto& job : jobs)
        job->abandon();
}

bool ServiceBatch::step()
{
    // Polled before the switch, so that the phase is judged by what the jobs have become by this
    // turn.
    for (auto& job : jobs)
        job->poll();

    switch (phase)
    {
        case Phase::notStarted:
            // Stopped before it began: every job ends without anything sent.
            if (interrupted)
                phase = Phase::done;
            break;

        case Phase::restarting:
            if (advanceGroups())
                beginPhase (Phase::searchingOnce);
            break;

        case Phase::searchingOnce:
            if (followSearch())
                beginPhase (Phase::searchingOnce); // another mode's, or on to the next step
            break;

        case Phase::findingAgain:
            if (followSearch())
                beginPhase (Phase::updating);
            break;

        case Phase::updating:
            if (advanceGroups())
                beginPhase (Phase::confirming);
            break;

        case Phase::confirming:
            if (followSearch())
                beginPhase (Phase::done);
            break;

        case Phase::done: break;
    }

    reportEnded();
    // Every job takes part in some step and ends in one: none is left pending once through.
    jassert (phase != Phase::done || std::all_of (jobs.begin(), jobs.end(), [] (const auto& j) { return j->isDone(); }));
    return phase != Phase::done;
}

void ServiceBatch::closePorts()
{
    for (auto& job : jobs)
        job->closePorts();
}

//==============================================================================
void ServiceBatch::beginPhase (Phase next)
{
    // Set before any job starts, because startJob and isBusy choose by the phase.
    phase = next;

    switch (phase)
    {
        case Phase::restarting:
            // A job that ended while being claimed is left out here. With no job taking part there
            // are no groups, advanceGroups returns true and the phase is passed in the same call.
            startGroups ([] (const ServiceJob& j) { return ! j.isDone() && j.getPlan().restartFirst.has_value(); });
            if (advanceGroups())
                beginPhase (Phase::searchingOnce);
            break;

        case Phase::searchingOnce:
            if (! startSearch (true))
                beginPhase (Phase::findingAgain);
            break;

        case Phase::findingAgain:
            if (! startSearch (false))
                beginPhase (Phase::updating);
            break;

        case Phase::updating:
            startGroups ([] (const ServiceJob& j) { return j.isReadyToUpdate(); });
            if (advanceGroups())
                beginPhase (Phase::confirming);
            break;

        case Phase::confirming:
            closePorts(); // the search opens every port
            if (! startSearch (false))
                beginPhase (Phase::done);
            break;

        case Phase::notStarted:
        case Phase::done: locator.reset(); break;
    }
}

void ServiceBatch::startGroups (const std::function<bool (const ServiceJob&)>& takesPart)
{
    std::vector<size_t> taking;
    std::vector<DeviceEntry> devices;

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (takesPart (*jobs[i]))
        {
            taking.push_back (i);
            devices.push_back (jobs[i]->getDevice()); // the ports it answered on last
        }
    }

    groups = {};

    for (auto& group : groupBySharedPorts (devices))
    {
        std::vector<size_t> members;
        // The grouping counts within devices, so its numbers are mapped back. If jobs 0, 2 and 3
        // take part, a group {0, 2} becomes the members {0, 3}.
        for (auto k : group)
            members.push_back (taking[k]);

        groups.members.push_back (std::move (members));
        groups.current.push_back (0);
        startJob (*jobs[groups.members.back().front()]);
    }
}

bool ServiceBatch::advanceGroups()
{
    bool through = true;

    for (size_t g = 0; g < groups.members.size(); ++g)
    {
        const auto& members = groups.members[g];
        auto& current = groups.current[g];

        // A loop, not a single test: a job that is over as soon as it starts lets the next one
        // start in the same call.
        while (current < members.size() && ! isBusy (*jobs[members[current]]))
        {
            jobs[members[current]]->closePorts(); // for the next one behind the same port

            if (++current < members.size())
                startJob (*jobs[members[current]]);
        }

        // A busy group makes the result false but does not end the loop, so the groups after it
        // still advance.
        through = through && current >= members.size();
    }

    return through;
}

void ServiceBatch::startJob (ServiceJob& job)
{
    if (interrupted)
        job.interrupt();
    else if (phase == Phase::restarting)
        job.startRestart();
    else
        job.start();
}

bool ServiceBatch::isBusy (const ServiceJob& job) const
{
    if (phase == Phase::restarting)
        return job.isRestarting();

    // Restarted into its application, it waits for the confirming search: its step is over.
    return ! job.isDone() && ! job.getAwaitedSearch().has_value();
}

//==============================================================================
bool ServiceBatch::startSearch (bool once)
{
    locator.reset();
    searchedFor.clear();

    if (interrupted)
        return false;

    std::optional<InterfaceMode> mode;
    std::vector<DeviceId> ids;
    std::vector<const ServiceJob*> looked;

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto awaited = jobs[i]->getAwaitedSearch();

        // The first job that fits sets the mode, and those awaiting another are passed over. If
        // three jobs await modes A, B and A in searchingOnce, this search takes jobs 0 and 2, and
        // job 1 is left for a later one.
        if (! awaited || jobs[i]->isAwaitingOneSearch() != once || (mode && *awaited != *mode))
            continue;

        mode = awaited;
        searchedFor.push_back (i);
        ids.push_back (jobs[i]->getDevice().id());
        looked.push_back (jobs[i].get());
    }

    if (! mode)
        return false;

    // Once: a restart without its ACK is looked for in one search, not waited for.
    locator = std::make_unique<DeviceLocator> (backend, scheduler, ids, *mode, once ? 0 : rediscoveryTimeoutMs);

    for (auto* l : searchListeners)
        locator->addListener (l);

    locator->onFound = [this] (const DeviceEntry& found)
    {
        for (auto i : searchedFor)
        {
            // The awaited search is checked again for each answer, so one that comes when the job
            // no longer awaits it changes and reports nothing.
            if (jobs[i]->getDevice().id() == found.id() && jobs[i]->getAwaitedSearch().has_value())
            {
                jobs[i]->foundAgain (found);

                if (listener != nullptr)
                    listener->foundAgain (*jobs[i]);
            }
        }
    };

    // Told before the first step, so that searchingAgain comes ahead of any foundAgain. A single
    // search is not announced, though its finds are.
    if (! once && listener != nullptr)
        listener->searchingAgain (looked, *mode);

    locator->step();
    return true;
}

bool ServiceBatch::followSearch()
{
    const bool awaited = std::any_of (searchedFor.begin(), searchedFor.end(),
                                      [this] (size_t i) { return jobs[i]->getAwaitedSearch().has_value(); });

    // The locator is stepped last, and not at all once every job has its answer or the batch is
    // interrupted.
    if (awaited && ! interrupted && locator != nullptr && locator->step())
        return false;

    // This reaches the found jobs too, so ServiceJob has to tell them apart from those still
    // awaiting. The flag says whether the search was cut short.
    for (auto i : searchedFor)
        jobs[i]->notFoundAgain (interrupted);

    locator.reset();
    searchedFor.clear();
    return true;
}

void ServiceBatch::reportEnded()
{
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (! reported[i] && jobs[i]->isDone())
        {
            // Marked before the listener is called, so a job is not reported twice even if the
            // call leads back here.
            reported[i] = true;

            if (listener != nullptr)
                listener->jobEnded (*jobs[i]);
        }
    }
}
