// The update's run, step by step: what goes out next after each event.

#include "session/UpdateRun.h"

#include <gtest/gtest.h>

#include <functional>

using Next = UpdateRun::Next;
using State = UpdateRun::State;

// start() takes the number of frames and whether a frame of an earlier run is still unanswered.
// acknowledged() takes whether the answer was positive and whether Single Step is on. With three
// frames the index goes 0, 1, 2, 3, one up for each positive ACK.
TEST (UpdateRun, eachPositiveAckSendsTheNextFrameUntilTheLastIsTaken)
{
    UpdateRun run;
    EXPECT_EQ (run.start (3, false), Next::sendFrame);
    EXPECT_EQ (run.getIndex(), 0);
    EXPECT_EQ (run.acknowledged (true, false), Next::sendFrame);
    EXPECT_EQ (run.getIndex(), 1);
    EXPECT_EQ (run.acknowledged (true, false), Next::sendFrame);
    EXPECT_EQ (run.acknowledged (true, false), Next::confirm) << "the last ACK: a window for one more";
    EXPECT_EQ (run.getIndex(), 3) << "the index equals the count once all is taken";
    EXPECT_EQ (run.getState(), State::confirming);
    EXPECT_TRUE (run.isRunning());
    EXPECT_EQ (run.endConfirmation(), Next::finished);
    EXPECT_FALSE (run.isRunning());
    EXPECT_EQ (run.acknowledged (true, false), Next::nothing) << "a late ACK after the end";
    // The window can end only once, so a second call does not report another finish.
    EXPECT_EQ (run.endConfirmation(), Next::nothing);
}

