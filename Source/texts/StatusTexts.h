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

/** Beside the progress bar: "45%", and with a rate known "45%  12 s left"; empty before any frame. */
inline juce::String progressText (int index, int count, double elapsedMs)
{
    if (count <= 0 || index <= 0)
        return {};

    const auto percent = juce::String (100 * juce::jmin (index, count) / count) + "%";

    if (index >= count || elapsedMs <= 0.0)
        return percent;

    const auto left = (count - index) * elapsedMs / index / 1000.0;
    return percent + "  " + juce::String (juce::jmax (1, juce::roundToInt (left))) + " s left";
}
