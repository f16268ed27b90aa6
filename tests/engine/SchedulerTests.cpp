// The engine's own loop and its timers: what runs, in which order, and that a
// task posted from another thread wakes the loop at once.

#include "loop/EngineLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
using Clock = TimerQueue::Clock;
using std::chrono::milliseconds;
} // namespace

// The queue is handed its time as an argument, so the test steps through t0 + 5, 20 and 30 ms
// without sleeping.
TEST (TimerQueue, runsWhatIsDueInDeadlineOrderThenStartOrderAndNothingCancelled)
{
    TimerQueue q;
    const auto t0 = Clock::now();
    std::string ran;

    // Started out of deadline order on purpose: "c" is first in but due last of the three. "a" and
    // "b" share 10 ms, so their start order decides, with the cancelled "x" between them.
    q.add (t0 + milliseconds (20), [&] { ran += "c"; });
    q.add (t0 + milliseconds (10), [&] { ran += "a"; });
    const auto cancelled = q.add (t0 + milliseconds (10), [&] { ran += "x"; });
    q.add (t0 + milliseconds (10), [&] { ran += "b"; });
    q.add (t0 + milliseconds (30), [&] { ran += "d"; });
    q.cancel (cancelled);
    q.cancel (cancelled); // twice: nothing
    q.cancel (12345);     // never started: nothing

    EXPECT_EQ (q.runDue (t0 + milliseconds (5)), 0);
    // A deadline equal to the given time is due, so "c" at 20 ms runs with "a" and "b"; the count
    // leaves out the cancelled task.
    EXPECT_EQ (q.runDue (t0 + milliseconds (20)), 3);
    EXPECT_EQ (ran, "abc");
    ASSERT_TRUE (q.nextDeadline().has_value());
    EXPECT_EQ (*q.nextDeadline(), t0 + milliseconds (30));
    EXPECT_EQ (q.runDue (t0 + milliseconds (30)), 1);
    EXPECT_EQ (ran, "abcd");
    EXPECT_TRUE (q.isEmpty());
    EXPECT_FALSE (q.nextDeadline().has_value());
}

TEST (TimerQueue, aTaskMayCancelTheNextOrStartOneDueAtOnceWithoutRunningForEver)
{
    TimerQueue q;
    const auto t0 = Clock::now();
    std::string ran;
    // Captured by reference: the first task is added before this id is known, and reads it only
    // when it runs.
    Scheduler::TimerId second = 0;
    int restarts = 0;
    std::function<void()> again = [&]
    {
        ran += "r";
        // The limit lets a queue that keeps running new tasks within one call end with a wrong
        // count instead of hanging the test.
        if (++restarts < 100)
            q.add (t0, again); // due at once, every time
    };

    q.add (t0, [&] { ran += "a"; q.cancel (second); });
    second = q.add (t0, [&] { ran += "x"; });
    q.add (t0, again);

    // Only what was started before the call runs in it: one "r" a call.
    EXPECT_EQ (q.runDue (t0), 2);
    EXPECT_EQ (ran, "ar");
    EXPECT_EQ (q.runDue (t0), 1);
    EXPECT_EQ (ran, "arr");
}

// Follows one platform timer through rearm, which answers whether to set it, keep it or clear it.
// The queue must remember what it last set, since the same call gives different answers as that
// changes.
TEST (TimerQueue, aPlatformTimerIsSetOnlyForAnEarlierDeadlineAndAfreshEachTimeItFired)
{
    using Action = TimerQueue::Wake::Action;
    TimerQueue q;
    const auto now = Clock::now();

    const auto late = q.add (now + milliseconds (400), [] {});
    const auto first = q.rearm (1);
    EXPECT_EQ (first.action, Action::set);
    // The interval is counted from the moment of the call, so it can be a little under 400; the
    // margin allows for a slow machine.
    EXPECT_GT (first.milliseconds, 300);

    const auto later = q.add (now + milliseconds (900), [] {});
    EXPECT_EQ (q.rearm (1).action, Action::keep) << "a later deadline is met when the timer fires early";

    const auto early = q.add (now + milliseconds (50), [] {});
    const auto sooner = q.rearm (1);
    EXPECT_EQ (sooner.action, Action::set);
    EXPECT_LE (sooner.milliseconds, 50);

    // The early one is cancelled: the timer set for it fires for nothing, and is then set for the next.
    q.cancel (early);
    // The timer is still set for the 50 ms deadline, which comes before the remaining one at 400
    // ms, so nothing has to change yet.
    EXPECT_EQ (q.rearm (1).action, Action::keep);
    // Makes the queue forget the interval it had set; otherwise the next rearm would answer keep
    // once more.
    q.wakeFired();
    EXPECT_EQ (q.rearm (1).action, Action::set) << "a fired timer that is not set again would repeat at its old interval";

    q.cancel (late);
    q.cancel (later);
    EXPECT_EQ (q.rearm (1).action, Action::clear);
    EXPECT_EQ (q.rearm (1).action, Action::keep) << "cleared once";

    q.add (now - milliseconds (5), [] {});
    const auto overdue = q.rearm (7);
    EXPECT_EQ (overdue.action, Action::set);
    EXPECT_EQ (overdue.milliseconds, 7) << "never shorter than the platform's shortest";
}

