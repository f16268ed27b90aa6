#include "UpdateJob.h"

#include "../session/AlertTexts.h"

UpdateJob::UpdateJob (MidiBackend& backend, const DeviceEntry& d, const juce::MemoryBlock& f, bool timeout, bool restartApp)
    : session (backend),
      device (d),
      file (f),
      replyTimeout (timeout),
      restartApplicationAfter (restartApp)
{
    session.addListener (this);
}

UpdateJob::~UpdateJob()
{
    *alive = false;
    session.removeListener (this);
}

juce::String UpdateJob::nameOf (const DeviceEntry& device)
{
    auto name = DeviceNaming::productName (device.productId);

    if (name.isEmpty())
        name = "Product ID " + juce::String::formatted ("%04X", device.productId);

    return name + " SN " + juce::String::formatted ("%08X", (unsigned int) device.serialNumber);
}

void UpdateJob::start()
{
    if (! session.adoptDevice (device))
    {
        finish (Outcome::failed, "its MIDI ports could not be opened: close other programs that use them, or unplug it and "
                                 "plug it in again, then run the update again");
        return;
    }

    session.requestCommandList();
}

void UpdateJob::later (std::function<void()> step)
{
    juce::MessageManager::callAsync (
        [token = alive, step = std::move (step)]
        {
            if (*token)
                step();
        });
}

// The message thread, inside the session's reply handling.
void UpdateJob::updateControlsChanged (const UpdateControls& controls)
{
    if (stage == Stage::askingSettings && controls.available)
    {
        stage = Stage::updating;
        later ([this] { beginUpdate(); });
    }
}

void UpdateJob::beginUpdate()
{
    juce::MemoryInputStream stream (file, false);
    session.loadFirmware (stream, "firmware");

    if (! session.isFirmwareLoaded())
        return; // the alert has said why

    frameCount = session.getFirmwareImage().size();
    session.setReplyTimeoutEnabled (replyTimeout);
    startedMs = juce::Time::getMillisecondCounterHiRes();
    session.toggleUpdate();
}

void UpdateJob::progressChanged (int index, int count)
{
    if (stage == Stage::updating)
    {
        framesSent = index;
        frameCount = count;
    }
}

void UpdateJob::statusChanged (UpdateStatus status)
{
    if (stage != Stage::updating || status != UpdateStatus::finished)
        return;

    if (! restartApplicationAfter)
    {
        finish (Outcome::updated, {});
        return;
    }

    stage = Stage::restartingApplication;
    later ([this] { session.sendDeviceCommand (Protocol::ResetType::restartApplication); });
}

void UpdateJob::messageTransferred (const juce::MidiMessage& message, bool sent)
{
    // The Reset's ACK has been taken when nothing is awaited any more after a received frame.
    if (stage == Stage::restartingApplication && ! sent && Protocol::isValidFrame (message))
        later (
            [this]
            {
                if (stage == Stage::restartingApplication && session.getAwaitedReply() == AwaitedReply::nothing)
                    finish (Outcome::updated, "its application was restarted");
            });
}

void UpdateJob::alertRaised (const juce::String& title, const juce::String& message)
{
    const auto frame = juce::String (framesSent + 1) + " of " + juce::String (frameCount);
    const bool timedOut = title == AlertTexts::timeOutTitle;

    switch (stage)
    {
        case Stage::askingSettings:
            finish (Outcome::failed, timedOut ? "it did not answer Get Settings within 500 ms: check that it runs its boot "
                                                "loader and that its cable is plugged in, then run the update again"
                                              : message);
            break;

        case Stage::updating:
            if (title == AlertTexts::fileErrorTitle)
                finish (Outcome::failed, "the file cannot be used to update it: choose the firmware file for its product");
            else if (timedOut)
                finish (Outcome::failed, "it did not acknowledge frame " + frame + (replyTimeout ? " within 1 s" : "")
                                             + ": check its cable, then run the update again from the start");
            else
                finish (Outcome::failed,
                        "it refused frame " + frame + ": run the update again; if it fails again, get a fresh copy of the file");
            break;

        case Stage::restartingApplication:
            finish (Outcome::updated,
                    "but the restart into its application failed (" + message + "): switch it off and on again");
            break;

        case Stage::done: break;
    }
}

void UpdateJob::finish (Outcome result, const juce::String& why)
{
    if (outcome != Outcome::pending)
        return;

    stage = Stage::done;
    outcome = result;
    reason = why;
}
