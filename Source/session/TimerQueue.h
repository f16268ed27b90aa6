#pragma once

#include "Scheduler.h"

#include <chrono>
#include <map>
#include <optional>
#include <utility>

/** The timers of a scheduler, by deadline: what is due runs, in deadline
    order and, for equal deadlines, in the order they were started. Not
    thread-safe: the engine's thread only.
*/
class TimerQueue
{
public:
    using Clock = std::chrono::steady_clock;

    Scheduler::TimerId add (Clock::time_point deadline, std::function<void()> task);
    void cancel (Scheduler::TimerId timer);

    /** The earliest deadline, if any timer runs. */
    std::optional<Clock::time_point> nextDeadline() const;

    /** Runs every task due at `now` that was started before this call; a
        task may start or cancel timers. Returns how many ran.
    */
    int runDue (Clock::time_point now);

    bool isEmpty() const noexcept { return byDeadline.empty(); }

private:
    using Key = std::pair<Clock::time_point, Scheduler::TimerId>;

    std::map<Key, std::function<void()>> byDeadline;
    std::map<Scheduler::TimerId, Clock::time_point> deadlines;
    Scheduler::TimerId lastId = 0;
};
