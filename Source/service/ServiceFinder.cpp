#include "ServiceFinder.h"

#include "ServiceRun.h"

#include <algorithm>

ServiceFinder::ServiceFinder (InterfaceSession& searchOn)
    : session (searchOn),
      later (searchOn.getScheduler())
{
    session.addListener (this);
}

ServiceFinder::~ServiceFinder()
{
    session.removeListener (this);
}

void ServiceFinder::lookFor (ServiceRun& run, InterfaceMode mode, bool once, int limitMs)
{
    forget (run);
    const auto now = session.getScheduler().getMillisecondsNow();
    waits.push_back ({ &run, run.getDevice().id(), mode, once, now + juce::jmax (0, limitMs) });

    // A search under way began before this run's interface could come back: the next one counts for it.
    later ([this] { searchIfWaited(); });
}

void ServiceFinder::forget (const ServiceRun& run)
{
    waits.erase (std::remove_if (waits.begin(), waits.end(), [&] (const Wait& w) { return w.run == &run; }), waits.end());
}

bool ServiceFinder::isWaiting (const ServiceRun& run) const
{
    return std::any_of (waits.begin(), waits.end(), [&] (const Wait& w) { return w.run == &run; });
}

void ServiceFinder::searchIfWaited()
{
    if (searching || waits.empty())
        return;

    if (beforeSearch)
        beforeSearch();

    if (waits.empty())
        return;

    for (auto& w : waits)
        ++w.searchesSeen;

    searching = true;
    session.startSearch();

    // Refused (the session's update runs): counted as a search that found nothing, after its window.
    if (session.getAwaitedReply() != AwaitedReply::deviceReplies)
    {
        session.getScheduler().callAfter (InterfaceSession::discoveryWindowMs,
                                          [this, token = std::weak_ptr<bool> (alive)]
                                          {
                                              if (! token.expired())
                                                  searchFinished ({});
                                          });
    }
}

void ServiceFinder::searchFinished (const std::vector<DeviceEntry>& devices)
{
    if (! searching)
        return; // a search someone else started on this session

    searching = false;

    // The session's report is still being told to others: the runs hear of it once it has returned.
    later ([this, devices] { settle (devices); });
}

void ServiceFinder::settle (const std::vector<DeviceEntry>& devices)
{
    const auto now = session.getScheduler().getMillisecondsNow();

    for (auto& w : waits)
    {
        if (w.searchesSeen == 0)
            continue; // joined after the search began: the next one counts for it

        const auto entry = std::find_if (devices.begin(), devices.end(),
                                         [&] (const DeviceEntry& d) { return d.id() == w.id && d.mode == w.mode; });

        if (entry != devices.end())
            w.found = &*entry;
        else if (w.once || now >= w.deadlineMs)
            w.missed = true;
    }

    // One at a time: a run told may wait again, or end and take another run
    // with it (a run that goes forgets its wait first).
    for (;;)
    {
        const auto decided = std::find_if (waits.begin(), waits.end(), [] (const Wait& w) { return w.found != nullptr || w.missed; });

        if (decided == waits.end())
            break;

        const auto told = *decided;
        waits.erase (decided);

        if (told.found != nullptr)
            told.run->foundAgain (*told.found);
        else
            told.run->notFoundAgain (false);
    }

    searchIfWaited();
}
