#include "CliRunner.h"

#include "../firmware/FirmwareScan.h"
#include "../log/MidiLogText.h"
#include "../midi/MidiPortSet.h"
#include "../session/InterfaceSession.h"
#include "UpdateJob.h"

#include <algorithm>

namespace juce
{
// JUCE's own loop step: waits for the next message and dispatches it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Wakes the message loop now and then, so that conditions on the clock are seen. */
struct Waker final : juce::Timer
{
    Waker() { startTimer (20); }
    ~Waker() override { stopTimer(); }
    void timerCallback() override {}
};

/** Runs the message loop as an application does, waking at once for each
    message (a reply, a timer), while the condition holds.
*/
template <typename Condition>
void pumpWhile (Condition condition)
{
    Waker waker;

    while (condition())
        juce::dispatchNextMessageOnSystemQueue (false);
}

juce::String serialText (uint32_t serial)
{
    return juce::String::formatted ("%08X", (unsigned int) serial);
}

juce::String productText (const DeviceEntry& d)
{
    const auto name = DeviceNaming::productName (d.productId);
    return name.isNotEmpty() ? name : "Product ID " + juce::String::formatted ("%04X", d.productId);
}

const char* modeText (InterfaceMode mode)
{
    return mode == InterfaceMode::bootLoader ? "boot" : "app";
}

/** A session that only listens: for the devices found and the alerts raised. */
struct Quiet final : SessionListener
{
    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls&) override {}
    void progressChanged (int, int) override {}
    void statusChanged (UpdateStatus) override {}
    void firmwareFileChanged (const juce::String&) override {}
    void alertRaised (const juce::String&, const juce::String& message) override { alert = message; }
    void messageTransferred (const juce::MidiMessage&, bool) override {}

    juce::String alert;
};
} // namespace

CliRunner::CliRunner (MidiBackend& b, std::ostream& o, std::ostream& e, bool terminal)
    : backend (b),
      out (o),
      err (e),
      errIsTerminal (terminal)
{
}

int CliRunner::run (const CliOptions& options)
{
    switch (options.command)
    {
        case CliOptions::Command::list: return list (options);
        case CliOptions::Command::update: return update (options);
        case CliOptions::Command::restart: return restart (options);
        case CliOptions::Command::monitor: return monitor (options);
        case CliOptions::Command::help: break;
    }

    out << CliOptions::usage();
    return CliExit::done;
}

//==============================================================================
std::vector<DeviceEntry> CliRunner::discover()
{
    InterfaceSession session (backend);
    session.startSearch();
    pumpWhile ([&] { return session.getAwaitedReply() == AwaitedReply::deviceReplies; });
    return session.getDevices();
}

int CliRunner::list (const CliOptions& options)
{
    const auto devices = discover();

    if (options.json)
    {
        juce::Array<juce::var> array;

        for (auto& d : devices)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("product", productText (d));
            object->setProperty ("productId", d.productId);
            object->setProperty ("serial", serialText (d.serialNumber));
            object->setProperty ("mode", modeText (d.mode));
            object->setProperty ("input", d.inputName);
            object->setProperty ("output", d.outputName);
            array.add (juce::var (object));
        }

        out << juce::JSON::toString (juce::var (array)).toStdString() << "\n";
    }
    else
    {
        for (auto& d : devices)
            out << productText (d) << "\tproduct ID " << juce::String::formatted ("0x%04X", d.productId) << "\tserial "
                << serialText (d.serialNumber) << "\t" << modeText (d.mode) << "\tin \"" << d.inputName << "\"\tout \""
                << d.outputName << "\"\n";
    }

    if (devices.empty())
    {
        err << "fennick-cli: no interface answered: check that it is connected and switched on, and that no other "
               "program holds its MIDI ports\n";
        return CliExit::nothingToDo;
    }

    return CliExit::done;
}

