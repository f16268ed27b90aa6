#include "CliRunner.h"

#include "../session/InterfaceSession.h"
#include "../log/DeviceJson.h"
#include "../log/JsonText.h"
#include "../log/MidiLogText.h"
#include "JobWords.h"
#include "MidiMonitor.h"
#include "../service/ServiceBatch.h"

#include <algorithm>

using namespace CliSupport;

namespace
{
const char* modeText (InterfaceMode mode)
{
    return mode == InterfaceMode::bootLoader ? "boot" : "app";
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
    InterfaceSession session (backend, loop);
    PortWatch watch ([this] (const juce::String& line) { notePortProblem (line); });
    session.addListener (&watch);
    session.startSearch();

    if (! pumpWhile (loop, [&] { return session.getAwaitedReply() == AwaitedReply::deviceReplies; }))
        return std::nullopt;

    if (watch.listCut > 0)
        err << "fennick-cli: more than " << watch.listCut << " interfaces answered: only the first " << watch.listCut
            << " are taken, the others are ignored; disconnect the ones you do not need\n";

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
        err << "fennick-cli: no interface answered: the MIDI system is not available (" << escaped (problem) << ")\n";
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
            DeviceJson::addInterface (*object, d);
            object->setProperty ("mode", modeText (d.mode));
            array.add (juce::var (object));
        }

        out << JsonText::write (juce::var (array), JsonText::Layout::indented) << "\n";
    }
    else
    {
        for (auto& d : *devices)
            out << productText (d) << "\tproduct ID " << DeviceNaming::productIdText (d.productId) << "\tserial "
                << serialText (d.serialNumber) << "\t" << modeText (d.mode) << "\tin " << quoted (d.inputName) << "\tout "
                << quoted (d.outputName) << "\n";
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
    auto plan = ServicePlan::restart (options.intoBootLoader ? Protocol::ResetType::restartBootLoader
                                                             : Protocol::ResetType::restartApplication);
    plan.findAgainMs = rediscoveryTimeoutMs;
    ServiceBatch batch (backend, loop, *targets, [&] (const DeviceEntry&) { return plan; });

    struct RowWatch final : ServiceBatch::Listener
    {
        explicit RowWatch (ResultRows& r) : rows (r) {}
        void runEnded (const ServiceRun& run) override
        {
            rows.set (run.getDevice(), JobWords::restartRow (run), run.getOutcome() != ServiceRun::Outcome::restarted);
        }

        ResultRows& rows;
    } watch (rows);

    batch.setListener (&watch);
    drive (batch, nullptr);
    printTable (out, rows.inOrder());

    if (Interruption::requested() != 0)
        return Interruption::requested();

    return rows.anyFailed() ? CliExit::failed : CliExit::done;
}

//==============================================================================
int CliRunner::monitor (const CliOptions& options)
{
    MidiMonitor monitor (backend, loop, out, err);
    err << "fennick-cli: monitoring " << monitor.getNumInputs() << (monitor.getNumInputs() == 1 ? " MIDI input" : " MIDI inputs")
        << (options.seconds > 0 ? " for " + juce::String (options.seconds) + " s" : juce::String (" until interrupted")) << "\n";

    const auto end = juce::Time::getMillisecondCounterHiRes() + (options.seconds > 0 ? options.seconds * 1000.0 : 1.0e18);
    const bool ranOut = pumpWhile (loop, [&] { return juce::Time::getMillisecondCounterHiRes() < end; });
    monitor.stop();
    return ranOut ? CliExit::done : Interruption::requested();
}
