#pragma once

#include "DeviceLocator.h"
#include "../loop/PostedTasks.h"

/** The service steps a window takes around its own session, each a restart
    followed by searches until the interface is back (a USB interface leaves
    the bus when it restarts and may come back under other port names):

    - restart first: Get Settings of an interface running its application
      restarts it into its boot loader, finds it again by its DeviceId,
      selects it and asks it for its settings; the update then goes on as
      usual. Off, Get Settings of such an interface is refused (notInBootLoader).
    - restart when finished: once every frame is acknowledged, the interface
      is restarted into its application and found there again.

    The searches are a DeviceLocator's on the window's own session, so that
    its list shows each; they follow one another until the interface answers
    in the mode asked or rediscoveryTimeoutMs has passed (then failed
    (notFoundAgain)). Every call and report runs on the engine's thread.
*/
class AttendedService final : private SessionListener
{
public:
    static constexpr int rediscoveryTimeoutMs = 30000;

    /** What the window is told besides its session's own reports. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The interface restarted and was found again in this mode: it is
            selected, in this row of the session's list.
        */
        virtual void foundAgain (int row, InterfaceMode mode) = 0;

        /** It was not found again in time (notFoundAgain), with the mode it was looked for in. */
        virtual void notFoundAgain (const FailureReport& failure) = 0;
    };

    AttendedService (InterfaceSession& session, Listener& listener);
    ~AttendedService() override;

    void setRestartFirst (bool shouldRestart) noexcept { restartFirst = shouldRestart; }
    void setRestartWhenFinished (bool shouldRestart) noexcept { restartWhenFinished = shouldRestart; }
    bool isRestartFirst() const noexcept { return restartFirst; }
    bool isRestartWhenFinished() const noexcept { return restartWhenFinished; }

    /** "Get Settings": restarted into its boot loader first where it runs its
        application and restart first is on; otherwise the session's own.
    */
    void requestCommandList();

    /** The user did something else: a restart or search under way is left to itself, nothing follows it. */
    void cancel() noexcept { step = Step::idle; }

    /** A restart followed by searches is under way. */
    bool isBusy() const noexcept { return step != Step::idle; }

    /** How long a search after a restart goes on; the tests shorten it. */
    int timeoutMs = rediscoveryTimeoutMs;

private:
    enum class Step
    {
        idle,
        restarting, // the Reset is in flight
        searching // its ACK came: searched for until back or out of time
    };

    // The session's reports (the engine's thread).
    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls&) override {}
    void progressChanged (int, int) override {}
    void statusChanged (UpdateStatus) override {}
    void firmwareFileChanged (const juce::String&) override {}
    void messageTransferred (const juce::MidiMessage&, bool) override {}
    void failed (const FailureReport& failure) override;
    void updateFinished() override;
    void restartAcknowledged (Protocol::ResetType type) override;
    void searchFinished (const std::vector<DeviceEntry>& devices) override;

    void restart (Protocol::ResetType type);

    /** After a search was reported (or before the first): the interface selected once found, the next search, or the end. */
    void searchOn();

    InterfaceSession& session;
    Listener& listener;
    bool restartFirst = false, restartWhenFinished = false;
    Step step = Step::idle;
    DeviceId wanted;
    InterfaceMode wantedMode = InterfaceMode::bootLoader;
    juce::String wantedName; // "Harlune SN: 12345678", for the alert
    std::unique_ptr<DeviceLocator> locator; // the searches after the last restart
    PostedTasks later; // what follows, after the session's current report has returned
};
