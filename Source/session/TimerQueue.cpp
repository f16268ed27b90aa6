#include "TimerQueue.h"

Scheduler::TimerId TimerQueue::add (Clock::time_point deadline, std::function<void()> task)
{
    const auto id = ++lastId;
    byDeadline.emplace (Key { deadline, id }, std::move (task));
    deadlines.emplace (id, deadline);
    return id;
}

void TimerQueue::cancel (Scheduler::TimerId timer)
{
    const auto found = deadlines.find (timer);

    if (found == deadlines.end())
        return;

    byDeadline.erase (Key { found->second, timer });
    deadlines.erase (found);
}

std::optional<TimerQueue::Clock::time_point> TimerQueue::nextDeadline() const
{
    if (byDeadline.empty())
        return std::nullopt;

    return byDeadline.begin()->first.first;
}

int TimerQueue::runDue (Clock::time_point now)
{
    // A task that starts a timer due at once must not keep this call running:
    // only those started before it run now.
    const auto startedBefore = lastId;
    int ran = 0;

    for (auto next = byDeadline.begin(); next != byDeadline.end() && next->first.first <= now;)
    {
        if (next->first.second > startedBefore)
        {
            ++next;
            continue;
        }

        // Taken out before it runs: it may cancel or start timers, itself included.
        auto task = std::move (next->second);
        deadlines.erase (next->first.second);
        byDeadline.erase (next);
        task();
        ++ran;
        next = byDeadline.begin();
    }

    return ran;
}
