#pragma once

#include "../session/SessionListener.h"

#include <vector>

/** What a front end shows of a session, and nothing of how: the window's
    controls, the page's. SessionPresenter decides every text; a view puts it
    where its user sees it. Each call shows one change; every call comes on
    the engine's thread (the window's message thread, the page's one thread).
*/
class SessionView
{
public:
    virtual ~SessionView() = default;

    /** The list afresh, no row selected. */
    virtual void showRows (const std::vector<DeviceEntry>& devices) = 0;

    /** This row is selected (the session has selected it already). */
    virtual void showSelectedRow (int row) = 0;

    /** The update controls as the session holds them; waiting: a restart of
        the service or the search after it is under way, which the start
        control ("Stop Update") ends, the file control staying shut.
    */
    virtual void showControls (const UpdateControls& controls, bool waiting) = 0;

    /** The update has sent up to frame index of count; text says it in words beside the bar ("45%  12 s left"). */
    virtual void showProgress (int index, int count, const juce::String& text) = 0;

    /** The status line, whole ("Status: Update Finished"). */
    virtual void showStatus (const juce::String& text) = 0;

    /** The file line, whole. */
    virtual void showFile (const juce::String& text) = 0;

    /** The modal warning: a title and its message. */
    virtual void showAlert (const juce::String& title, const juce::String& message) = 0;

    /** One more line of the MIDI log. */
    virtual void showLogLine (const juce::String& line) = 0;

    virtual void showLogCleared() = 0;

    /** "Show MIDI Messages" is ticked: the log takes messages and notices. */
    virtual bool isShowingMidiMessages() const = 0;
};