//==============================================================================
std::optional<std::vector<DeviceEntry>> CliRunner::chooseTargets (const CliOptions& options,
                                                                  const std::vector<DeviceEntry>& found)
{
    if (found.empty())
    {
        err << "fennick-cli: no interface answered: check that it is connected and switched on, and that no other "
               "program holds its MIDI ports\n";
        return std::nullopt;
    }

    std::vector<DeviceEntry> targets;

    for (auto& d : found)
        if ((options.all || d.serialNumber == *options.serialNumber)
            && (! options.productId.has_value() || d.productId == *options.productId))
            targets.push_back (d);

    if (targets.empty())
    {
        juce::StringArray names;
        for (auto& d : found)
            names.add (UpdateJob::nameOf (d));

        err << "fennick-cli: "
            << (options.all ? juce::String ("no interface of product ") + juce::String (options.productId.value_or (0))
                            : "no interface with serial number " + serialText (*options.serialNumber))
            << " was found; found: " << names.joinIntoString (", ") << "\n";
        return std::nullopt;
    }

    return targets;
}

void CliRunner::printTable (const std::vector<Row>& rows)
{
    out << "serial    product       outcome\n";

    for (auto& r : rows)
        out << r.serial.paddedRight (' ', 10) << r.product.paddedRight (' ', 14) << r.outcome << "\n";
}

std::vector<bool> CliRunner::restartAll (const std::vector<DeviceEntry>& devices, bool intoBootLoader,
                                         std::vector<juce::String>& reasons)
{
    std::vector<std::unique_ptr<InterfaceSession>> sessions;
    std::vector<std::unique_ptr<Quiet>> listeners;
    std::vector<bool> acknowledged (devices.size(), false);
    reasons.assign (devices.size(), {});

    for (size_t i = 0; i < devices.size(); ++i)
    {
        sessions.push_back (std::make_unique<InterfaceSession> (backend));
        listeners.push_back (std::make_unique<Quiet>());
        sessions[i]->addListener (listeners[i].get());

        if (! sessions[i]->adoptDevice (devices[i]))
        {
            reasons[i] = "its MIDI ports could not be opened: close other programs that use them, then try again";
            continue;
        }

        sessions[i]->sendDeviceCommand (intoBootLoader ? Protocol::ResetType::restartBootLoader
                                                       : Protocol::ResetType::restartApplication);
    }

    pumpWhile (
        [&]
        {
            return std::any_of (sessions.begin(), sessions.end(),
                                [] (auto& s) { return s->getAwaitedReply() == AwaitedReply::resetAck; });
        });

    for (size_t i = 0; i < devices.size(); ++i)
    {
        if (reasons[i].isNotEmpty())
            continue;

        if (listeners[i]->alert.isEmpty())
            acknowledged[i] = true;
        else
            reasons[i] =
                "the restart was not acknowledged (" + listeners[i]->alert + "): switch it off and on again, then try again";

        sessions[i]->removeListener (listeners[i].get());
    }

    return acknowledged;
}

int CliRunner::restart (const CliOptions& options)
{
    const auto targets = chooseTargets (options, discover());

    if (! targets)
        return CliExit::nothingToDo;

    std::vector<juce::String> reasons;
    const auto acknowledged = restartAll (*targets, options.intoBootLoader, reasons);
    std::vector<Row> rows;
    bool anyFailed = false;

    for (size_t i = 0; i < targets->size(); ++i)
    {
        anyFailed = anyFailed || ! acknowledged[i];
        rows.push_back ({ serialText ((*targets)[i].serialNumber), productText ((*targets)[i]),
                          acknowledged[i]
                              ? juce::String ("restarted into its ") + (options.intoBootLoader ? "boot loader" : "application")
                              : "failed: " + reasons[i] });
    }

    printTable (rows);
    return anyFailed ? CliExit::failed : CliExit::done;
}

