#pragma once

#include "../session/InterfaceSession.h"

#include <algorithm>
#include <functional>
#include <memory>

/** Where a service run talks to its interface for each step that sends to it
    (its restart first, Get Settings and the update, the restart after). The
    engine's thread only.
*/
class SessionSource
{
public:
    virtual ~SessionSource() = default;

    /** Why open() gave no session: the ports are there but would not open
        (another program holds them), or they are not on the computer now.
    */
    enum class NotOpened
    {
        busy,
        gone
    };

    /** The session whose selected interface is this one, its ports open; null
        when they would not open (or the interface is not listed there).
    */
    virtual InterfaceSession* open (const DeviceEntry& device) = 0;

    /** After open() gave none: why. */
    virtual NotOpened whyNotOpened() const { return NotOpened::busy; }

    /** Its ports may be taken now: false while something else holds them. */
    virtual bool mayOpen (const DeviceEntry&) const { return true; }

    /** The run is done with the ports until its next step: a search may take them. */
    virtual void close() = 0;

    /** Where the run claims its interface: where its sessions claim it too. */
    virtual InterfaceClaims& getClaims() const = 0;
};

/** A session of the run's own for each step, on the ports the interface was
    found on last (the batch's: each interface has its own, and the searches
    theirs). mayOpen is the batch's say.
*/
class OwnSession final : public SessionSource
{
public:
    OwnSession (MidiBackend& b, Scheduler& s, std::function<bool (const DeviceEntry&)> portsFree = {})
        : backend (b),
          scheduler (s),
          free (std::move (portsFree))
    {
    }

    InterfaceSession* open (const DeviceEntry& device) override
    {
        close();
        session = std::make_unique<InterfaceSession> (backend, scheduler);

        if (! session->adoptDevice (device))
        {
            session.reset();
            gone = ! isListed (backend.getAvailableInputs(), device.inputIdentifier)
                   || ! isListed (backend.getAvailableOutputs(), device.outputIdentifier);
        }

        return session.get();
    }

    NotOpened whyNotOpened() const override { return gone ? NotOpened::gone : NotOpened::busy; }

    bool mayOpen (const DeviceEntry& device) const override { return ! free || free (device); }

    void close() override { session.reset(); }

    InterfaceClaims& getClaims() const override { return InterfaceClaims::of (backend); }

    /** Open now, the ports it holds. */
    const InterfaceSession* get() const noexcept { return session.get(); }

private:
    MidiBackend& backend;
    Scheduler& scheduler;
    std::function<bool (const DeviceEntry&)> free;
    std::unique_ptr<InterfaceSession> session;
    bool gone = false; // the last open() found its ports off the computer

    static bool isListed (const juce::Array<MidiPortInfo>& ports, const juce::String& identifier)
    {
        return std::any_of (ports.begin(), ports.end(), [&] (const MidiPortInfo& p) { return p.identifier == identifier; });
    }
};

/** The window's or the page's own session, its list showing every search:
    the interface is selected in its row there.
*/
class SharedSession final : public SessionSource
{
public:
    explicit SharedSession (InterfaceSession& s) : session (s) {}

    InterfaceSession* open (const DeviceEntry& device) override
    {
        const auto& devices = session.getDevices();

        for (size_t row = 0; row < devices.size(); ++row)
            if (devices[row].id() == device.id() && devices[row].mode == device.mode)
                return session.deviceSelectionChanged ((int) row) ? &session : nullptr;

        return nullptr;
    }

    void close() override {}

    InterfaceClaims& getClaims() const override { return session.getInterfaceClaims(); }

private:
    InterfaceSession& session;
};
