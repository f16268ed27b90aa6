#pragma once

/** Where a firmware update stands and which frame goes out next. It knows
    the image's length only, nothing of frames, ports or timers: each step
    returns what the session must do next, so the rule lives here once.

    The index is that of the frame sent last; once every frame has been
    acknowledged it equals the frame count.

    The last frame's ACK, or a refusal, does not end the run at once: the run
    confirms first, listening out a window for any further ACK. A unit answers
    each frame once, so one more means that some ACK taken was not the unit's
    answer to the frame it was taken for (a duplicate from a merger or a loop,
    another program's, a stale one): the run then ends as unclear, at once and
    never as finished, and names no refused frame it cannot know.
*/
class UpdateRun
{
public:
    enum class State
    {
        stopped, // no update: none yet, or finished, refused, timed out or stopped
        waitingToStart, // started while a stopped run's frame was unanswered: frame 0 waits for that ACK
        sending, // frame getIndex() is out, its ACK awaited
        paused, // Single Step: frame getIndex() was acknowledged; the next waits for Step
        confirming // every frame was answered, or one refused: listening for any ACK more
    };

    /** What the session does after a step. */
    enum class Next
    {
        nothing,
        sendFrame, // send frame getIndex() and await its ACK
        confirm, // start the confirmation window; endConfirmation() when it is over
        finished, // every frame was taken, each ACK the unit's own as far as can be told
        refused, // the interface refused frame getRefusedFrame()
        unclear // more ACKs came than frames were sent: which were the unit's cannot be told
    };

    /** Starts over from frame 0 of an image of frameCount frames (at least 1).
        Nothing while a run is on. While an earlier run's frame is unanswered,
        frame 0 waits for that frame's ACK: one frame in flight at most.
    */
    Next start (int frameCount, bool earlierFrameUnanswered) noexcept;

    /** The ACK of the frame in flight; taken: its status was 0. While waiting
        to start it is the earlier run's ACK, whatever it says: frame 0 goes.
        While confirming it is one ACK too many: the run ends as unclear.
    */
    Next acknowledged (bool taken, bool singleStep) noexcept;

    /** An ACK more than the unit can have given: one that names another frame
        than the one in flight (by a field the unit was seen to echo), a second
        one for the frame in flight, or any while confirming. Which ACKs were
        the unit's answers can no longer be told: the run ends as unclear.
        taken: its status was 0.
    */
    Next extraAcknowledgement (bool taken) noexcept;

    /** Confirming: the window passed with no ACK more; the run ends as it stood. */
    Next endConfirmation() noexcept;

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

    /** The frame the unit refused, counted from 1, once a run ended as refused; 0 otherwise. */
    int getRefusedFrame() const noexcept { return refusedFrame; }

    /** Some ACK of this run refused a frame, whichever it was. */
    bool heardRefusal() const noexcept { return refusalHeard; }

    /** A frame sent by Step is unanswered: Single Step may not be switched until it is. */
    bool isSteppedFrameInFlight() const noexcept { return state == State::sending && stepped; }

private:
    Next advance() noexcept;

    State state = State::stopped;
    int index = 0;
    int frameCount = 0;
    bool stepped = false;
    bool refusalHeard = false;
    int refusedAt = 0; // the frame refused in this run, from 1, while confirming
    int refusedFrame = 0;
};
