#include "TimerQueue.h"

#include <algorithm>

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

TimerQueue::Wake TimerQueue::rearm (int minimumMs)
{
    const auto next = nextDeadline();

    if (! next)
    {
        const bool wasSet = armedFor.has_value();
        armedFor.reset();
        return { wasSet ? Wake::Action::clear : Wake::Action::keep, 0 };
    }

    if (armedFor && *armedFor <= *next)
        return {};

    const auto now = Clock::now();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds> (*next - now).count();
    const int ms = static_cast<int> (std::clamp<decltype (wait)> (wait, minimumMs, 1 << 30));
    armedFor = *next; // the deadline it stands for (it fires at or just after it)
    return { Wake::Action::set, ms };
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
