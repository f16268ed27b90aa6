// The engine on JUCE's message thread, as the window runs it: the one JUCE
// timer behind all the engine's deadlines must wake for the earliest, and
// what was posted to a scheduler that has gone must not run.

#include "backends/JuceScheduler.h"
#include "support/EmulatedBench.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST (JuceScheduler, aLaterDeadlineSetFirstDoesNotHoldBackAnEarlierOneAndCancelledOnesNeverRun)
{
    JuceScheduler scheduler;
    std::string ran;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    double earlyAt = 0.0;

    scheduler.callAfter (400, [&] { ran += "late"; });
    const auto cancelled = scheduler.callAfter (20, [&] { ran += "x"; });
    scheduler.callAfter (30, [&] { ran += "early,"; earlyAt = juce::Time::getMillisecondCounterHiRes(); });
    scheduler.cancel (cancelled);

    ASSERT_TRUE (pumpUntil ([&] { return ran == "early,late"; }, 5000)) << ran;
    EXPECT_GE (earlyAt - start, 30.0 - 1.0); // the millisecond counter's rounding
    EXPECT_LT (earlyAt - start, 350.0) << "the 30 ms timer waited for the 400 ms one";
}

TEST (JuceScheduler, tasksPostedFromAnotherThreadRunOnTheMessageThreadInOrder)
{
    JuceScheduler scheduler;
    std::vector<int> ran;
    bool allOnMessageThread = true;

    std::thread poster ([&]
                        {
                            for (int i = 0; i < 100; ++i)
                                scheduler.post ([&, i]
                                                {
                                                    allOnMessageThread &= juce::MessageManager::getInstance()->isThisTheMessageThread();
                                                    ran.push_back (i);
                                                });
                        });
    poster.join();

    ASSERT_TRUE (pumpUntil ([&] { return ran.size() == 100; }, 5000)) << ran.size();
    EXPECT_TRUE (allOnMessageThread);
    EXPECT_TRUE (std::is_sorted (ran.begin(), ran.end()));
}

TEST (JuceScheduler, whatWasPostedOrTimedBeforeItWentNeverRuns)
{
    bool ran = false;

    {
        JuceScheduler scheduler;
        scheduler.post ([&] { ran = true; });
        scheduler.callAfter (0, [&] { ran = true; });
    }

    pumpMessages (50);
    EXPECT_FALSE (ran);
}
