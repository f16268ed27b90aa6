#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/** Runs a step on the message thread once the call running now has returned
    (a listener must not start the next request from inside the session's
    report of the last one), and never once its owner has gone.
*/
class AfterThisCall
{
public:
    AfterThisCall() = default;
    ~AfterThisCall() { *alive = false; }

    void operator() (std::function<void()> step) const
    {
        juce::MessageManager::callAsync (
            [token = alive, step = std::move (step)]
            {
                if (*token)
                    step();
            });
    }

private:
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (AfterThisCall)
};
