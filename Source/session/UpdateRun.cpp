/*
 * Turns each event of an update into a state change and returns what the caller has to do next; it
 * sends nothing itself. A taken ACK leads to advance, at once or, in Single Step, through resume;
 * the last one, or a refusal, leads to confirming. With 2 frames, both taken: start sends index 0,
 * the first ACK gives index 1 and sendFrame, the second index 2 and confirm, and endConfirmation
 * then gives finished.
 */
#include "UpdateRun.h"

UpdateRun::Next UpdateRun::start (int count, bool earlierFrameUnanswered) noexcept
{
    if (isRunning() || count <= 0)
        return Next::nothing;

    frameCount = count;
    index = 0;
    stepped = false;
    refusalHeard = false;
    refusedAt = 0;
    refusedFrame = 0;

    if (earlierFrameUnanswered)
    {
        state = State::waitingToStart;
        return Next::nothing;
    }

    state = State::sending;
    return Next::sendFrame;
}

UpdateRun::Next UpdateRun::acknowledged (bool taken, bool singleStep) noexcept
{
    switch (state)
    {
        case State::waitingToStart: state = State::sending; return Next::sendFrame;

        case State::sending:
            stepped = false;
            refusalHeard = refusalHeard || ! taken;

            if (! taken)
            {
                // Counted from 1, so that 0 can mean no refusal: a refusal of the first frame
                // (index 0) gives 1.
                refusedAt = index + 1;
                state = State::confirming;
                return Next::confirm;
            }

            if (singleStep)
            {
                state = State::paused;
                return Next::nothing;
            }

            return advance();

        case State::confirming: return extraAcknowledgement (taken);

        case State::stopped:
        case State::paused: break;
    }

    return Next::nothing;
}

UpdateRun::Next UpdateRun::extraAcknowledgement (bool taken) noexcept
{
    if (! isRunning())
        return Next::nothing;

    refusalHeard = refusalHeard || ! taken;
    // refusedFrame stays 0, as start left it, even if refusedAt is set.
    state = State::stopped;
    stepped = false;
    return Next::unclear;
}

UpdateRun::Next UpdateRun::endConfirmation() noexcept
{
    if (state != State::confirming)
        return Next::nothing;

    state = State::stopped;

    if (refusedAt > 0)
    {
        refusedFrame = refusedAt;
        return Next::refused;
    }

    return Next::finished;
}

UpdateRun::Next UpdateRun::resume (bool byStep) noexcept
{
    if (state != State::paused)
        return Next::nothing;

    const auto next = advance();
    // If the last frame was already acknowledged, advance returns confirm: nothing is in flight,
    // so stepped stays false.
    stepped = byStep && next == Next::sendFrame;
    return next;
}

UpdateRun::Next UpdateRun::advance() noexcept
{
    ++index;

    if (index >= frameCount)
    {
        state = State::confirming;
        return Next::confirm;
    }

    state = State::sending;
    return Next::sendFrame;
}

void UpdateRun::stop() noexcept
{
    state = State::stopped;
    stepped = false;
}

void UpdateRun::rewind() noexcept
{
    if (! isRunning())
        index = 0;
}
