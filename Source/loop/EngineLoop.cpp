/*
 * Runs posted tasks and due timers on the thread that calls runOnce. Other threads only add to the
 * locked queue and wake it; the timers have no lock, so callAfter and cancel belong to the loop's
 * thread.
 */
#include "EngineLoop.h"

#include <algorithm>

void EngineLoop::post (std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        posted.push_back (std::move (task));
    }

    wake.notify_one();
}

Scheduler::TimerId EngineLoop::callAfter (int milliseconds, std::function<void()> task)
{
    return timers.add (TimerQueue::Clock::now() + std::chrono::milliseconds (std::max (0, milliseconds)), std::move (task));
}

void EngineLoop::cancel (TimerId timer)
{
    timers.cancel (timer);
}

int EngineLoop::runOnce (int maxWaitMs)
{
    auto until = TimerQueue::Clock::now() + std::chrono::milliseconds (std::max (0, maxWaitMs));

    if (const auto next = timers.nextDeadline())
        until = std::min (until, *next);

    std::deque<std::function<void()>> ready;

    {
        std::unique_lock<std::mutex> held (lock);
        wake.wait_until (held, until, [this] { return ! posted.empty(); });
        // Swapped out so that the tasks run without the lock: one that posts would otherwise
        // deadlock.
        ready.swap (posted);
    }

    // In the order posted; a task posted by one of these runs in the next round.
    for (auto& task : ready)
        task();

    return static_cast<int> (ready.size()) + timers.runDue (TimerQueue::Clock::now());
}
