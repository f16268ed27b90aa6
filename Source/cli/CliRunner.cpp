/*
 * Carries out one command of the command line and turns its end into an exit code. Commands that
 * act on interfaces search first and get an empty optional when interrupted, which they answer
 * with Interruption::requested() as the code. A restart goes on from there: chooseTargets narrows
 * what was found, a ServiceBatch does the work, and ResultRows collects the outcomes for the
 * table. Members carry facts between the steps: portProblems, waitedSeconds and targetsAmbiguous
 * are set while searching or choosing and read later for messages and exit codes, so the wait must
 * come before the choice.
 */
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
// Any mode other than the boot loader reads "app".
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
    // Both streams are flushed before they are asked, since buffered text may fail only when it is
    // really written.
    err.flush();
    const bool outFailed = out.fail(), errFailed = err.fail();

    if (outFailed || errFailed)
    {
        const juce::String which = outFailed && errFailed ? "standard output and standard error"
                                   : outFailed            ? "standard output"
                                                          : "standard error";
        // The standard error stream carries the message unless it is the one that failed. When
        // both have failed the words go nowhere, and only the exit code tells.
        auto& stillOpen = errFailed ? out : err;
        stillOpen << "fennick-cli: could not write to " << which << " (closed or full): its report is lost\n";
        stillOpen.flush();

        // A code that already tells of a failure stays: it says more than the lost output does.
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
        case CliOptions::Command::history: return history (options);
        case CliOptions::Command::version: out << CliOptions::versionText() << "\n"; return CliExit::done;
        // Leaves the switch for the usage text below, which counts as a success because it was
        // asked for.
        case CliOptions::Command::help: break;
    }

    out << CliOptions::usage();
    return CliExit::done;
}

//==============================================================================
std::optional<std::vector<DeviceEntry>> CliRunner::discover()
{
    // Each search has its own session, so a repeated search starts afresh; what must outlast it,
    // such as the port problems said, is kept in the runner.
    InterfaceSession session (backend, loop);
    PortWatch watch ([this] (const juce::String& line) { notePortProblem (line); });
    // Added before the search starts, so that a port problem reported during startSearch is heard
    // too.
    session.addListener (&watch);
    session.startSearch();

    // The session ends the wait, not a clock here: the loop runs until the session no longer
    // awaits device replies. An interruption discards whatever had answered by then.
    if (! pumpWhile (loop, [&] { return session.getAwaitedReply() == AwaitedReply::deviceReplies; }))
        return std::nullopt;

    if (watch.listCut > 0)
        err << "fennick-cli: more than " << watch.listCut << " interfaces answered: only the first " << watch.listCut
            << " are taken, the others are ignored; disconnect the ones you do not need\n";

    return session.getDevices();
}

namespace
{
// Without a product the serial number alone decides, so one name can fit interfaces of several
// products; chooseTargets refuses that case.
bool isNamed (const DeviceEntry& d, const CliRunner::NamedInterface& n)
{
    return d.serialNumber == n.serialNumber && (! n.productId.has_value() || d.productId == *n.productId);
}

/** Everything a command waits for answered: each interface named, or under --all any one that fits. */
bool allAnswered (const CliOptions& options, const std::vector<DeviceEntry>& found, const std::vector<CliRunner::NamedInterface>& named)
{
    // One fitting interface is enough under --all, so the wait ends with the first search that
    // finds one, even if others would answer later.
    if (options.all)
        return std::any_of (found.begin(), found.end(),
                            [&] (const DeviceEntry& d) { return ! options.productId.has_value() || d.productId == *options.productId; });

    // An empty list of names counts as answered, so nothing is waited for then.
    return std::all_of (named.begin(), named.end(),
                        [&] (const CliRunner::NamedInterface& n)
                        { return std::any_of (found.begin(), found.end(), [&] (const DeviceEntry& d) { return isNamed (d, n); }); });
}
} // namespace

