#pragma once

#include "../protocol/DeviceList.h"
#include "RequestChannel.h"

#include <functional>

/** A session's search and its list. A search opens every port and asks
    each output for its interfaces; the RetDevice answers of the discovery
    window are listed (DeviceList). A row selected has only its interface's
    ports open. What a search means for the rest of the session (the wait it
    abandons, the update it closes) is the session's. The engine's thread only.
*/
class DeviceDiscovery
{
public:
    /** windowEnded is called, on the engine's thread, when the discovery window's time is up. */
    DeviceDiscovery (RequestChannel& channel, SessionReport& report, Scheduler& scheduler, std::function<void()> windowEnded);

    /** Opens every port (each one that did not open is said), asks every open
        output for its interfaces and starts the window. The replies' wait is the caller's.
    */
    void begin (int windowMs);

    /** The ports a search leaves closed and unasked, by identifier (another
        run's interface is being updated through them); none when unset.
    */
    void setPortsLeftAlone (std::function<bool (const juce::String& identifier)> isLeftAlone) { leftAlone = std::move (isLeftAlone); }

    /** The window's time-out stops (the search ends, or is abandoned). */
    void stopWindow() { window.stop(); }

    /** Closes every port: the search is over. */
    void closeAllPorts();

    /** Reports the list the search made (its end, its length if it was cut). */
    void reportFinished();

    /** A RetDevice the search's wait took: listed under the input it came on and the output asked. */
    void handleReply (const juce::MidiMessage& frame, const MidiInputPort* source);

    /** The rows goes says yes to leave the list, which is reported afresh
        if any did; the selected row stays selected unless it went (the
        caller deselects it first). Returns how many went.
    */
    int forget (const std::function<bool (const DeviceEntry&)>& goes);

    /** Empties the list; nothing is reported until resetList. */
    void clear() { list.clear(); }

    /** Reports the list afresh with nothing selected; the open ports stay as they are. */
    void resetList();

    /** The ports follow the selection: the previous interface's close, this row's open (each that did not is said). */
    void select (int row);

    /** Without a search: the interface another search found, its ports found
        by their identifiers, becomes the only one listed (not yet selected).
        False when its ports are not on the computer now.
    */
    bool adopt (const DeviceEntry& entry);

    /** Both ports of the selected interface are open. */
    bool isSelectedOpen() const;

    const std::vector<DeviceEntry>& entries() const noexcept { return list.entries(); }
    const DeviceEntry* at (int row) const noexcept;
    const DeviceEntry* selected() const noexcept { return at (selectedRow); }
    int getSelectedRow() const noexcept { return selectedRow; }

private:
    friend struct SessionProbe; // the tests end the window when they say so

    void sendRequest (int outputIndex, int transactionId);
    void addFromReply (const juce::MidiMessage& frame, int inputIndex, int outputIndex);
    void sayIfNotOpened (bool isInput, int index);

    RequestChannel& channel;
    SessionReport& report;
    SchedulerTimer window;
    std::function<bool (const juce::String&)> leftAlone;
    DeviceList list;
    bool cutListSaid = false; // the last search's list was cut, and that was said: searches back to back say it once
    int selectedRow = -1; // the row whose interface's ports were opened last
};
