#include "CliRunner.h"

#include "../session/InterfaceSession.h"
#include "../log/MidiLogText.h"
#include "MidiMonitor.h"

#include <algorithm>

using namespace CliSupport;

namespace
{
const char* modeText (InterfaceMode mode)
{
    return mode == InterfaceMode::bootLoader ? "boot" : "app";
}

/** What a restart's session reported: its ACK, or why there was none. */
struct RestartWatch final : SessionListener
{
    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls&) override {}
    void progressChanged (int, int) override {}
    void statusChanged (UpdateStatus) override {}
    void firmwareFileChanged (const juce::String&) override {}
    void failed (const FailureReport& report) override { failure = report; }
    void restartAcknowledged (Protocol::ResetType) override { acknowledged = true; }
    void messageTransferred (const juce::MidiMessage&, bool) override {}

    bool acknowledged = false;
    std::optional<FailureReport> failure;
};

juce::String whyRestartFailed (const std::optional<FailureReport>& failure)
{
    if (failure.has_value() && failure->kind == SessionFailure::interfaceClaimed)
        return claimedText (*failure);

    if (failure.has_value() && failure->kind == SessionFailure::sendFailed)
        return "the restart was not sent: " + failure->problem + "; check its cable, then try again";

    return "it did not acknowledge the restart within " + juce::String (InterfaceSession::resetAckTimeoutMs / 1000)
           + " s: switch it off and on again, then try again";
}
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
    auto code = runCommand (options);

    // A result nobody can read is no success: say so where it can still be said.
    out.flush();
    err.flush();
    const bool outFailed = out.fail(), errFailed = err.fail();

    if (outFailed || errFailed)
    {
        const juce::String which = outFailed && errFailed ? "standard output and standard error"
                                   : outFailed            ? "standard output"
                                                          : "standard error";
        auto& stillOpen = errFailed ? out : err;
        stillOpen << "fennick-cli: could not write to " << which << " (closed or full): its report is lost\n";
        stillOpen.flush();

        if (code == CliExit::done)
            code = CliExit::outputFailed;
    }

    // Said when it happened; a record that is missing a line is no success either.
    if (reportFailed && code == CliExit::done)
        code = CliExit::outputFailed;

    return code;
}

int CliRunner::runCommand (const CliOptions& options)
{
    switch (options.command)
    {
        case CliOptions::Command::list: return list (options);
        case CliOptions::Command::update: return update (options);
        case CliOptions::Command::restart: return restart (options);
        case CliOptions::Command::monitor: return monitor (options);
        case CliOptions::Command::inspect: return inspect (options);
        case CliOptions::Command::version: out << CliOptions::versionText() << "\n"; return CliExit::done;
        case CliOptions::Command::help: break;
    }

    out << CliOptions::usage();
    return CliExit::done;
}

//==============================================================================
std::optional<std::vector<DeviceEntry>> CliRunner::discover()
{
    InterfaceSession session (backend);
    PortWatch watch ([this] (const juce::String& line) { notePortProblem (line); });
    session.addListener (&watch);
    session.startSearch();

    if (! pumpWhile ([&] { return session.getAwaitedReply() == AwaitedReply::deviceReplies; }))
        return std::nullopt;

    return session.getDevices();
}

void CliRunner::notePortProblem (const juce::String& text)
{
    if (portProblems.contains (text))
        return;

    portProblems.add (text);
    err << "fennick-cli: " << text << "\n";
}

void CliRunner::reportNothingFound()
{
    const auto problem = midiSystemProblem ? midiSystemProblem() : juce::String();

    if (! portProblems.isEmpty())
        err << "fennick-cli: no interface answered, and " << portProblems.size() << " MIDI port"
            << (portProblems.size() > 1 ? "s" : "") << " could not be used (named above): an interface behind "
            << (portProblems.size() > 1 ? "them" : "it") << " cannot be found; close the programs that use "
            << (portProblems.size() > 1 ? "them" : "it") << ", or plug it in again, then try again\n";
    else if (problem.isNotEmpty())
        err << "fennick-cli: no interface answered: the MIDI system is not available (" << problem << ")\n";
    else
        err << "fennick-cli: no interface answered: check that it is connected and switched on, and that no other "
               "program holds its MIDI ports\n";
}