std::optional<std::vector<DeviceEntry>> CliRunner::discoverWaiting (const CliOptions& options, const std::vector<NamedInterface>& named)
{
    constexpr double searchEveryMs = 1000.0;
    // Taken before the first search, so the time spent searching counts towards the wait. With a 3
    // s wait and searches of 0.5 s, they start at 0, 1.5 and 3 s, and the wait is given up at 3.5
    // s.
    const auto deadline = loop.getMillisecondsNow() + options.waitSeconds * 1000.0;
    waitedSeconds = 0;

    for (bool first = true;; first = false)
    {
        auto found = discover();

        // An interruption, a command without a wait and a complete answer all end here, with
        // waitedSeconds still 0, so that no message speaks of a wait that ran out.
        if (! found || options.waitSeconds <= 0 || allAnswered (options, *found, named))
            return found;

        const auto now = loop.getMillisecondsNow();

        // Checked after a search, so one more search is made once the deadline is reached.
        if (now >= deadline)
        {
            // What did answer is still returned: chooseTargets may serve those and report the rest
            // as missing.
            waitedSeconds = options.waitSeconds;
            return found;
        }

        // Said once, and only after the first search fell short, so a command whose interfaces
        // answer at once stays quiet.
        if (first)
            err << "fennick-cli: waiting up to " << options.waitSeconds << " s for "
                << (options.all ? "an interface" : named.size() == 1 ? "the interface named" : "the interfaces named")
                << " to answer: searching again every second (Ctrl+C ends the wait)\n";

        // A second between searches, or what is left of the wait; Ctrl+C ends it at once.
        const auto until = std::min (now + searchEveryMs, deadline);

        if (! pumpWhile (loop, [&] { return loop.getMillisecondsNow() < until; }))
            return std::nullopt;
    }
}

juce::String CliRunner::waitedWords() const
{
    // The leading space lets the words follow any sentence, and the empty string leaves that
    // sentence as it is.
    return waitedSeconds > 0 ? " within the " + juce::String (waitedSeconds) + " s waited" : juce::String();
}

juce::String CliRunner::notAnsweredWords() const
{
    return waitedSeconds > 0 ? "it did not answer" + waitedWords() : juce::String ("it did not answer the search");
}

void CliRunner::notePortProblem (const juce::String& text)
{
    // A search repeated during a wait meets the same blocked port again; comparing the whole text
    // keeps it to one line per run.
    if (portProblems.contains (text))
        return;

    portProblems.add (text);
    // Written as it comes: PortWatch has escaped the names in it already, and a second pass would
    // double the backslash of an "\x1b".
    err << "fennick-cli: " << text << "\n";
}

void CliRunner::reportNothingFound()
{
    // The function may be unset, and calling an empty std::function throws, so it is asked for
    // first.
    const auto problem = midiSystemProblem ? midiSystemProblem() : juce::String();
    const auto waited = waitedWords();

    // The most specific cause wins: ports that were seen but could not be used, then a MIDI system
    // that is not available, then general advice.
    if (! portProblems.isEmpty())
        err << "fennick-cli: no interface answered" << waited << ", and " << portProblems.size() << " MIDI port"
            << (portProblems.size() > 1 ? "s" : "") << " could not be used (named above): an interface behind "
            << (portProblems.size() > 1 ? "them" : "it") << " cannot be found; close the programs that use "
            << (portProblems.size() > 1 ? "them" : "it") << ", or plug it in again, then try again\n";
    else if (problem.isNotEmpty())
        err << "fennick-cli: no interface answered" << waited << ": the MIDI system is not available (" << escaped (problem) << ")\n";
    else
        err << "fennick-cli: no interface answered" << waited << ": check that it is connected and switched on, and that no other "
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
            // The var made below holds a counted reference to the object and frees it with the
            // last holder, so it is not deleted here.
            auto* object = new juce::DynamicObject();
            DeviceJson::addInterface (*object, d);
            object->setProperty ("mode", modeText (d.mode));
            array.add (juce::var (object));
        }

        out << JsonText::write (juce::var (array), JsonText::Layout::indented) << "\n";
    }
    else
    {
        // Fields are separated by tabs. The port names come from outside and go through quoted(),
        // which turns a tab or line break in a name into \x09 or \x0a, so each interface stays on
        // one line with its columns intact.
        for (auto& d : *devices)
            out << productText (d) << "\tproduct ID " << DeviceNaming::productIdText (d.productId) << "\tserial "
                << serialText (d.serialNumber) << "\t" << modeText (d.mode) << "\tin " << quoted (d.inputName) << "\tout "
                << quoted (d.outputName) << "\n";
    }

    // Comes after the output, so a JSON reader still gets a valid empty array while the
    // explanation goes to the error stream.
    if (devices->empty())
    {
        reportNothingFound();
        return CliExit::nothingToDo;
    }

    return CliExit::done;
}

