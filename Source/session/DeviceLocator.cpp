/*
 * Repeats discovery searches on a session and strikes each wanted interface off a list once it
 * answers in the right mode. The owner calls step() to start a search; the session's
 * searchFinished report ends it and lets step() start another.
 */
#include "DeviceLocator.h"

#include <algorithm>

DeviceLocator::DeviceLocator (MidiBackend& backend, Scheduler& scheduler, std::vector<DeviceId> wanted, InterfaceMode m, int timeoutMs)
    : ownSession (std::make_unique<InterfaceSession> (backend, scheduler)),
      session (*ownSession),
      missing (std::move (wanted)),
      mode (m),
      deadlineMs (juce::Time::getMillisecondCounterHiRes() + timeoutMs),
      once (timeoutMs <= 0)
{
    session.addListener (this);
}

DeviceLocator::DeviceLocator (InterfaceSession& searchOn, std::vector<DeviceId> wanted, InterfaceMode m, int timeoutMs)
    : session (searchOn),
      missing (std::move (wanted)),
      mode (m),
      deadlineMs (juce::Time::getMillisecondCounterHiRes() + timeoutMs),
      once (timeoutMs <= 0)
{
    session.addListener (this);
}

DeviceLocator::~DeviceLocator()
{
    session.removeListener (this);
}

bool DeviceLocator::step()
{
    if (searching)
        return true;

    // With a timeoutMs of 0 or less, one search runs; otherwise the deadline only bars new
    // searches, and a running one still finishes.
    if (missing.empty() || (once ? searches > 0 : juce::Time::getMillisecondCounterHiRes() >= deadlineMs))
        return false;

    searching = true;
    ++searches;
    session.startSearch();
    return true;
}

void DeviceLocator::searchFinished (const std::vector<DeviceEntry>& devices)
{
    searching = false;

    for (const auto& d : devices)
    {
        const auto it = std::find (missing.begin(), missing.end(), d.id());

        // An interface seen in the other mode stays missing, so a later search can still find it.
        if (it == missing.end() || d.mode != mode)
            continue;

        missing.erase (it);

        if (onFound)
            onFound (d);
    }
}