int CliRunner::list (const CliOptions& options)
{
    const auto devices = discover();

    if (! devices)
        return Interruption::requested();

    if (options.json)
    {
        juce::Array<juce::var> array;

        for (auto& d : *devices)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("product", productText (d));
            object->setProperty ("productId", DeviceNaming::productIdText (d.productId));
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
        for (auto& d : *devices)
            out << productText (d) << "\tproduct ID " << DeviceNaming::productIdText (d.productId) << "\tserial "
                << serialText (d.serialNumber) << "\t" << modeText (d.mode) << "\tin \"" << d.inputName << "\"\tout \""
                << d.outputName << "\"\n";
    }

    if (devices->empty())
    {
        reportNothingFound();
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
        reportNothingFound();
        return std::nullopt;
    }

    std::vector<DeviceEntry> targets;

    for (auto& d : found)
        if ((options.all || d.serialNumber == *options.serialNumber)
            && (! options.productId.has_value() || d.productId == *options.productId))
            targets.push_back (d);

    // --serial names one interface: the same serial number on two products is
    // not a choice to make for the user.
    if (! options.all && targets.size() > 1)
    {
        juce::StringArray names;
        for (auto& d : targets)
            names.add (interfaceName (d) + " (--product " + DeviceNaming::productIdText (d.productId) + ")");

        err << "fennick-cli: --serial " << serialText (*options.serialNumber) << " names more than one interface: "
            << names.joinIntoString (", ") << "; add --product to say which\n";
        targetsAmbiguous = true;
        return std::nullopt;
    }

    if (targets.empty())
    {
        juce::StringArray names;
        for (auto& d : found)
            names.add (interfaceName (d));

        juce::String wanted ("interface");

        if (options.productId.has_value())
        {
            const auto id = DeviceNaming::productIdText (*options.productId);
            const auto name = DeviceNaming::productName (*options.productId);
            wanted = name.isNotEmpty() ? name + " (product ID " + id + ")" : "interface of product ID " + id;
        }

        if (options.serialNumber.has_value())
            wanted << " with serial number " << serialText (*options.serialNumber);

        err << "fennick-cli: no " << wanted << " was found; found: " << names.joinIntoString (", ") << "\n";
        return std::nullopt;
    }

    return targets;
}

std::vector<DeviceEntry> CliRunner::claimForRun (const std::vector<DeviceEntry>& devices,
                                                const std::function<void (const DeviceEntry&, const juce::String&)>& refused)
{
    auto& claims = InterfaceClaims::of (backend);
    std::vector<DeviceEntry> claimed;

    for (auto& d : devices)
    {
        auto result = claims.take (InterfaceClaims::interfaceKey (d.productId, d.serialNumber),
                                   InterfaceClaims::Access::exclusive);

        if (result.claim == nullptr)
        {
            refused (d, claimedText ({ SessionFailure::interfaceClaimed, AwaitedReply::nothing, 0, d.displayName, result.heldBy }));
            continue;
        }

        runClaims.push_back (std::move (result.claim));
        claimed.push_back (d);
    }

    return claimed;
}