//==============================================================================
std::vector<CliRunner::NamedInterface> CliRunner::namedBySerial (const CliOptions& options)
{
    std::vector<NamedInterface> named;

    // One --product applies to every serial number given; without it each name keeps an empty
    // product and matches by number alone.
    for (auto serial : options.serialNumbers)
        named.push_back ({ serial, options.productId });

    return named;
}

namespace
{
/** "Harlune SN 00000002" where the product is known, "serial number 00000002" where not. */
juce::String namedText (const CliRunner::NamedInterface& n)
{
    return n.productId.has_value() ? productText (*n.productId) + " SN " + serialText (n.serialNumber)
                                   : "serial number " + serialText (n.serialNumber);
}
} // namespace

std::optional<CliRunner::Targets> CliRunner::chooseTargets (const CliOptions& options, const std::vector<DeviceEntry>& found,
                                                            const std::vector<NamedInterface>& named)
{
    // With no answer at all, the cause is likely common to all the names, so it is told once
    // instead of listing each name as missing.
    if (found.empty())
    {
        reportNothingFound();
        return std::nullopt;
    }

    Targets targets;

    // In the order found, whichever order they were named in.
    for (auto& d : found)
        if (options.all ? (! options.productId.has_value() || d.productId == *options.productId)
                        : std::any_of (named.begin(), named.end(), [&] (const NamedInterface& n) { return isNamed (d, n); }))
            targets.found.push_back (d);

    // A serial number names one interface: the same serial number on two
    // products is not a choice to make for the user.
    for (auto& n : named)
    {
        // Serial number 7 named without a product, and found on two products, gives two matches
        // here; with a product only one of them is left.
        std::vector<DeviceEntry> matches;
        std::copy_if (found.begin(), found.end(), std::back_inserter (matches), [&] (const DeviceEntry& d) { return isNamed (d, n); });

        if (matches.empty())
            targets.missing.push_back (n);

        if (matches.size() <= 1)
            continue;

        juce::StringArray names;
        for (auto& d : matches)
            names.add (interfaceName (d) + " (--product " + DeviceNaming::productIdText (d.productId) + ")");

        err << "fennick-cli: --serial " << serialText (n.serialNumber) << " names more than one interface: "
            << names.joinIntoString (", ") << "; add --product to say which\n";
        // Noted without returning yet, so that every ambiguous serial number is reported in one
        // run. The caller reads the flag to tell a bad command line from nothing found.
        targetsAmbiguous = true;
    }

    if (targetsAmbiguous)
        return std::nullopt;

    juce::StringArray foundNames;
    for (auto& d : found)
        foundNames.add (interfaceName (d));

    if (targets.found.empty())
    {
        juce::String wanted ("interface");

        // Narrows the wording to the product asked for, falling back to its ID when it has no
        // known name.
        if (options.productId.has_value())
        {
            const auto id = DeviceNaming::productIdText (*options.productId);
            const auto name = DeviceNaming::productName (*options.productId);
            wanted = name.isNotEmpty() ? name + " (product ID " + id + ")" : "interface of product ID " + id;
        }

        // One --serial is said as it always was; several, or a report's, by name each.
        const bool oneBySerial = named.size() == 1 && named[0].productId == options.productId;

        if (oneBySerial)
            wanted << " with serial number " << serialText (named[0].serialNumber);

        // The other branch serves --all and a single --serial, whose wish fits into one phrase.
        if (! named.empty() && ! oneBySerial)
        {
            juce::StringArray names;
            for (auto& n : named)
                names.add (namedText (n));

            err << "fennick-cli: none of the interfaces named was found (" << names.joinIntoString (", ")
                << (waitedSeconds > 0 ? "; they did not answer" + waitedWords() : juce::String())
                << "); found: " << foundNames.joinIntoString (", ") << "\n";
        }
        else
            err << "fennick-cli: no " << wanted << " was found"
                << waitedWords() << "; found: " << foundNames.joinIntoString (", ") << "\n";

        return std::nullopt;
    }

    // Named beside others that were found: the others are served, and this one fails the run.
    if (! targets.missing.empty())
    {
        juce::StringArray names;
        for (auto& n : targets.missing)
            names.add (namedText (n));

        err << "fennick-cli: not found: " << names.joinIntoString (", ") << " (" << notAnsweredWords() << "); found: "
            << foundNames.joinIntoString (", ") << "\n";
    }

    return targets;
}

