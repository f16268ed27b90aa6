#pragma once

/** Where a firmware update stands and which frame goes out next. It knows
    the image's length only, nothing of frames, ports or timers: each step
    returns what the session must do next, so the rule lives here once.

    The index is that of the frame sent last; once every frame has been
    acknowledged it equals the frame count.
*/
class UpdateRun
{
public:
    enum class State
    {
        stopped, // no update: none yet, or finished, refused, timed out or stopped
        waitingToStart, // started while a stopped run's frame was unanswered: frame 0 waits for that ACK
        sending, // frame getIndex() is out, its ACK awaited
        paused // Single Step: frame getIndex() was acknowledged; the next waits for Step
    };

    /** What the session does after a step. */
    enum class Next
    {
        nothing,
        sendFrame, // send frame getIndex() and await its ACK
        finished, // every frame was taken
        refused // the interface refused frame getIndex()
    };

    /** Starts over from frame 0 of an image of frameCount frames (at least 1).
        Nothing while a run is on. While an earlier run's frame is unanswered,
        frame 0 waits for that frame's ACK: one frame in flight at most.
    */
    Next start (int frameCount, bool earlierFrameUnanswered) noexcept;

    /** The ACK of the frame in flight; taken: its status was 0. While waiting
        to start it is the earlier run's ACK, whatever it says: frame 0 goes.
    */
    Next acknowledged (bool taken, bool singleStep) noexcept;

    /** Paused: Step (byStep true) or Single Step switched off sends the next frame. */
    Next resume (bool byStep) noexcept;

    /** Stop Update or a time-out: the run ends where it stands. */
    void stop() noexcept;

    /** Stopped: the index back to 0, as before any run. */
    void rewind() noexcept;

    State getState() const noexcept { return state; }
    bool isRunning() const noexcept { return state != State::stopped; }
    int getIndex() const noexcept { return index; }
    int getFrameCount() const noexcept { return frameCount; }

    /** A frame sent by Step is unanswered: Single Step may not be switched until it is. */
    bool isSteppedFrameInFlight() const noexcept { return state == State::sending && stepped; }

private:
    Next advance() noexcept;

    State state = State::stopped;
    int index = 0;
    int frameCount = 0;
    bool stepped = false;
};
