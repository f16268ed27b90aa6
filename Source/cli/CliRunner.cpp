#include "CliRunner.h"

#include "../session/InterfaceSession.h"
#include "CliSupport.h"
#include "MidiMonitor.h"
#include "UpdateJob.h"

#include <algorithm>

using namespace CliSupport;

namespace
{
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
int CliRunner::monitor (const CliOptions& options)
{
    MidiMonitor monitor (backend, out);
    err << "fennick-cli: monitoring " << monitor.getNumInputs() << " MIDI inputs"
        << (options.seconds > 0 ? " for " + juce::String (options.seconds) + " s" : juce::String (" until interrupted")) << "\n";

    const auto end = juce::Time::getMillisecondCounterHiRes() + (options.seconds > 0 ? options.seconds * 1000.0 : 1.0e18);
    pumpWhile ([&] { return juce::Time::getMillisecondCounterHiRes() < end; });
    monitor.stop();
    return CliExit::done;
}
