#pragma once

#include "Scheduler.h"

#include <memory>
#include <utility>

/** Hands steps to the engine's thread for an owner that may go first: a step
    runs after what is queued there, and never once its owner has gone. Used
    for the hand-over from a MIDI input thread, and for a step that must come
    after the call running now has returned (a listener must not start the
    next request from inside the session's report of the last one).

    Posting is safe from any thread while the owner lives; the owner goes on
    the engine's thread, with no thread posting any more.
*/
class PostedTasks
{
public:
    explicit PostedTasks (Scheduler& s)
        : scheduler (s)
    {
    }

    ~PostedTasks() { *alive = false; }

    /** One closure posted, the step inside it: this runs once per received message. */
    template <typename Step>
    void operator() (Step&& step) const
    {
        scheduler.post (
            [token = alive, step = std::forward<Step> (step)]() mutable
            {
                if (*token)
                    step();
            });
    }

    Scheduler& getScheduler() const noexcept { return scheduler; }

private:
    Scheduler& scheduler;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true); // written and read on the engine's thread only

    PostedTasks (const PostedTasks&) = delete;
    PostedTasks& operator= (const PostedTasks&) = delete;
};
