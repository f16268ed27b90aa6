#pragma once

#include "InterfaceSession.h"

#include <functional>

/** Finds interfaces again by their DeviceId after a restart: a USB interface
    leaves the bus and comes back, maybe under other port names. Searches back
    to back (each listens 500 ms) until every interface asked for has answered
    in the mode asked, or the time is up; with no time at all, one search.
    The engine's thread only: its session's timer ends each search, and its
    owner calls step() to start the next (the batch from its loop, the
    window's service once the last search has been reported).
*/
class DeviceLocator final : private SessionListener
{
public:
    /** Searches on a session of its own (the batch's: its jobs' ports are closed meanwhile). */
    DeviceLocator (MidiBackend& backend, Scheduler& scheduler, std::vector<DeviceId> wanted, InterfaceMode mode, int timeoutMs);

    /** Searches on this session (the window's: its list shows each search). */
    DeviceLocator (InterfaceSession& searchOn, std::vector<DeviceId> wanted, InterfaceMode mode, int timeoutMs);

    ~DeviceLocator() override;

    /** Called once for each interface found, with its entry (its ports now), as the search that found it ends. */
    std::function<void (const DeviceEntry&)> onFound;

    /** Also told what each search reports (a port that did not open or send, for one). */
    void addListener (SessionListener* listener) { session.addListener (listener); }

    /** Starts a search when none runs, while some are missing and time is left;
        false once there is nothing more to do.
    */
    bool step();

    /** Those not found yet. */
    const std::vector<DeviceId>& getMissing() const noexcept { return missing; }

private:
    // The engine's thread, as each search ends.
    void searchFinished (const std::vector<DeviceEntry>& devices) override;

    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls&) override {}
    void progressChanged (int, int) override {}
    void statusChanged (UpdateStatus) override {}
    void firmwareFileChanged (const juce::String&) override {}
    void failed (const FailureReport&) override {}
    void messageTransferred (const juce::MidiMessage&, bool) override {}

    std::unique_ptr<InterfaceSession> ownSession;
    InterfaceSession& session;
    std::vector<DeviceId> missing;
    const InterfaceMode mode;
    const double deadlineMs;
    const bool once;
    int searches = 0;
    bool searching = false;
};
