#pragma once

#include "../firmware/FirmwareScan.h"
#include "../midi/MidiPortSet.h"
#include "../protocol/CommandFrame.h"
#include "../protocol/DeviceEntry.h"
#include "../protocol/DeviceList.h"
#include "../protocol/ReplyWait.h"
#include "../protocol/Transaction.h"
#include "InterfaceClaims.h"
#include "DeviceDiscovery.h"
#include "FirmwareUpdate.h"
#include "RequestChannel.h"
#include "SessionClaims.h"
#include "SessionReport.h"
#include "../loop/Scheduler.h"
#include "SessionListener.h"

#include <memory>
#include <optional>
#include <vector>

namespace FirmwareFile
{
class Reading;
}

/** The tool's engine: the MIDI ports, the one request in flight, the list of
    discovered interfaces, the firmware image and the update. A window or a
    command line drives it through the operations below and learns what
    happened through SessionListener; the engine holds no widget.

    Everything runs on the engine's thread (the scheduler's); the MIDI input
    threads only post to it (RequestChannel). Three kinds of event meet here:
    the caller's operations, awaited replies (replyArrived) and time-outs
    (timerCallback).

    Its parts, each with its own state: the RequestChannel (the ports, the
    hand-over, the one reply awaited and its time-out), DeviceDiscovery (the
    search, its list and the selection's ports), FirmwareUpdate (the image, the
    run and its ACK rules), SessionClaims and SessionReport (the listeners and
    what they were told last). The session keeps the rules that cross them: a
    new target ends any wait and closes the update, the Reset that waits
    behind a stopped run's frame, the claims taken and let go, and what a
    time-out or a refused send ends. Its operations: session/InterfaceSession.cpp
    (reply dispatch, a refused send, time-outs, claims), session/Discovery.cpp,
    session/UpdateEngine.cpp (Get Settings, the firmware file) and
    session/MaintenanceCommands.cpp (the restarts).
*/
class InterfaceSession final : private RequestChannel::Receiver,
                               private FirmwareUpdate::Host
{
public:
    enum TimerId
    {
        discoveryTimer = 0,
        replyTimer = 1
    };

    static constexpr int discoveryWindowMs = 500;
    static constexpr int commandListTimeoutMs = 500;
    static constexpr int frameAckTimeoutMs = FirmwareUpdate::frameAckTimeoutMs;
    static constexpr int resetAckTimeoutMs = 20000;
    static constexpr int confirmationWaitFactor = FirmwareUpdate::confirmationWaitFactor;
    static constexpr int confirmationMinimumMs = FirmwareUpdate::confirmationMinimumMs;
    static constexpr int confirmationMaximumMs = FirmwareUpdate::confirmationMaximumMs;

    /** Opens no port until the first search. Claims interfaces among every
        program of the computer, or within this one when the backend's ports
        are its own.
    */
    InterfaceSession (MidiBackend& midiBackend, Scheduler& scheduler);

    /** The same, claiming interfaces in these claims. */
    InterfaceSession (MidiBackend& midiBackend, Scheduler& scheduler, InterfaceClaims& claims);

    /** Stops both timers, then closes every port; reports nothing. */
    ~InterfaceSession() override;

    /** Before the end: the timers stop and every port closes, so that nothing
        more is sent or received; an update in progress ends where it stands.
    */
    void closePorts();

    /** The thread and timers it runs on: those of whatever works beside it (a job, a search). */
    Scheduler& getScheduler() const noexcept { return channel.getScheduler(); }

    /** Adds a listener once; it stays until removed, and must be removed before it goes. */
    void addListener (SessionListener* listener);

    /** Not from inside a report: the next listener would miss that one. */
    void removeListener (SessionListener* listener);

    //==============================================================================
    /** Opens every port, asks every output for its interfaces and lists the
        answers until the discovery window ends. Nothing while an update runs.
    */
    void startSearch();

    /** The ports its searches leave closed and unasked, by identifier. */
    void setPortsLeftAlone (std::function<bool (const juce::String& identifier)> isLeftAlone)
    {
        discovery.setPortsLeftAlone (std::move (isLeftAlone));
    }

    /** Ends the discovery window: closes every port and reports the list. */
    void endSearch();

    /** The interface in this row of the device list (-1: none) becomes the
        selected one: only its ports are open. Refused while an update runs:
        the selection stays, and the result is false.
    */
    bool deviceSelectionChanged (int row);

    /** The ports with these identifiers are no longer on the computer: the
        rows of the interfaces listed through them go, and the list is
        reported afresh. The selected one going is deselected, its wait and
        claims ended and the update controls closed, its file forgotten, as
        after a search; another row selected stays selected. Nothing while an
        update runs: its own failure says that its port went. Returns how
        many rows went.
    */
    int forgetDevicesOnGonePorts (const juce::StringArray& inputsGone, const juce::StringArray& outputsGone);

    /** Without a search: the interface another session found becomes this
        session's only one, selected, its ports (found by their identifiers)
        open. False when they cannot be found or opened, or an update runs.
    */
    bool adoptDevice (const DeviceEntry& entry);

    //==============================================================================
    /** "Get Settings": asks the selected interface, which must run its boot
        loader, for its command list; its answer makes the update available.
    */
    void requestCommandList();

    /** True when a firmware file may be loaded now: the update is available and not running. */
    bool canChooseFirmwareFile() const noexcept { return update.canChooseFile(); }

    /** Reads the frames for the addressed interface from a firmware file, up
        to FirmwareFile::sizeLimit: a larger file cannot be used.

        A pipe or FIFO is read in steps between the engine's other work, as it
        gives (FirmwareFile::Reading), so that the thread stays free; the file
        before it is forgotten meanwhile. A search, another selection, a
        restart or another file drops a reading not finished yet.
    */
    void loadFirmwareFile (const juce::File& file);

    /** A file chosen is still being read (a pipe that has not given all yet). */
    bool isReadingFirmwareFile() const noexcept { return fileReading != nullptr; }

    /** The same from an open stream; fileName is what is shown for it. */
    void loadFirmware (juce::InputStream& stream, const juce::String& fileName);

    /** A file known by its size to be over FirmwareFile::sizeLimit, and so
        never read: refused as one that holds no frame.
    */
    void refuseFirmwareTooLarge (const juce::String& fileName);

    /** The same with an image a scan of the file gave already, and what that
        scan found besides. Every frame must be for the addressed product.
    */
    void loadFirmware (const FirmwareImage& image, const FirmwareScan::Result& result, const juce::String& fileName);

    /** "Start Update" / "Stop Update". */
    void toggleUpdate() { update.toggle(); }

    /** With Single Step on: sends the next frame once the last one is acknowledged. */
    void stepUpdate() { update.step(); }

    /** Pause after every acknowledged frame until stepUpdate. Switched off
        while paused, the update goes on at once.
    */
    void setSingleStep (bool shouldStep) { update.setSingleStep (shouldStep); }

    /** Watch each firmware frame's ACK with the reply time-out. */
    void setReplyTimeoutEnabled (bool shouldTimeOut) { update.setReplyTimeoutEnabled (shouldTimeOut); }

    //==============================================================================
    /** "Restart App" / "Restart Boot" for the selected interface; empties the
        list. While a stopped update's frame is unanswered, the Reset waits for
        its ACK (or its time-out) before it goes: one request in flight at most.
    */
    void sendDeviceCommand (Protocol::ResetType resetType);

    /** A Reset has been asked for and its ACK has not come yet (it may still wait to go out). */
    bool isRestartPending() const noexcept
    {
        return deferredReset.has_value() || channel.getWait().isAwaiting (AwaitedReply::resetAck);
    }

    /** The user stops waiting for a Reset's ACK: the Reset that waits to go
        out is dropped, the wait ends and the interface's claim is let go.
        An ACK that comes later is no one's (nothing follows it), and no
        time-out is reported for it. Nothing when no Reset is pending.
    */
    void abandonRestart();

    //==============================================================================
    const std::vector<DeviceEntry>& getDevices() const noexcept { return discovery.entries(); }

    /** Where it claims the interfaces it works on. */
    InterfaceClaims& getInterfaceClaims() const noexcept { return claimsHeld.getClaims(); }

    /** The interface whose ports are open, or nullptr. */
    const DeviceEntry* getSelectedDevice() const noexcept { return discovery.selected(); }

    /** Its row in the device list; -1 for none. */
    int getSelectedRow() const noexcept { return discovery.getSelectedRow(); }

    const UpdateControls& getUpdateControls() const noexcept { return reportTo.getControls(); }
    UpdateStatus getStatus() const noexcept { return reportTo.getStatus(); }
    bool isFirmwareLoaded() const noexcept { return update.isFileLoaded(); }

    /** The file chosen last, as the history records it: its name as shown, its size and SHA-256. */
    struct FileFacts
    {
        juce::String name, sha256;
        juce::int64 size = 0;
    };

    /** The last file loaded from its bytes (loadFirmware from a stream); empty before any. */
    const FileFacts& getFirmwareFileFacts() const noexcept { return fileFacts; }
    const FirmwareImage& getFirmwareImage() const noexcept { return update.getImage(); }
    int getUpdateIndex() const noexcept { return update.getRun().getIndex(); }
    const UpdateRun& getUpdateRun() const noexcept { return update.getRun(); }
    AwaitedReply getAwaitedReply() const noexcept { return channel.getWait().getAwaited(); }

private:
    friend struct SessionProbe; // the tests' view of the internal state

    void timerCallback (int timerId);

    // What the channel hands over (the engine's thread)
    void replyArrived (const juce::MidiMessage& frame, const MidiInputPort* source) override;
    void replyTimedOut() override;

    // Sending
    /** A request: its wait begins, then it goes to the selected interface; false, the failure
        handled and reported, when the port did not take it.
    */
    bool sendRequest (Transaction transaction);
    void handleSendFailure (const SendFailure& failure);

    // Update
    void refreshUpdateControls();
    void enableUpdateControls();
    /** Reads what the chosen file gives now; once it has ended, loads or refuses it. */
    void continueFileReading();
    void dropFileReading();

    // What the update asks of the session (FirmwareUpdate::Host)
    bool sendFrame (Transaction frame) override { return sendRequest (std::move (frame)); }
    bool claimForUpdate() override { return claimSelectedInterface() && claimPortsForUpdate(); }
    void stoppedFrameAnswered() override { sendDeferredReset(); }
    ReplyWait::Peer selectedPeer() const override;

    // Maintenance
    struct PendingReset
    {
        Protocol::ResetType type;
        ReplyWait::Peer to;
    };

    void transmitReset (const PendingReset& reset);
    /** The Reset waiting behind a stopped update's frame goes out, if there is one; true if it went. */
    bool sendDeferredReset();
    void handleResetAck();

    // Claims
    /** Claims the selected interface for this program; false, having reported who holds it, when another does. */
    bool claimSelectedInterface();
    /** Claims the selected interface's ports for the loaded image's update; false, having reported it, when refused. */
    bool claimPortsForUpdate();
    void releaseClaims() { claimsHeld.release(); }

    // Reporting
    void fail (const FailureReport& failure) { reportTo.failure (failure); }

    //==============================================================================
    SessionReport reportTo; // before the channel, which logs to it
    RequestChannel channel;
    DeviceDiscovery discovery;
    SchedulerTimer fileReadingRetry; // a pipe that had nothing to give is looked at again
    SessionClaims claimsHeld; // while this session works on one interface
    ReplyWait::Peer updatePeer; // the interface Get Settings asked: the file is read for it
    std::unique_ptr<FirmwareFile::Reading> fileReading; // the chosen file, while it is still being read
    juce::String fileReadingName;
    FileFacts fileFacts;
    FirmwareUpdate update;

    /** Restart asked for while a stopped update's frame was unanswered: it goes once that is answered. */
    std::optional<PendingReset> deferredReset;
    Protocol::ResetType resetInFlight = Protocol::ResetType::restartApplication; // the one whose ACK is awaited

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceSession)
};
