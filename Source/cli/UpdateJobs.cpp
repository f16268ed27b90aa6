// fennick-cli update, its second half: the engine's batch of service runs
// (restarts first, the updates, the returns into the applications) driven on
// the command line's loop and put in its words. Every interface's outcome is
// settled once: its row of the table and, with --report, its line, written as
// soon as the outcome is known.

#include "CliRunner.h"
#include "ProgressReport.h"
#include "JobWords.h"
#include "../service/ServiceBatch.h"

#include <algorithm>

using namespace CliSupport;
using Outcome = UpdateRecord::Outcome;

void CliRunner::settle (ResultRows& rows, const DeviceEntry& d, Outcome outcome, const juce::String& reason,
                        bool meantAndNotDone, const JobFacts& facts)
{
    const auto text = [&]() -> juce::String
    {
        switch (outcome)
        {
            case Outcome::updated: return "updated" + (reason.isNotEmpty() ? ", " + reason : juce::String());
            case Outcome::skipped: return (dryRun ? "would skip it: " : "skipped: ") + reason;
            case Outcome::interrupted: return reason;
            case Outcome::failed: break;
        }

        return (dryRun ? "would fail: " : "failed: ") + reason;
    }();

    rows.set (d, text, meantAndNotDone);

    if (dryRun || (! reportFile.isOpen() && historyFile == nullptr && historyUnknown.isEmpty()))
        return;

    UpdateRecord record;
    record.time = juce::Time::getCurrentTime();
    record.device = d;
    record.fileName = firmware.name;
    record.fileSize = firmware.size;
    record.fileSha256 = firmware.sha256;
    record.framesSent = facts.framesSent;
    record.framesTotal = facts.framesTotal;
    record.outcome = outcome;
    // Read alone (jq), a reason is a whole sentence: an update's qualifier
    // ("but ...") only reads as one after "updated".
    record.reason = outcome == Outcome::updated ? text : reason;
    record.durationSeconds = facts.startedMs > 0.0 ? (juce::Time::getMillisecondCounterHiRes() - facts.startedMs) / 1000.0 : 0.0;
    record.confirmed = facts.confirmed;

    const auto line = record.toJsonLine();
    juce::String why;

    if (reportFile.isOpen() && ! reportFile.append (line, why))
    {
        err << "fennick-cli: the line for " << interfaceName (d) << " could not be added to the report (" << escaped (why)
            << "): the report misses it\n";
        reportFailed = true;
    }

    addToHistory (d, line);
}

void CliRunner::addToHistory (const DeviceEntry& d, const juce::String& line)
{
    // Not a failure of the update: the interface holds what it holds, and the
    // table and --report say so. The user hears that the history misses it.
    if (historyFile == nullptr)
    {
        if (historyUnknown.isNotEmpty())
            err << "fennick-cli: no history of updates can be kept (" << escaped (historyUnknown)
                << "): this run's updates are not recorded there\n";

        historyUnknown = {}; // said once
        return;
    }

    juce::String why;

    if (! historyFile->append (line, why))
        err << "fennick-cli: the line for " << interfaceName (d) << " could not be added to the history of updates "
            << escaped (juce::String::fromUTF8 (historyFile->getPath().c_str())) << " (" << escaped (why)
            << "): the history misses it; the update is not affected\n";
}

namespace
{
/** What a batch reports, handed to the command's own words. */
struct BatchWatch final : ServiceBatch::Listener
{
    std::function<void (const ServiceRun&, InterfaceMode, bool)> onSearching;
    std::function<void (const ServiceRun&)> onEnded;

    void searchingAgain (const ServiceRun& run, InterfaceMode mode, bool once) override
    {
        if (onSearching)
            onSearching (run, mode, once);
    }

    void runEnded (const ServiceRun& run) override { onEnded (run); }
};
} // namespace