//==============================================================================
int CliRunner::update (const CliOptions& options)
{
    const auto& path = options.firmwareFile;
    juce::MemoryBlock file;

    if (path.isDirectory() || ! path.existsAsFile() || ! path.loadFileAsData (file))
    {
        err << "fennick-cli: " << path.getFullPathName() << " could not be read: give the path of the firmware file (.mid)\n";
        return CliExit::fileUnusable;
    }

    auto targets = chooseTargets (options, discover());

    if (! targets)
        return CliExit::nothingToDo;

    // Which of them the file serves: a usable image for its product.
    std::vector<Row> skippedRows;
    std::vector<DeviceEntry> served;
    bool damagedForOne = false;

    for (auto& d : *targets)
    {
        juce::MemoryInputStream stream (file, false);
        FirmwareImage image;
        const auto result = FirmwareScan::scan (stream, (uint16_t) d.productId, image);

        if (FirmwareScan::isUsable (image, result))
        {
            served.push_back (d);
            continue;
        }

        damagedForOne = damagedForOne || image.size() > 0 || result.damagedFrames > 0;
        skippedRows.push_back ({ serialText (d.serialNumber), productText (d),
                                 "skipped: the file holds no usable firmware for the " + productText (d) });
    }

    if (served.empty())
    {
        err << "fennick-cli: " << path.getFileName() << " cannot be used to update "
            << (options.all ? juce::String ("any interface found") : UpdateJob::nameOf ((*targets)[0]))
            << ": choose the firmware file for its product\n";
        printTable (skippedRows);
        return damagedForOne ? CliExit::fileUnusable : CliExit::nothingToDo;
    }

    // Interfaces running their application: into the boot loader first, or skipped.
    std::vector<DeviceEntry> ready, toRestart;

    for (auto& d : served)
        (d.mode == InterfaceMode::bootLoader ? ready : toRestart).push_back (d);

    std::vector<Row> rows = skippedRows;

    if (! toRestart.empty() && ! options.restartBootFirst)
    {
        for (auto& d : toRestart)
            rows.push_back ({ serialText (d.serialNumber), productText (d),
                              "skipped: it runs its application; add --restart-boot, or restart it into its boot loader first" });
        toRestart.clear();
    }

    if (! toRestart.empty())
    {
        std::vector<juce::String> reasons;
        const auto acknowledged = restartAll (toRestart, true, reasons);
        std::vector<DeviceEntry> waiting;

        for (size_t i = 0; i < toRestart.size(); ++i)
        {
            if (acknowledged[i])
                waiting.push_back (toRestart[i]);
            else
                rows.push_back ({ serialText (toRestart[i].serialNumber), productText (toRestart[i]), "failed: " + reasons[i] });
        }

        // Searched for again until each is back in its boot loader, or the time is up.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + rediscoveryTimeoutMs;

        while (! waiting.empty() && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            for (auto& d : discover())
            {
                auto it =
                    std::find_if (waiting.begin(), waiting.end(), [&] (auto& w) { return w.serialNumber == d.serialNumber; });

                if (it != waiting.end() && d.mode == InterfaceMode::bootLoader)
                {
                    ready.push_back (d);
                    waiting.erase (it);
                }
            }
        }

        for (auto& d : waiting)
            rows.push_back ({ serialText (d.serialNumber), productText (d),
                              "failed: it was not found in its boot loader within 30 s of its restart: check it, then run "
                              "the update again" });
    }

    // Every ready interface at once, each on its own ports.
    std::vector<std::unique_ptr<UpdateJob>> jobs;

    for (auto& d : ready)
        jobs.push_back (std::make_unique<UpdateJob> (backend, d, file, ! options.noTimeout, options.restartAppAfter));

    for (auto& job : jobs)
        job->start();

    std::vector<int> reportedTenth (jobs.size(), -1);
    auto lastDraw = 0.0;
    int drawnLines = 0;

    auto showProgress = [&] (bool final)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (errIsTerminal)
        {
            if (! final && now - lastDraw < 200.0)
                return;

            lastDraw = now;

            if (drawnLines > 0)
                err << "\x1b[" << drawnLines << "A";

            for (auto& job : jobs)
            {
                const auto sent = job->getFramesSent(), total = juce::jmax (1, job->getFrameCount());
                const auto seconds = job->getStartedMs() > 0.0 ? (now - job->getStartedMs()) * 0.001 : 0.0;
                const auto rate = seconds > 0.0 ? sent / seconds : 0.0;
                const auto left = rate > 0.0 ? (total - sent) / rate : 0.0;
                err << "\r\x1b[2K" << UpdateJob::nameOf (job->getDevice()) << "  " << sent << "/" << job->getFrameCount() << "  "
                    << (100 * sent / total) << "%  " << juce::roundToInt (rate) << " frames/s  " << juce::roundToInt (left)
                    << " s left\n";
            }

            drawnLines = (int) jobs.size();
            err.flush();
            return;
        }

        for (size_t i = 0; i < jobs.size(); ++i)
        {
            const auto total = jobs[i]->getFrameCount();
            const auto tenth = total > 0 ? 10 * jobs[i]->getFramesSent() / total : 0;

            if (total > 0 && tenth > reportedTenth[i])
            {
                reportedTenth[i] = tenth;
                err << UpdateJob::nameOf (jobs[i]->getDevice()) << ": " << (tenth * 10) << "% (" << jobs[i]->getFramesSent()
                    << " of " << total << " frames)\n";
            }
        }
    };

    pumpWhile (
        [&]
        {
            showProgress (false);
            return std::any_of (jobs.begin(), jobs.end(), [] (auto& j) { return ! j->isDone(); });
        });
    showProgress (true);

    bool anyFailed = false;

    for (auto& job : jobs)
    {
        const auto& d = job->getDevice();
        juce::String outcome;

        switch (job->getOutcome())
        {
            case UpdateJob::Outcome::updated:
                outcome = "updated" + (job->getReason().isNotEmpty() ? ", " + job->getReason() : juce::String());
                break;
            case UpdateJob::Outcome::skipped: outcome = "skipped: " + job->getReason(); break;
            default:
                outcome = "failed: " + job->getReason();
                anyFailed = true;
                break;
        }

        rows.push_back ({ serialText (d.serialNumber), productText (d), outcome });
    }

    for (auto& r : rows)
        anyFailed = anyFailed || r.outcome.startsWith ("failed");

    // With --serial, the one interface asked for not being updated is a failure too.
    if (! options.all && jobs.empty())
        anyFailed = true;

    printTable (rows);
    return anyFailed ? CliExit::failed : CliExit::done;
}

