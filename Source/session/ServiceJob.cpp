#include "ServiceJob.h"

ServiceJob::ServiceJob (MidiBackend& backend, const DeviceEntry& d, const FirmwareImage& i, bool timeout, bool restartApp)
    : session (std::make_unique<InterfaceSession> (backend)),
      device (d),
      image (i),
      replyTimeout (timeout),
      restartApplicationAfter (restartApp)
{
    session->addListener (this);
}

ServiceJob::~ServiceJob()
{
    *alive = false;
    closePorts();
}

void ServiceJob::closePorts()
{
    if (session == nullptr)
        return;

    session->removeListener (this);
    session.reset();
}

void ServiceJob::start()
{
    if (started || isDone())
        return;

    started = true;
    stage = Stage::askingSettings;

    if (! session->adoptDevice (device))
    {
        finish (Outcome::failed, Ending::portsNotOpened);
        return;
    }

    session->requestCommandList();
}

void ServiceJob::interrupt()
{
    switch (stage)
    {
        case Stage::waiting:
        case Stage::askingSettings: finish (Outcome::interrupted, Ending::interruptedBeforeUpdate); break;

        case Stage::updating:
            // Get Settings answered, the first frame not sent yet: nothing to wait for.
            if (startedMs <= 0.0)
            {
                finish (Outcome::interrupted, Ending::interruptedBeforeUpdate);
                break;
            }

            if (session->getUpdateRun().isRunning())
                session->toggleUpdate(); // Stop Update: no further frame

            stage = Stage::stopping;
            stopDeadlineMs = juce::Time::getMillisecondCounterHiRes() + InterfaceSession::frameAckTimeoutMs;
            poll();
            break;

        case Stage::restartingApplication: finish (Outcome::updated, Ending::restartInterrupted); break;

        case Stage::stopping:
        case Stage::done: break;
    }
}

void ServiceJob::abandon()
{
    interrupt();

    if (stage == Stage::stopping)
        finish (Outcome::interrupted, Ending::abandonedInUpdate);
}

int ServiceJob::getFrameInFlight() const
{
    const bool awaiting = session != nullptr && session->getAwaitedReply() == AwaitedReply::firmwareAck;
    return (stage == Stage::updating || stage == Stage::stopping) && awaiting ? framesSent + 1 : 0;
}

void ServiceJob::poll()
{
    if (stage != Stage::stopping)
        return;

    const bool answered = session == nullptr || session->getAwaitedReply() != AwaitedReply::firmwareAck;

    // framesSent counts the frames acknowledged, the one in flight at the
    // interruption among them once answered: every front end gives that one count.
    if (answered || juce::Time::getMillisecondCounterHiRes() >= stopDeadlineMs)
        finish (Outcome::interrupted, Ending::interruptedInUpdate);
}

void ServiceJob::later (std::function<void()> step)
{
    juce::MessageManager::callAsync (
        [token = alive, step = std::move (step)]
        {
            if (*token)
                step();
        });
}

void ServiceJob::updateAvailable()
{
    if (stage == Stage::askingSettings)
    {
        stage = Stage::updating;
        later ([this] { beginUpdate(); });
    }
}

void ServiceJob::beginUpdate()
{
    if (stage != Stage::updating)
        return; // interrupted meanwhile

    // The image was judged usable for this product when the file was read: it is loaded as it is.
    session->loadFirmware (image, {}, "firmware");

    if (! session->isFirmwareLoaded())
        return; // failed() has said why

    session->setReplyTimeoutEnabled (replyTimeout);
    startedMs = juce::Time::getMillisecondCounterHiRes();
    session->toggleUpdate();
}

void ServiceJob::frameAcknowledged (int frame, int)
{
    if (stage == Stage::updating || stage == Stage::stopping)
        framesSent = frame;
}

void ServiceJob::updateFinished()
{
    if (stage != Stage::updating)
        return;

    framesSent = image.size();

    if (! restartApplicationAfter)
    {
        finish (Outcome::updated, Ending::updated);
        return;
    }

    stage = Stage::restartingApplication;
    later ([this] { session->sendDeviceCommand (Protocol::ResetType::restartApplication); });
}

void ServiceJob::restartAcknowledged (Protocol::ResetType type)
{
    if (stage == Stage::restartingApplication && type == Protocol::ResetType::restartApplication)
        finish (Outcome::updated, Ending::restartedIntoApplication);
}

void ServiceJob::failed (const FailureReport& report)
{
    if (stage == Stage::stopping)
    {
        poll(); // the frame in flight went unanswered
        return;
    }

    if (stage == Stage::waiting || stage == Stage::done)
        return;

    failure = report;
    failedFrame = report.frame > 0 ? report.frame : framesSent + 1;
    const bool notSent = report.kind == SessionFailure::sendFailed;

    if (report.kind == SessionFailure::interfaceClaimed || report.kind == SessionFailure::portsClaimed)
    {
        finish (Outcome::failed, Ending::claimed);
        return;
    }

    switch (stage)
    {
        case Stage::askingSettings:
            finish (Outcome::failed, notSent                                     ? Ending::settingsNotSent
                                     : report.kind == SessionFailure::noReply ? Ending::settingsUnanswered
                                                                               : Ending::notInBootLoader);
            break;

        case Stage::updating:
            if (report.kind == SessionFailure::fileNotUsable || report.kind == SessionFailure::fileNotOpened)
                finish (Outcome::failed, Ending::fileNotUsable);
            else
                finish (Outcome::failed, notSent                                     ? Ending::frameNotSent
                                         : report.kind == SessionFailure::noReply ? Ending::frameUnanswered
                                                                                   : Ending::frameRefused);
            break;

        case Stage::restartingApplication:
            finish (Outcome::updated, notSent ? Ending::restartNotSent : Ending::restartNotAcknowledged);
            break;

        case Stage::stopping:
        case Stage::waiting:
        case Stage::done: break;
    }
}

void ServiceJob::finish (Outcome result, Ending why)
{
    if (outcome != Outcome::pending)
        return;

    stage = Stage::done;
    outcome = result;
    ending = why;
}