void CliRunner::drive (ServiceBatch& batch, ProgressReport* progress, const std::function<void()>& started)
{
    PortWatch watch ([this] (const juce::String& line) { notePortProblem (line); });
    batch.addSearchListener (&watch);

    // An interruption before this point starts nothing.
    if (Interruption::requested() == 0)
    {
        batch.start();

        if (started)
            started();
    }

    bool interrupted = false, hurried = false;

    loop.runWhile (
        [&]
        {
            // The first interruption: no new frame, no new step; frames in flight may still be answered.
            if (! interrupted && Interruption::requested() != 0)
            {
                interrupted = true;
                batch.interrupt();
            }

            // The second: what was in flight is said, and not waited for.
            if (! hurried && Interruption::isHurried())
            {
                hurried = true;
                juce::StringArray inFlight;

                for (auto* job : batch.getRuns())
                    if (const auto frame = job->getFrameInFlight(); frame > 0)
                        inFlight.add ("frame " + juce::String (frame) + " of " + juce::String (job->getFrameCount()) + " to "
                                      + interfaceName (job->getDevice()));

                const auto line = "fennick-cli: interrupted again: "
                                  + (inFlight.isEmpty() ? juce::String ("no frame was in flight")
                                                        : "not waiting for the answer to " + inFlight.joinIntoString (", "));

                // Through the progress: on a terminal its next drawing would write over a line printed beside it.
                if (progress != nullptr)
                    progress->say (line);
                else
                    err << line << "\n";

                batch.abandon();
            }

            const bool anyLeft = batch.step();

            if (progress != nullptr)
                progress->show (false);

            return anyLeft;
        });

    if (progress != nullptr)
        progress->show (true);

    batch.closePorts();
}

int CliRunner::runJobs (const CliOptions& options, const FirmwareScan::Survey& survey, const std::vector<DeviceEntry>& toServe,
                        ResultRows& rows)
{
    // Before the batch: it lets the guard go as it ends.
    const auto sleepGuard = makeSleepGuard ? makeSleepGuard() : nullptr;
    ServiceBatch batch (backend, loop, toServe,
                        [&] (const DeviceEntry& d)
                        {
                            auto plan = ServicePlan::update (d, survey.find (d.productId)->image, ! options.noTimeout,
                                                             options.restartAppAfter);
                            plan.findAgainMs = rediscoveryTimeoutMs;
                            return plan;
                        });

    const auto seconds = rediscoveryTimeoutMs / 1000;
    BatchWatch watch;
    ProgressReport progress (err, errIsTerminal, batch.getRuns());

    watch.onEnded = [&] (const ServiceRun& job)
    {
        const auto& d = job.getDevice();
        const auto reason = JobWords::reasonFor (job);
        const bool confirmed = job.getEnding() == ServiceRun::Ending::confirmed;
        const JobFacts facts { job.getFramesSent(), job.getFrameCount(), job.getStartedMs(), confirmed };

        // Updated without a restart after: where it stands, and what starts its new firmware.
        if (job.getEnding() == ServiceRun::Ending::updated)
            progress.say ("fennick-cli: " + interfaceName (d) + " runs its boot loader, its new firmware not started: "
                          + "'fennick-cli restart app --serial " + serialText (d.serialNumber)
                          + "' starts it (or add --restart-app to the update)");

        switch (job.getOutcome())
        {
            // Restarted into its application was asked for and not found there: not done.
            case ServiceRun::Outcome::updated: settle (rows, d, Outcome::updated, reason, options.restartAppAfter && ! confirmed, facts); break;
            case ServiceRun::Outcome::interrupted: settle (rows, d, Outcome::interrupted, reason, true, facts); break;
            case ServiceRun::Outcome::restarted:
            case ServiceRun::Outcome::failed:
            case ServiceRun::Outcome::pending: settle (rows, d, Outcome::failed, reason, true, facts); break;
        }
    };

    watch.onSearching = [&] (const ServiceRun& run, InterfaceMode mode, bool once)
    {
        // A restart without its ACK is looked for in one search: no wait to announce.
        if (once)
            return;

        const auto line = "fennick-cli: waiting up to " + juce::String (seconds) + " s for " + interfaceName (run.getDevice())
                          + " to be found again in its " + (mode == InterfaceMode::bootLoader ? "boot loader" : "application");
        progress.say (line); // on a terminal, above the live lines
    };

    batch.setListener (&watch);
    // Never a reason to fail or hold back an update: said once, and the update goes on.
    batch.setSleepGuard (sleepGuard.get(),
                         [&] (const juce::String& why) { progress.say ("fennick-cli: could not keep the computer awake: " + why); });

    // The restarts first go out as the batch starts: said once they are on their way.
    drive (batch, &progress,
           [&]
           {
               for (auto* job : batch.getRuns())
                   if (job->isRestarting())
                       err << "fennick-cli: restarting " << interfaceName (job->getDevice())
                           << " into its boot loader: up to 20 s for it to acknowledge, then up to " << seconds
                           << " s for it to be found again\n";
           });

    printTable (out, rows.inOrder());

    if (Interruption::requested() != 0)
        return Interruption::requested();

    return rows.anyFailed() ? CliExit::failed : CliExit::done;
}
