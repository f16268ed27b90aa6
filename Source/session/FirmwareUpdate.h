#pragma once

#include "../firmware/FirmwareScan.h"
#include "../protocol/AckEcho.h"
#include "../protocol/Transaction.h"
#include "RequestChannel.h"
#include "SessionReport.h"
#include "UpdateRun.h"

#include <optional>

/** A session's firmware update: the image for the interface Get Settings
    asked, the run (UpdateRun says which frame goes when; this sends it and
    takes its ACK), the ACK rules (AckEcho, an ambiguous ACK held until what
    follows tells), and the controls a view shows for it.

    What crosses the session's other parts goes through its Host: the claims
    taken before the first frame, a frame the port did not take, and the Reset
    that may wait behind a stopped run's frame. The engine's thread only.
*/
class FirmwareUpdate
{
public:
    static constexpr int frameAckTimeoutMs = 1000;

    /** After the last frame's ACK (or a refusal) the update listens this many
        times its longest ACK wait, within these bounds, for an ACK more before
        it ends: a unit still answering frames it was sent ahead of its own ACKs
        (a duplicated or foreign ACK was taken) says so within its frame time.
    */
    static constexpr int confirmationWaitFactor = 4;
    static constexpr int confirmationMinimumMs = 100;
    static constexpr int confirmationMaximumMs = 4000;

    /** The session, for what crosses its parts. */
    class Host
    {
    public:
        virtual ~Host() = default;

        /** Sends a frame as a request; false when the port did not take it (the session has handled that). */
        virtual bool sendFrame (Transaction frame) = 0;

        /** Claims the interface and the ports the frames go out on; false, reported, when refused. */
        virtual bool claimForUpdate() = 0;

        /** A stopped run's frame was answered: what waited behind it (a Reset) may go. */
        virtual void stoppedFrameAnswered() = 0;

        /** The interface whose ports are open: the frames go there and its ACKs are taken. */
        virtual ReplyWait::Peer selectedPeer() const = 0;
    };

    FirmwareUpdate (RequestChannel& channel, SessionReport& report, Host& host);

    //==============================================================================
    /** Closed: no file can be chosen, nothing is sent, the controls are reset. */
    void close();

    /** Get Settings was answered: a file may be chosen. */
    void open();

    bool isOpen() const noexcept { return enabled; }

    /** True when a firmware file may be loaded now: open and not running. */
    bool canChooseFile() const noexcept { return enabled && ! run.isRunning(); }

    /** The chosen image is forgotten (it stays, not loaded). */
    void forgetFile();

    /** The image a file gave for this interface, and what its scan found besides. Every
        frame must be a well-formed frame for its product, with none missing, and for
        its serial number; otherwise it is refused (failed: fileNotUsable).
    */
    void load (const FirmwareImage& image, const FirmwareScan::Result& result, const juce::String& fileName,
               ReplyWait::Peer target);

    //==============================================================================
    /** "Start Update" / "Stop Update". */
    void toggle();

    /** With Single Step on: the next frame once the last one is acknowledged. */
    void step();

    void setSingleStep (bool shouldStep);
    void setReplyTimeoutEnabled (bool shouldTimeOut);

    /** A firmware ACK the channel's wait took. */
    void handleAck (const juce::MidiMessage& ack);

    /** The channel's time-out, while an ACK is held or the run confirms: true when it was the update's. */
    bool handleTimeout();

    /** Ends the run where it stands; the status reads endStatus. */
    void endRun (UpdateStatus endStatus);

    /** Ends the run where it stands, telling nobody: the session closes. */
    void abandon() noexcept
    {
        run.stop();
        heldAck.reset();
    }

    /** The number (from 1) of the run's own frame that is in flight now; 0 when none. */
    int ownFrameInFlight (AwaitedReply awaited) const noexcept;

    void notifyProgress();

    //==============================================================================
    bool isFileLoaded() const noexcept { return loaded; }
    const FirmwareImage& getImage() const noexcept { return image; }
    const UpdateRun& getRun() const noexcept { return run; }
    bool isRunning() const noexcept { return run.isRunning(); }

private:
    friend struct SessionProbe; // the tests' view of the internal state

    /** The frame in flight's ACK, with its status byte (0: taken). */
    void takeAck (uint8_t ackStatus);
    /** Does what the run's step asks for: the next frame, the end, or the refusal's alert. */
    void follow (UpdateRun::Next next);
    void transmitFrame();
    /** The held ACK was followed by nothing within its window: it is the answer. */
    void takeHeldAck();
    /** How long to listen for what follows an ACK: a multiple of the run's longest ACK wait, within bounds. */
    int listeningWindowMs (int maximumMs) const noexcept;
    /** The last frame was answered, or one refused: the window for an ACK more begins. */
    void beginConfirmation();
    void notifyControls();

    RequestChannel& channel;
    SessionReport& report;
    Host& host;

    FirmwareImage image;
    bool loaded = false;
    bool enabled = false;
    UpdateRun run;
    int frameInFlight = 0; // the number, from 1, of the frame sent last: Stop and rewind do not move it

    /** What this run's ACKs showed the interface echoes of the frames it
        answers; a unit seen to echo is held to it, so that a duplicated ACK
        (a merger, a loop) or another request's is not taken for the next frame's.
    */
    AckEcho ackEcho;
    std::optional<juce::MidiMessage> heldAck; // an ambiguous ACK, while what follows it is awaited
    double frameSentAtMs = 0.0; // on the scheduler's clock
    double longestAckWaitMs = 0.0; // of this run's own frames

    bool singleStep = false;
    bool replyTimeoutEnabled = false;

    JUCE_DECLARE_NON_COPYABLE (FirmwareUpdate)
};