std::vector<bool> CliRunner::restartAll (const std::vector<DeviceEntry>& devices, bool intoBootLoader,
                                         std::vector<juce::String>& reasons)
{
    std::vector<std::unique_ptr<InterfaceSession>> sessions (devices.size());
    std::vector<RestartWatch> listeners (devices.size());
    std::vector<bool> acknowledged (devices.size(), false);
    reasons.assign (devices.size(), {});

    // Interfaces behind one port one at a time, every group at once.
    const auto groups = groupBySharedPorts (devices);
    std::vector<size_t> next (groups.size(), 0);
    std::vector<bool> finished (devices.size(), false);

    auto startNext = [&] (size_t g)
    {
        while (next[g] < groups[g].size())
        {
            const auto i = groups[g][next[g]++];
            sessions[i] = std::make_unique<InterfaceSession> (backend);
            sessions[i]->addListener (&listeners[i]);

            if (sessions[i]->adoptDevice (devices[i]))
            {
                sessions[i]->sendDeviceCommand (intoBootLoader ? Protocol::ResetType::restartBootLoader
                                                               : Protocol::ResetType::restartApplication);
                return;
            }

            reasons[i] = "its MIDI ports could not be opened: close other programs that use them, then try again";
            finished[i] = true;
            sessions[i].reset();
        }
    };

    for (size_t g = 0; g < groups.size(); ++g)
        startNext (g);

    pumpWhile (
        [&]
        {
            bool any = false;

            for (size_t g = 0; g < groups.size(); ++g)
            {
                const auto i = groups[g][next[g] - 1];

                if (! finished[i] && sessions[i] != nullptr && ! sessions[i]->isRestartPending())
                {
                    finished[i] = true;
                    acknowledged[i] = listeners[i].acknowledged;

                    if (! acknowledged[i])
                        reasons[i] = whyRestartFailed (listeners[i].failure);

                    sessions[i].reset();
                    startNext (g);
                }

                any = any || std::any_of (groups[g].begin(), groups[g].end(), [&] (size_t k) { return ! finished[k]; });
            }

            return any;
        });

    for (size_t i = 0; i < devices.size(); ++i)
    {
        if (! finished[i])
            reasons[i] = sessions[i] != nullptr ? "interrupted before its restart was acknowledged: search again to see where it is"
                                                : "interrupted before its restart was sent: nothing was sent to it";
        sessions[i].reset();
    }

    // A USB interface may leave the bus before its ACK reaches the computer:
    // those whose ACK never came are looked for, once, in the mode asked.
    std::vector<size_t> unanswered;

    for (size_t i = 0; i < devices.size(); ++i)
        if (finished[i] && ! acknowledged[i] && listeners[i].failure.has_value()
            && listeners[i].failure->kind == SessionFailure::noReply)
            unanswered.push_back (i);

    if (! unanswered.empty() && Interruption::requested() == 0)
    {
        const auto mode = intoBootLoader ? InterfaceMode::bootLoader : InterfaceMode::application;

        if (const auto found = discover())
        {
            for (auto i : unanswered)
            {
                const bool back = std::any_of (found->begin(), found->end(), [&] (const DeviceEntry& d)
                                               { return d.id() == devices[i].id() && d.mode == mode; });

                if (back)
                {
                    acknowledged[i] = true;
                    reasons[i] = "its acknowledgement did not arrive, but a search found it there";
                }
            }
        }
    }

    return acknowledged;
}

int CliRunner::restart (const CliOptions& options)
{
    const auto found = discover();

    if (! found)
        return Interruption::requested();

    const auto targets = chooseTargets (options, *found);

    if (! targets)
        return targetsAmbiguous ? CliExit::badCommandLine : CliExit::nothingToDo;

    // Rows in the order the interfaces were found, whichever step settled each.
    ResultRows rows (*targets);

    const auto claimed = claimForRun (*targets, [&] (const DeviceEntry& d, const juce::String& why)
                                      { rows.set (d, "failed: " + why, true); });

    std::vector<juce::String> reasons;
    const auto acknowledged = restartAll (claimed, options.intoBootLoader, reasons);

    for (size_t i = 0; i < claimed.size(); ++i)
    {
        const auto& reason = reasons[i];
        rows.set (claimed[i],
                  acknowledged[i]                    ? juce::String ("restarted into its ")
                                                           + (options.intoBootLoader ? "boot loader" : "application")
                                                           + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
                  : reason.startsWith ("interrupted") ? reason
                                                      : "failed: " + reason,
                  ! acknowledged[i]);
    }

    printTable (out, rows.inOrder());

    if (Interruption::requested() != 0)
        return Interruption::requested();

    return rows.anyFailed() ? CliExit::failed : CliExit::done;
}

//==============================================================================
int CliRunner::monitor (const CliOptions& options)
{
    MidiMonitor monitor (backend, out);
    err << "fennick-cli: monitoring " << monitor.getNumInputs() << " MIDI inputs"
        << (options.seconds > 0 ? " for " + juce::String (options.seconds) + " s" : juce::String (" until interrupted")) << "\n";

    const auto end = juce::Time::getMillisecondCounterHiRes() + (options.seconds > 0 ? options.seconds * 1000.0 : 1.0e18);
    const bool ranOut = pumpWhile ([&] { return juce::Time::getMillisecondCounterHiRes() < end; });
    monitor.stop();
    return ranOut ? CliExit::done : Interruption::requested();
}
