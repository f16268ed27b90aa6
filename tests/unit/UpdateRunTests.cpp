// The update's run, step by step: what goes out next after each event.

#include "session/UpdateRun.h"

#include <gtest/gtest.h>

using Next = UpdateRun::Next;
using State = UpdateRun::State;

// The index names the frame in flight, so three frames take three ACKs, but only the first two of
// them ask for another frame: start sends 0, the ACKs send 1 and 2, and the last one moves the
// index to 3.
TEST (UpdateRun, eachPositiveAckSendsTheNextFrameUntilTheLastIsTaken)
{
    UpdateRun run;
    EXPECT_EQ (run.start (3, false), Next::sendFrame);
    EXPECT_EQ (run.getIndex(), 0);
    EXPECT_EQ (run.acknowledged (true, false), Next::sendFrame);
    EXPECT_EQ (run.getIndex(), 1);
    EXPECT_EQ (run.acknowledged (true, false), Next::sendFrame);
    EXPECT_EQ (run.acknowledged (true, false), Next::finished);
    EXPECT_EQ (run.getIndex(), 3) << "the index equals the count once all is taken";
    EXPECT_FALSE (run.isRunning());
    // Not finished a second time: a caller that acts on each answer would otherwise end the same
    // update twice.
    EXPECT_EQ (run.acknowledged (true, false), Next::nothing) << "a late ACK after the end";
}

TEST (UpdateRun, eventsInEachStateGiveTheStepOfTheTable)
{
    // From a state reached by a few steps, one event, and what must follow.
    struct Case
    {
        const char* what;
        // What these steps return is dropped; only the state they leave counts. Each row starts
        // from a new run, so rows may be reordered.
        std::function<void (UpdateRun&)> reach;
        std::function<Next (UpdateRun&)> event;
        Next next;
        State after;
        int index;
    };

    const auto sending = [] (UpdateRun& r) { r.start (5, false); };
    // The ACK of frame 0 leaves the index at 0 while paused; only resume moves it on, hence the 1
    // in the rows that leave the pause.
    const auto paused = [] (UpdateRun& r)
    {
        r.start (5, false);
        r.acknowledged (true, true);
    };
    // The second argument says that a frame of a stopped run is still unanswered. Its late answer,
    // even a refusal, belongs to that older frame, so it only releases frame 0 and is not counted
    // for the new run.
    const auto waiting = [] (UpdateRun& r) { r.start (5, true); };
    const auto stopped = [] (UpdateRun& r)
    {
        r.start (5, false);
        r.stop();
    };

    const Case cases[] = {
        { "sending: a refusal", sending, [] (UpdateRun& r) { return r.acknowledged (false, false); }, Next::refused, State::stopped, 0 },
        { "sending: taken with Single Step", sending, [] (UpdateRun& r) { return r.acknowledged (true, true); }, Next::nothing, State::paused, 0 },
        { "sending: Step does nothing", sending, [] (UpdateRun& r) { return r.resume (true); }, Next::nothing, State::sending, 0 },
        { "sending: Start again does nothing", sending, [] (UpdateRun& r) { return r.start (5, false); }, Next::nothing, State::sending, 0 },
        { "paused: Step", paused, [] (UpdateRun& r) { return r.resume (true); }, Next::sendFrame, State::sending, 1 },
        { "paused: Single Step off", paused, [] (UpdateRun& r) { return r.resume (false); }, Next::sendFrame, State::sending, 1 },
        { "paused: a stray ACK", paused, [] (UpdateRun& r) { return r.acknowledged (true, false); }, Next::nothing, State::paused, 0 },
        { "waiting to start: the stopped run's ACK, refused", waiting,
          [] (UpdateRun& r) { return r.acknowledged (false, false); }, Next::sendFrame, State::sending, 0 },
        { "waiting to start: Step", waiting, [] (UpdateRun& r) { return r.resume (true); }, Next::nothing, State::waitingToStart, 0 },
        { "stopped: the late ACK", stopped, [] (UpdateRun& r) { return r.acknowledged (true, false); }, Next::nothing, State::stopped, 0 },
        { "stopped: Start", stopped, [] (UpdateRun& r) { return r.start (5, false); }, Next::sendFrame, State::sending, 0 },
        { "stopped: Start with a frame unanswered", stopped, [] (UpdateRun& r) { return r.start (5, true); }, Next::nothing,
          State::waitingToStart, 0 },
        { "nothing to send", [] (UpdateRun&) {}, [] (UpdateRun& r) { return r.start (0, false); }, Next::nothing, State::stopped, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UpdateRun run;
        c.reach (run);
        // The event happens inside this check, so state and index must be read after it.
        EXPECT_EQ (c.event (run), c.next);
        EXPECT_EQ (run.getState(), c.after);
        EXPECT_EQ (run.getIndex(), c.index);
    }
}

TEST (UpdateRun, aFrameSentByStepKeepsSingleStepFixedUntilItIsAnswered)
{
    UpdateRun run;
    // Three frames are the least this needs: 0 by Start, 1 by Step, 2 by switching Single Step
    // off.
    run.start (3, false);
    EXPECT_FALSE (run.isSteppedFrameInFlight()) << "frame 0 goes by Start";
    run.acknowledged (true, true);
    run.resume (true);
    EXPECT_TRUE (run.isSteppedFrameInFlight());
    run.acknowledged (true, true);
    EXPECT_FALSE (run.isSteppedFrameInFlight());
    run.resume (false);
    EXPECT_FALSE (run.isSteppedFrameInFlight()) << "sent because Single Step went off, not by Step";
}

TEST (UpdateRun, rewindingWorksOnlyOnceStopped)
{
    UpdateRun run;
    run.start (2, false);
    run.acknowledged (true, false);
    // Ignored with frame 1 in flight: from index 0 its ACK would count for frame 0 and send frame
    // 1 again.
    run.rewind();
    EXPECT_EQ (run.getIndex(), 1) << "a running update keeps its place";
    run.stop();
    run.rewind();
    EXPECT_EQ (run.getIndex(), 0);
}
