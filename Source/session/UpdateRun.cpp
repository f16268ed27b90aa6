/*
 * Paces a firmware update at one frame per ACK. start picks frame 0, acknowledged and resume move
 * on through advance, and the state has already changed when they return, so the caller must carry
 * out the Next it is given.
 */
#include "UpdateRun.h"

UpdateRun::Next UpdateRun::start (int count, bool earlierFrameUnanswered) noexcept
{
    if (isRunning() || count <= 0)
        return Next::nothing;

    frameCount = count;
    index = 0;
    stepped = false;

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

            if (! taken)
            {
                state = State::stopped;
                return Next::refused;
            }

            if (singleStep)
            {
                // The index stays on the acknowledged frame until resume. Pausing after the last
                // frame thus puts off finished as well.
                state = State::paused;
                return Next::nothing;
            }

            return advance();

        case State::stopped:
        case State::paused: break;
    }

    return Next::nothing;
}

UpdateRun::Next UpdateRun::resume (bool byStep) noexcept
{
    if (state != State::paused)
        return Next::nothing;

    const auto next = advance();
    stepped = byStep && next == Next::sendFrame;
    return next;
}

UpdateRun::Next UpdateRun::advance() noexcept
{
    // With frameCount 3, the ACK of frame 2 makes the index 3: the run finishes, and the index
    // stays at 3 until rewind or another start.
    ++index;

    if (index >= frameCount)
    {
        state = State::stopped;
        return Next::finished;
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
