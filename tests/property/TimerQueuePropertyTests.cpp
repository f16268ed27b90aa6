// Random sequences of timers started, cancelled and run, some of whose tasks
// cancel another timer or start one due at once as they run, against a plain
// list of what should be pending. After every step the queue has run exactly
// the model's tasks, in deadline order (start order for equal deadlines), and
// its next deadline is the model's.

#include "loop/TimerQueue.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using Clock = TimerQueue::Clock;
using Id = Scheduler::TimerId;

struct Op
{
    int kind; // 0: start a timer, 1: cancel one, 2: time passes and what is due runs
    int a, b;
};

class Harness
{
public:
    void start (int deadline, Id cancels, bool startsOne)
    {
        auto self = std::make_shared<Id> (0);
        *self = queue.add (t0 + std::chrono::milliseconds (deadline),
                           [this, self, cancels, startsOne]
                           {
                               ran.push_back (*self);

                               if (cancels != 0)
                                   queue.cancel (cancels);

                               if (startsOne)
                                   start (now, 0, false); // due at once: not in this run
                           });
        started.push_back (*self);
        pending.push_back ({ deadline, *self, cancels });
    }

    void cancel (Id id)
    {
        queue.cancel (id);
        forget (pending, id);
    }

    void run (int passedMs)
    {
        now += passedMs;

        // The model: every pending timer due now, earliest first, each taking
        // out the one it cancels before that one's turn.
        auto model = pending;
        std::vector<Id> expected;

        for (;;)
        {
            auto next = model.end();
            for (auto it = model.begin(); it != model.end(); ++it)
                if (it->deadline <= now && (next == model.end() || std::make_pair (it->deadline, it->id) < std::make_pair (next->deadline, next->id)))
                    next = it;

            if (next == model.end())
                break;

            const auto taken = *next;
            model.erase (next);
            expected.push_back (taken.id);
            if (taken.cancels != 0)
                forget (model, taken.cancels);
        }

        const auto before = pending.size();
        ran.clear();
        RC_ASSERT (queue.runDue (t0 + std::chrono::milliseconds (now)) == (int) expected.size());
        RC_ASSERT (ran == expected);

        // What the tasks started was added to pending as they ran.
        std::vector<Pending> startedByTasks (pending.begin() + (long) before, pending.end());
        pending = model;
        pending.insert (pending.end(), startedByTasks.begin(), startedByTasks.end());
    }

    void checkNextDeadline() const
    {
        RC_ASSERT (queue.isEmpty() == pending.empty());

        if (pending.empty())
            return;

        const auto earliest = std::min_element (pending.begin(), pending.end(),
                                                [] (const Pending& x, const Pending& y) { return x.deadline < y.deadline; });
        RC_ASSERT (queue.nextDeadline() == std::optional<Clock::time_point> (t0 + std::chrono::milliseconds (earliest->deadline)));
    }

    std::vector<Id> started;
    int now = 0;

private:
    struct Pending
    {
        int deadline;
        Id id, cancels;
    };

    static void forget (std::vector<Pending>& from, Id id)
    {
        from.erase (std::remove_if (from.begin(), from.end(), [id] (const Pending& p) { return p.id == id; }), from.end());
    }

    TimerQueue queue;
    const Clock::time_point t0 = Clock::now();
    std::vector<Pending> pending;
    std::vector<Id> ran;
};
} // namespace

RC_GTEST_PROP (TimerQueueProperties, runsExactlyWhatIsDueAndNotCancelledInDeadlineOrder, ())
{
    const auto ops = *rc::gen::container<std::vector<Op>> (rc::gen::build<Op> (rc::gen::set (&Op::kind, rc::gen::inRange (0, 3)),
                                                                                rc::gen::set (&Op::a, rc::gen::inRange (0, 40)),
                                                                                rc::gen::set (&Op::b, rc::gen::inRange (-1, 30))));
    Harness h;

    for (const auto& op : ops)
    {
        // An id of a timer started before, or 0 (none, or one never started: 999999).
        const auto someId = [&] (int pick) -> Id
        {
            if (pick < 0)
                return 0;
            return h.started.empty() || pick == 29 ? 999999 : h.started[(size_t) pick % h.started.size()];
        };

        if (op.kind == 0)
            h.start (h.now + op.a, someId (op.b), op.a % 3 == 0);
        else if (op.kind == 1)
            h.cancel (someId (op.b));
        else
            h.run (op.a / 4);

        h.checkNextDeadline();
    }
}
