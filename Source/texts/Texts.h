#pragma once

#include <juce_core/juce_core.h>

/** Every text the window shows, each in one place, and the page in the browser with it; the alerts for the engine's failures are in AlertTexts.h. */
namespace Texts
{
inline constexpr const char* applicationName = "Fennick";
// The version stands once, in the top-level CMakeLists.txt, which defines this.
inline constexpr const char* applicationVersion = FENNICK_VERSION;

inline constexpr const char* selectInterface = "Select Interface";
// Fixed text for the window's version label, independent of applicationVersion above.
inline constexpr const char* version = "V1";
inline constexpr const char* search = "Search";
inline constexpr const char* clearLog = "Clear Log";
inline constexpr const char* getSettings = "Get Settings";
// The window gives this text to a button that its constructor then hides; the same goes for Erase
// Settings, Enable Timeout, Single Step and Step.
inline constexpr const char* saveSettings = "Save Settings";
inline constexpr const char* showMidiMessages = "Show MIDI Messages";
inline constexpr const char* restartBoot = "Restart Boot";
inline constexpr const char* restartApp = "Restart App";
inline constexpr const char* eraseSettings = "Erase Settings";
inline constexpr const char* enableTimeout = "Enable Timeout";
inline constexpr const char* singleStep = "Single Step";
inline constexpr const char* step = "Step";
// Start Update and Stop Update are two texts of one button: updateControlsChanged swaps them as an
// update begins and ends.
inline constexpr const char* startUpdate = "Start Update";
inline constexpr const char* stopUpdate = "Stop Update";
inline constexpr const char* selectFile = "Select File";
inline constexpr const char* update = "Update";
inline constexpr const char* restartFirst = "Restart it into its boot loader first";
inline constexpr const char* restartWhenFinished = "Restart it into its application when finished";
inline constexpr const char* deviceSelector = "Device Selector";

// Accessible titles of the controls without a text of their own, and the
// descriptions a screen reader gives where a control's text alone says too little.
inline constexpr const char* logTitle = "MIDI Message Log";
inline constexpr const char* deviceListDescription =
    "The interfaces that answered Search, by name and serial number; [Boot] marks one running its boot loader.";
inline constexpr const char* deviceListLockedDescription =
    "Locked while the update runs: Stop Update first to choose another interface.";
inline constexpr const char* logDescription =
    "Every MIDI message sent (S) and received (R), numbered and time-stamped. Ctrl+A selects all, Ctrl+C copies.";
// The half second is written out in words, so it has to be changed by hand if the length of a
// search changes.
inline constexpr const char* searchDescription = "Looks for interfaces on every MIDI port for half a second.";
inline constexpr const char* showMidiMessagesDescription = "Logs every MIDI message sent and received.";
inline constexpr const char* clearLogDescription = "Empties the MIDI message log.";
inline constexpr const char* getSettingsDescription =
    "Asks the selected interface for its settings; when it answers, Select File and Start Update become available.";
inline constexpr const char* restartBootDescription =
    "Restarts the selected interface into its boot loader, which an update needs. Search again afterwards.";
inline constexpr const char* restartAppDescription = "Restarts the selected interface's application.";
inline constexpr const char* selectFileDescription = "Chooses the firmware file, a Standard MIDI File.";
inline constexpr const char* restartFirstDescription =
    "Get Settings then first restarts an interface running its application into its boot loader and finds it again.";
inline constexpr const char* restartWhenFinishedDescription =
    "After the last frame the interface is restarted into its application and looked for until it answers there.";
// Covers both states of the button, because the window sets the description once, at construction,
// and later changes only the button's text.
inline constexpr const char* startUpdateDescription =
    "Sends the firmware to the selected interface frame by frame; the same button then stops the update.";

// The line without a file ends at the colon, while filePrefix ends in a blank because a name
// follows it: "update.mid" gives "File: update.mid".
inline constexpr const char* fileEmpty = "File:";
inline constexpr const char* filePrefix = "File: ";
// Each status is a whole line with its own "Status:", since the label's text is replaced, not
// added to.
inline constexpr const char* statusEmpty = "Status:";
inline constexpr const char* statusInProgress = "Status: Update in Progress";
inline constexpr const char* statusCancelled = "Status: Update Cancelled";
inline constexpr const char* statusFinished = "Status: Update Finished";
// Shown only after the interface was found again in its application; statusFinished alone says
// nothing about the restart.
inline constexpr const char* statusFinishedRunning = "Status: Update Finished, running its application";

// Where the status line was blank: a search that found nothing, and the waits of a restart.
inline constexpr const char* statusNothingAnswered = "Status: Nothing answered. Check its cable and power, and close other MIDI programs.";
inline constexpr const char* statusNoMidiSystem = "Status: Nothing answered: the MIDI system is not available";
inline constexpr const char* statusRestarted = "Status: Restarting. Search again once it is back (a few seconds).";
inline constexpr const char* progressFinishedInBootLoader = "100%  It runs its boot loader: Restart App starts the new firmware";
inline constexpr const char* statusWaitStopped = "Status: Stopped waiting. Search to see where the interface is.";

/** "Status: Restarting it into its boot loader: up to 20 s for its acknowledgement" (Stop ends the wait). */
inline juce::String statusRestarting (int seconds, bool bootLoader)
{
    return juce::String ("Status: Restarting it into its ") + (bootLoader ? "boot loader" : "application") + ": up to "
           + juce::String (seconds) + " s for its acknowledgement";
}

/** Beside the bar once an update stopped short (refused, unanswered or stopped): how far it got, where the
    interface stands and what to do; as short as the finished words, for the window's bar.
*/
inline juce::String progressStoppedAt (int acknowledged, int frames)
{
    return juce::String (acknowledged) + " of " + juce::String (frames) + " frames. It runs its boot loader: Start Update starts over";
}

/** "Status: Nothing answered, and 2 MIDI ports could not be used: close other MIDI programs." */
/** The reason the history gives an update the user stopped. */
inline constexpr const char* historyStoppedByUser = "stopped by the user";

/** The log's line when an update's line could not be added to the user's history. */
inline juce::String historyNotWritten (const juce::String& why)
{
    return "The update could not be added to the history of updates (" + why + "): the history misses it.";
}

inline juce::String statusPortsUnusable (int ports)
{
    return "Status: Nothing answered, and " + juce::String (ports) + " MIDI port" + (ports > 1 ? "s" : "")
           + " could not be used: close other MIDI programs.";
}

/** "Status: Waiting up to 30 s for it to come back in its boot loader" (once: "Looking for it in its boot loader once more"). */
inline juce::String statusWaitingForReturn (int seconds, bool bootLoader, bool once)
{
    const juce::String mode = bootLoader ? "boot loader" : "application";
    return once ? "Status: Its acknowledgement did not come: looking for it in its " + mode + " once"
                : "Status: Waiting up to " + juce::String (seconds) + " s for it to come back in its " + mode;
}

inline constexpr const char* alertButton = "Shucks";

inline constexpr const char* copyErrorTitle = "Copy Error";

/** The clipboard could not take the whole selection of the log. */
inline juce::String copyShortenedMessage (int copiedLines, int selectedLines)
{
    return "The clipboard took only the first " + juce::String (copiedLines) + " of the " + juce::String (selectedLines)
           + " selected lines. Select fewer lines and copy them in parts.";
}

inline constexpr const char* noDisplay = "cannot open the display";
inline constexpr const char* noDisplayHint = "Start it from a desktop session, or set DISPLAY to a running X server.";

inline constexpr const char* chooserTitle = "Load Firmware From File";
inline constexpr const char* defaultFirmwareFile = "update.mid";
inline constexpr const char* firmwareFilter = "*.mid";
/** What only the page in the browser says: where the file goes, and what to do without Web MIDI. */
namespace Page
{
inline constexpr const char* fileStaysHere =
    "The firmware file is read in this browser and never leaves your computer: nothing is uploaded.";
inline constexpr const char* otherPrograms =
    "Close Fennick, fennick-cli and any other updater before you start: this page cannot see what other programs "
    "send to an interface, and two updates at once spoil its firmware.";
inline constexpr const char* dropHere = "Or drop the firmware file onto this page.";
inline constexpr const char* noWebMidi =
    "This browser has no Web MIDI, so it cannot reach your interfaces. Open this page in Chrome, Edge or Opera "
    "(or Firefox, which asks to allow MIDI for the site), or use the Fennick program.";
inline constexpr const char* sysexRefused =
    "MIDI access with System Exclusive messages was refused, and the interfaces speak nothing else. Allow MIDI "
    "devices for this site in the browser's site settings, then reload the page.";
inline constexpr const char* openInAnotherTab =
    "Fennick is open in another tab or window of this browser. Two pages on one interface would mix their frames "
    "and spoil its firmware, so this page waits: it starts by itself once the other one is closed.";
/** Web MIDI present and allowed, but the browser could not start it; {reason} is what the browser said. */
inline constexpr const char* midiUnavailable =
    "The browser could not start MIDI on this computer (it said \"{reason}\"), so it cannot reach your interfaces. On Linux "
    "it needs the ALSA sequencer (the snd-seq module); once MIDI works, restart the browser and reload the page.";
inline constexpr const char* notSecure =
    "Web MIDI is offered only to secure pages: open this page through https:// or from http://localhost.";
inline constexpr const char* downloadHistory = "Download History";
inline constexpr const char* downloadHistoryDescription =
    "Saves the history of updates this browser keeps, one line per update, as history.jsonl.";
inline constexpr const char* historyRefused = "the browser's storage refused it";

/** The log's line when the browser's storage held too many lines and the oldest went. */
inline juce::String historyTrimmed (int dropped)
{
    return "The history of updates in this browser keeps its newest lines: the oldest " + juce::String (dropped)
           + (dropped == 1 ? " was" : " were") + " dropped. Download History saves what it holds.";
}
} // namespace Page
} // namespace Texts
