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

    //==============================================================================
    /** For a scheduler woken by one timer of its platform (JUCE's, the
        page's): what to do with that timer now that the deadlines changed.
        It is set again only for an earlier deadline than it is set for (a
        later one is met when it fires early), and afresh each time it fired.
    */
    struct Wake
    {
        enum class Action
        {
            keep,
            set, // for this many milliseconds from now
            clear
        };

        Action action = Action::keep;
        int milliseconds = 0;
    };

    /** After timers were added or ran; minimumMs: the shortest the platform's timer takes. */
    Wake rearm (int minimumMs);

    /** The platform's timer has fired: it is set for nothing until rearm. */
    void wakeFired() noexcept { armedFor.reset(); }

private:
    using Key = std::pair<Clock::time_point, Scheduler::TimerId>;

    std::map<Key, std::function<void()>> byDeadline;
    std::map<Scheduler::TimerId, Clock::time_point> deadlines;
    Scheduler::TimerId lastId = 0;
    std::optional<Clock::time_point> armedFor; // the deadline the platform's timer is set for, if it is set
};
