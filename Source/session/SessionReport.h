#pragma once

#include "SessionListener.h"

#include <algorithm>
#include <vector>

/** Who hears what a session does: its listeners, in the order they were
    added, and what it last told them of the state a view shows (the update
    controls, the status, the file's name), so that a state that did not
    change is told nobody. The engine's thread only.
*/
class SessionReport
{
public:
    /** Adds a listener once; it stays until removed, and must be removed before it goes. */
    void add (SessionListener* listener)
    {
        if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    /** Not from inside a report: the next listener would miss that one. */
    void remove (SessionListener* listener)
    {
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

    /** Calls every listener, in the order they were added. */
    template <typename Call>
    void operator() (Call&& call)
    {
        // By index, so that a listener may add another from inside its call.
        for (size_t i = 0; i < listeners.size(); ++i)
            call (*listeners[i]);
    }

    /** Told only when they differ from what was told last (called at every frame). */
    void controls (const UpdateControls& now)
    {
        if (now == reportedControls)
            return;

        reportedControls = now;
        (*this) ([&] (SessionListener& l) { l.updateControlsChanged (now); });
    }

    void status (UpdateStatus newStatus)
    {
        if (newStatus == reportedStatus)
            return;

        reportedStatus = newStatus;
        (*this) ([newStatus] (SessionListener& l) { l.statusChanged (newStatus); });
    }

    void fileName (const juce::String& name)
    {
        if (name == shownFileName)
            return;

        shownFileName = name;
        (*this) ([&name] (SessionListener& l) { l.firmwareFileChanged (name); });
    }

    void failure (const FailureReport& failure)
    {
        (*this) ([&] (SessionListener& l) { l.failed (failure); });
    }

    const UpdateControls& getControls() const noexcept { return reportedControls; }
    UpdateStatus getStatus() const noexcept { return reportedStatus; }

private:
    std::vector<SessionListener*> listeners;
    UpdateControls reportedControls;
    UpdateStatus reportedStatus = UpdateStatus::none;
    juce::String shownFileName;
};
