#pragma once

#include "../session/SessionListener.h"
#include "Texts.h"

/** The status line for where an update stands, in the window and the page alike. */
inline const char* statusText (UpdateStatus status)
{
    switch (status)
    {
        case UpdateStatus::inProgress: return Texts::statusInProgress;
        case UpdateStatus::cancelled: return Texts::statusCancelled;
        case UpdateStatus::finished: return Texts::statusFinished;
        case UpdateStatus::none: break;
    }

    return Texts::statusEmpty;
}
