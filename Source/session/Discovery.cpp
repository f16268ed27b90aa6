// The session's Search, its end, and the selection of a listed interface:
// what they mean for the rest of the session (the wait a search abandons, the
// update it closes, the claims let go). The list, its ports and its replies
// are DeviceDiscovery's.

#include "InterfaceSession.h"

void InterfaceSession::startSearch()
{
    if (update.isRunning())
        return;

    // A search abandons any wait, and the Reset that may have waited behind one.
    channel.await ({ AwaitedReply::deviceReplies, {}, 0 });
    deferredReset.reset();
    discovery.clear();
    releaseClaims(); // a search works on no interface

    updatePeer = {};

    discovery.resetList();
    refreshUpdateControls();
    update.forgetFile();
    discovery.begin (discoveryWindowMs);
}

void InterfaceSession::endSearch()
{
    discovery.stopWindow();

    if (! channel.getWait().isAwaiting (AwaitedReply::deviceReplies))
        return;

    discovery.closeAllPorts();
    channel.endWait();
    discovery.reportFinished();
}

bool InterfaceSession::deviceSelectionChanged (int row)
{
    if (row == discovery.getSelectedRow())
        return true;

    // An update keeps its interface: a click in the list must not end it
    // half-written. Stop Update comes first.
    if (update.isRunning())
        return false;

    refreshUpdateControls();

    // A new selection ends any wait: the reply can no longer come from the
    // interface asked, and the next one's must not be taken for it (a command
    // list from it would open the update for an interface never asked, under
    // the old one's address).
    if (! channel.getWait().isAwaiting (AwaitedReply::deviceReplies))
        channel.endWait();

    deferredReset.reset();
    releaseClaims(); // this session no longer works on the interface it claimed
    discovery.select (row);
    return true;
}

int InterfaceSession::forgetDevicesOnGonePorts (const juce::StringArray& inputsGone, const juce::StringArray& outputsGone)
{
    if (update.isRunning())
        return 0;

    const auto goes = [&] (const DeviceEntry& e)
    { return inputsGone.contains (e.inputIdentifier) || outputsGone.contains (e.outputIdentifier); };

    // As a selection of none (nothing of what was asked of it can come back
    // now), and its file forgotten as after a search.
    if (const auto* entry = getSelectedDevice(); entry != nullptr && goes (*entry))
    {
        deviceSelectionChanged (-1);
        update.forgetFile();
    }

    return discovery.forget (goes);
}

bool InterfaceSession::adoptDevice (const DeviceEntry& entry)
{
    if (update.isRunning())
        return false;

    discovery.stopWindow();
    channel.endWait();
    deferredReset.reset();
    releaseClaims();
    discovery.clear();
    discovery.resetList();
    refreshUpdateControls();
    update.forgetFile();

    if (! discovery.adopt (entry))
        return false;

    discovery.resetList();
    deviceSelectionChanged (0);
    return discovery.isSelectedOpen();
}