TEST (UpdateRun, anAckMoreThanFramesSentNeverEndsAsFinished)
{
    // One frame's run: how it is answered, and what the ending is.
    struct Case
    {
        const char* what;
        // Called after a run of one frame has started. The checks inside some of these functions
        // cover the step returned in between, which the ending no longer shows.
        std::function<void (UpdateRun&)> events;
        Next ending;
        // Counted from 1, so refusing the frame at index 0 gives 1. 0 means that no frame can be
        // named.
        int refusedFrame;
        // Kept apart from the frame number: a refusal counts as heard even when it is unclear
        // which frame it was for.
        bool refusalHeard;
    };

    // Closes the window if the run is still in it. A run that became unclear or was stopped has
    // already ended, so Next::nothing is the ending expected for it.
    const auto endOf = [] (UpdateRun& r) { return r.getState() == State::confirming ? r.endConfirmation() : Next::nothing; };

    // With a single frame sent, a second answer shows that one of the two belonged to something
    // else. The run then ends as unclear whichever came first, and a refusal already tied to frame
    // 1 loses its number.
    const Case cases[] = {
        { "taken, nothing more", [] (UpdateRun& r) { r.acknowledged (true, false); }, Next::finished, 0, false },
        { "refused, nothing more", [] (UpdateRun& r) { r.acknowledged (false, false); }, Next::refused, 1, true },
        { "taken, then one more in the window", [] (UpdateRun& r)
          {
              r.acknowledged (true, false);
              EXPECT_EQ (r.acknowledged (true, false), Next::unclear);
          },
          Next::nothing, 0, false },
        { "taken, then a refusal in the window", [] (UpdateRun& r)
          {
              r.acknowledged (true, false);
              EXPECT_EQ (r.acknowledged (false, false), Next::unclear);
          },
          Next::nothing, 0, true },
        { "refused, then one more in the window: the refused frame cannot be named", [] (UpdateRun& r)
          {
              r.acknowledged (false, false);
              EXPECT_EQ (r.acknowledged (true, false), Next::unclear);
          },
          Next::nothing, 0, true },
        { "another frame's ACK heard while sending: unclear at once", [] (UpdateRun& r)
          { EXPECT_EQ (r.extraAcknowledgement (true), Next::unclear); },
          Next::nothing, 0, false },
        { "another frame's refusal heard while sending", [] (UpdateRun& r)
          { EXPECT_EQ (r.extraAcknowledgement (false), Next::unclear); },
          Next::nothing, 0, true },
        { "an ACK more once stopped changes nothing", [] (UpdateRun& r)
          {
              r.stop();
              EXPECT_EQ (r.extraAcknowledgement (false), Next::nothing);
          },
          Next::nothing, 0, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UpdateRun run;
        run.start (1, false);
        c.events (run);
        // Has to come before the checks below: a run in its window still counts as running, and
        // endOf is what closes it.
        EXPECT_EQ (endOf (run), c.ending);
        EXPECT_FALSE (run.isRunning());
        EXPECT_EQ (run.getRefusedFrame(), c.refusedFrame);
        EXPECT_EQ (run.heardRefusal(), c.refusalHeard);
    }

    // What one run heard is not carried into the next.
    UpdateRun run;
    run.start (1, false);
    // This ends the first run as unclear with a refusal heard. It must have ended, since start()
    // does nothing while a run is sending.
    run.extraAcknowledgement (false);
    run.start (1, false);
    run.acknowledged (true, false);
    EXPECT_EQ (run.endConfirmation(), Next::finished);
    EXPECT_FALSE (run.heardRefusal());
}

TEST (UpdateRun, eventsInEachStateGiveTheStepOfTheTable)
{
    // From a state reached by a few steps, one event, and what must follow.
    struct Case
    {
        const char* what;
        std::function<void (UpdateRun&)> reach;
        // Unlike reach, this returns the step that is checked. Where it makes two calls, the
        // result of the last one counts.
        std::function<Next (UpdateRun&)> event;
        Next next;
        State after;
        int index;
    };

    const auto sending = [] (UpdateRun& r) { r.start (5, false); };
    // Frame 0 has been taken, but the index stays at 0 during the pause. It moves to 1 when
    // resume() sends the next frame.
    const auto paused = [] (UpdateRun& r)
    {
        r.start (5, false);
        r.acknowledged (true, true);
    };
    // Nothing goes out yet, because the answer to the earlier run's frame is still to come and
    // could be mistaken for the answer to the new frame 0.
    const auto waiting = [] (UpdateRun& r) { r.start (5, true); };
    const auto stopped = [] (UpdateRun& r)
    {
        r.start (5, false);
        r.stop();
    };

    // A refusal opens the window as a positive ACK of the last frame does, but leaves the index on
    // the refused frame. While waiting to start, even a refusal sends frame 0, as it answers the
    // old run. Stop during the window means that its end reports nothing, not a finish.
    const Case cases[] = {
        { "sending: a refusal", sending, [] (UpdateRun& r) { return r.acknowledged (false, false); }, Next::confirm, State::confirming, 0 },
        { "confirming: Stop", [] (UpdateRun& r) { r.start (1, false); r.acknowledged (true, false); },
          [] (UpdateRun& r) { r.stop(); return r.endConfirmation(); }, Next::nothing, State::stopped, 1 },
        { "confirming: Step does nothing", [] (UpdateRun& r) { r.start (1, false); r.acknowledged (true, true); r.resume (true); },
          [] (UpdateRun& r) { return r.resume (true); }, Next::nothing, State::confirming, 1 },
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
        // The event has to run first, since the state and index below are what it leaves behind.
        EXPECT_EQ (c.event (run), c.next);
        EXPECT_EQ (run.getState(), c.after);
        EXPECT_EQ (run.getIndex(), c.index);
    }
}

// The argument of resume() says whether Single Step is still on: true is a press of Step, false is
// the option being switched off. Both send the next frame, but only the first marks it as stepped.
TEST (UpdateRun, aFrameSentByStepKeepsSingleStepFixedUntilItIsAnswered)
{
    UpdateRun run;
    run.start (3, false);
    EXPECT_FALSE (run.isSteppedFrameInFlight()) << "frame 0 goes by Start";
    run.acknowledged (true, true);
    run.resume (true);
    EXPECT_TRUE (run.isSteppedFrameInFlight());
    // The answer to frame 1 clears the mark although Single Step stays on, and the run pauses
    // again.
    run.acknowledged (true, true);
    EXPECT_FALSE (run.isSteppedFrameInFlight());
    run.resume (false);
    EXPECT_FALSE (run.isSteppedFrameInFlight()) << "sent because Single Step went off, not by Step";
}

// One of two frames is taken, so the index is 1. stop() leaves it there, and the rewind that
// follows is what brings it back to 0.
TEST (UpdateRun, rewindingWorksOnlyOnceStopped)
{
    UpdateRun run;
    run.start (2, false);
    run.acknowledged (true, false);
    run.rewind();
    EXPECT_EQ (run.getIndex(), 1) << "a running update keeps its place";
    run.stop();
    run.rewind();
    EXPECT_EQ (run.getIndex(), 0);
}
