#pragma once

#include "../session/SessionListener.h"
#include "Texts.h"

// The update group's two lines of state, in the window and the page alike.

/** The status line for where an update stands. */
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

/** The status line once the interface was found again after a restart that ended the
    service: back in its application after its update, the one thing the status adds;
    null where it stays as it was.
*/
inline const char* statusFoundAgain (InterfaceMode mode)
{
    return mode == InterfaceMode::application ? Texts::statusFinishedRunning : nullptr;
}

/** The file line: the name of the file taken, or none. */
inline juce::String fileLineText (const juce::String& fileName)
{
    return fileName.isEmpty() ? juce::String (Texts::fileEmpty) : Texts::filePrefix + fileName;
}