//==============================================================================
namespace
{
/** Every input open; each message handed to the message thread and printed as the window's log prints it. */
class Monitor final : private MidiPortCallback
{
public:
    Monitor (MidiBackend& backend, std::ostream& o)
        : ports (backend, *this),
          out (o)
    {
        ports.openAllPorts (true);
    }

    ~Monitor() override { ports.clear(); }

    int getNumInputs() const { return ports.getNumPorts (true); }

    /** Nothing more is printed, whatever is still on its way. */
    void stop() { *alive = false; }

private:
    // The MIDI input thread: only posts.
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override
    {
        juce::MessageManager::callAsync (
            [this, token = alive, message]
            {
                if (*token)
                    out << MidiLogText::formatLine (lineNumber++, message, false) << "\n" << std::flush;
            });
    }

    MidiPortSet ports;
    std::ostream& out;
    int lineNumber = 1;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace

int CliRunner::monitor (const CliOptions& options)
{
    Monitor monitor (backend, out);
    err << "fennick-cli: monitoring " << monitor.getNumInputs() << " MIDI inputs"
        << (options.seconds > 0 ? " for " + juce::String (options.seconds) + " s" : juce::String (" until interrupted")) << "\n";

    const auto end = juce::Time::getMillisecondCounterHiRes() + (options.seconds > 0 ? options.seconds * 1000.0 : 1.0e18);
    pumpWhile ([&] { return juce::Time::getMillisecondCounterHiRes() < end; });
    monitor.stop();
    return CliExit::done;
}