void CliRunner::addMissingRows (ResultRows& rows, const Targets& targets) const
{
    // A dash fills the product column where only the serial number is known. Each of these rows
    // also marks the whole command as failed, even if every interface found is restarted.
    for (auto& n : targets.missing)
        rows.addMissing ({ serialText (n.serialNumber), n.productId.has_value() ? productText (*n.productId) : juce::String ("-"),
                           "failed: not found: " + notAnsweredWords() + "; check that it is connected and switched on" });
}

int CliRunner::restart (const CliOptions& options)
{
    const auto found = discoverWaiting (options, namedBySerial (options));

    if (! found)
        return Interruption::requested();

    const auto targets = chooseTargets (options, *found, namedBySerial (options));

    // An ambiguous serial number is for the user to correct on the command line; otherwise there
    // was simply nothing to restart.
    if (! targets)
        return targetsAmbiguous ? CliExit::badCommandLine : CliExit::nothingToDo;

    // Rows in the order the interfaces were found, whichever step settled each.
    ResultRows rows (targets->found);
    addMissingRows (rows, *targets);
    auto plan = ServicePlan::restart (options.intoBootLoader ? Protocol::ResetType::restartBootLoader
                                                             : Protocol::ResetType::restartApplication);
    // Set before the batch is made. The batch's function refers to this plan rather than owning
    // it, so the plan has to outlive the batch.
    plan.findAgainMs = rediscoveryTimeoutMs;
    ServiceBatch batch (backend, loop, targets->found, [&] (const DeviceEntry&) { return plan; });

    struct RowWatch final : ServiceBatch::Listener
    {
        explicit RowWatch (ResultRows& r) : rows (r) {}
        void runEnded (const ServiceRun& run) override
        {
            // Any outcome but a completed restart makes the command fail; the row's place was
            // fixed when the table was made from the targets.
            rows.set (run.getDevice(), JobWords::restartRow (run), run.getOutcome() != ServiceRun::Outcome::restarted);
        }

        ResultRows& rows;
    } watch (rows);

    // Set before the loop runs, so that no run can end unheard and leave its interface without a
    // row.
    batch.setListener (&watch);
    drive (batch, nullptr);
    // Printed after an interruption too, so that the outcomes reached until then are not lost.
    printTable (out, rows.inOrder());

    // An interruption decides the exit code before any failed row does.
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

    // Without a number of seconds the end lies 1.0e18 ms ahead, which is never reached, so only an
    // interruption ends the monitoring.
    const auto end = juce::Time::getMillisecondCounterHiRes() + (options.seconds > 0 ? options.seconds * 1000.0 : 1.0e18);
    const bool ranOut = pumpWhile (loop, [&] { return juce::Time::getMillisecondCounterHiRes() < end; });
    // Stopped whichever way the loop ended, before the exit code is chosen.
    monitor.stop();
    return ranOut ? CliExit::done : Interruption::requested();
}