// Both timers are started before any task is posted, yet the first round gives "12t": posted tasks
// go ahead of timers that are already due. "3" is posted during that round and waits for the
// second.
TEST (EngineLoop, runsPostedTasksInOrderThenTimersAndACancelledTimerNever)
{
    EngineLoop loop;
    std::string ran;

    const auto cancelled = loop.callAfter (0, [&] { ran += "x"; });
    loop.callAfter (0, [&] { ran += "t"; });
    loop.post ([&] { ran += "1"; loop.post ([&] { ran += "3"; }); });
    loop.post ([&] { ran += "2"; });
    loop.cancel (cancelled);

    EXPECT_EQ (loop.runOnce (0), 3);
    EXPECT_EQ (ran, "12t") << "a task posted by a task runs in the next round";
    EXPECT_EQ (loop.runOnce (0), 1);
    EXPECT_EQ (ran, "12t3");
    EXPECT_EQ (loop.runOnce (0), 0);
}

TEST (EngineLoop, aTimerRunsNoSoonerThanAskedAndTheLoopSleepsUntilIt)
{
    EngineLoop loop;
    const auto start = Clock::now();
    Clock::time_point ranAt {};

    loop.callAfter (30, [&] { ranAt = Clock::now(); });
    // The epoch value marks a timer that has not run yet. The check interval of 1000 ms is far
    // above the timer's 30, so waking in time must come from the timer's deadline.
    loop.runWhile ([&] { return ranAt == Clock::time_point {}; }, 1000);

    EXPECT_GE (ranAt - start, milliseconds (30));
    EXPECT_LT (ranAt - start, milliseconds (1000)) << "the loop waited out its check interval instead of the timer";
}

TEST (EngineLoop, aTaskPostedFromAnotherThreadWakesTheLoopBeforeItsCheckInterval)
{
    EngineLoop loop;
    std::atomic<bool> ran { false };
    const auto start = Clock::now();

    std::thread poster ([&]
                        {
                            std::this_thread::sleep_for (milliseconds (20));
                            loop.post ([&] { ran = true; });
                        });

    // One round that may wait ten seconds: only the post can end it early.
    loop.runOnce (10000);
    // Joined before the checks, because a std::thread destroyed while still joinable ends the
    // program.
    poster.join();

    EXPECT_TRUE (ran.load());
    // Halfway to the ten-second wait: generous for a post after 20 ms, yet out of reach for a loop
    // that slept through it.
    EXPECT_LT (Clock::now() - start, milliseconds (5000));
}

TEST (EngineLoop, runWhileAsksItsConditionAtLeastEveryCheckIntervalWithNothingToRun)
{
    EngineLoop loop;
    const auto start = Clock::now();
    int asked = 0;

    loop.runWhile ([&] { return ++asked < 5; }, 10);

    // The condition holds four times and fails on the fifth, so four waits of 10 ms lie between,
    // at least 40 ms in all.
    EXPECT_EQ (asked, 5);
    EXPECT_GE (Clock::now() - start, milliseconds (40));
}

TEST (SchedulerTimer, startedAgainItIsRearmedAndStoppedItNeverFires)
{
    EngineLoop loop;
    int fired = 0;
    SchedulerTimer timer (loop, [&] { ++fired; });

    timer.start (0);
    timer.start (0); // re-armed: one expiry, not two
    EXPECT_TRUE (timer.isRunning());
    EXPECT_EQ (timer.getIntervalMs(), 0);
    loop.runOnce (0);
    EXPECT_EQ (fired, 1);
    EXPECT_FALSE (timer.isRunning()) << "a fired timer is not running";

    timer.start (0);
    timer.stop();
    loop.runOnce (0);
    EXPECT_EQ (fired, 1);

    {
        // Destroyed with its timer pending. The counter outlives it, so an expiry that still came
        // would show as a second count.
        SchedulerTimer gone (loop, [&] { ++fired; });
        gone.start (0);
    }
    loop.runOnce (0);
    EXPECT_EQ (fired, 1) << "a timer destroyed while running fired";
}
