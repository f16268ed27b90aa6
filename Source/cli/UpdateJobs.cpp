// fennick-cli update, its second half: every ready interface's update at once,
// each on its own ports (one after another where interfaces share a port),
// then with --restart-app each one's return into its application. Every
// interface's outcome is settled once: its row of the table and, with
// --report, its line, written as soon as the outcome is known.

#include "CliRunner.h"
#include "ProgressReport.h"
#include "JobWords.h"
#include "../session/ServiceBatch.h"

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

    if (! reportFile.isOpen())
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

    juce::String why;

    if (! reportFile.append (record.toJsonLine(), why))
    {
        err << "fennick-cli: the line for " << interfaceName (d) << " could not be added to the report (" << why
            << "): the report misses it\n";
        reportFailed = true;
    }
}

int CliRunner::runJobs (const CliOptions& options, const FirmwareScan::Survey& survey, const std::vector<DeviceEntry>& ready,
                        ResultRows& rows)
{
    // Interfaces behind one port one after another: the next starts when the
    // one before is done. An interruption before this point starts none.
    ServiceBatch batch (
        backend, ready, [&survey] (const DeviceEntry& d) -> const FirmwareImage& { return survey.find (d.productId)->image; },
        ! options.noTimeout, options.restartAppAfter);
    const auto& jobs = batch.getJobs();
    std::vector<bool> settled (jobs.size(), false);
    std::vector<size_t> toConfirm; // restarted into their applications: found there again before they are settled
    bool interrupted = false, hurried = false;

    const auto factsOf = [] (const ServiceJob& job, bool confirmed) -> JobFacts
    { return { job.getFramesSent(), job.getFrameCount(), job.getStartedMs(), confirmed }; };

    const auto settleJob = [&] (size_t i)
    {
        auto& job = *jobs[i];
        const auto& d = job.getDevice();
        settled[i] = true;

        switch (job.getOutcome())
        {
            case ServiceJob::Outcome::updated:
                if (job.isRestartedIntoApplication())
                    toConfirm.push_back (i);
                else // restarted into its application was asked for and not done: not confirmed
                    settle (rows, d, Outcome::updated, JobWords::reasonFor (job), options.restartAppAfter, factsOf (job, false));
                break;

            case ServiceJob::Outcome::interrupted: settle (rows, d, Outcome::interrupted, JobWords::reasonFor (job), true, factsOf (job, false)); break;
            case ServiceJob::Outcome::failed:
            case ServiceJob::Outcome::pending: settle (rows, d, Outcome::failed, JobWords::reasonFor (job), true, factsOf (job, false)); break;
        }
    };

    if (Interruption::requested() == 0)
        batch.start();

    ProgressReport progress (err, errIsTerminal, jobs);

    pump (
        [&]
        {
            // The first interruption: no new frame, no new job; frames in flight may still be answered.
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

                for (auto& job : jobs)
                    if (const auto frame = job->getFrameInFlight(); frame > 0)
                        inFlight.add ("frame " + juce::String (frame) + " of " + juce::String (job->getFrameCount()) + " to "
                                      + interfaceName (job->getDevice()));

                // Through the progress: on a terminal its next drawing would write over a line printed beside it.
                progress.say ("fennick-cli: interrupted again: "
                              + (inFlight.isEmpty() ? juce::String ("no frame was in flight")
                                                    : "not waiting for the answer to " + inFlight.joinIntoString (", ")));

                batch.abandon();
            }

            const bool anyLeft = batch.step();

            // Recorded as soon as each is done, so that a run cut short keeps what it did.
            for (size_t i = 0; i < jobs.size(); ++i)
                if (! settled[i] && jobs[i]->isDone())
                    settleJob (i);

            progress.show (false);
            return anyLeft;
        });
    progress.show (true);

    for (size_t i = 0; i < jobs.size(); ++i)
        if (! settled[i])
            settleJob (i);

    // Back in its application: the interface answers the search there again.
    // (The protocol reads no version back: this proves it runs, not which release.)
    // Every job lets go of its ports first: on Windows a port still held could not be searched.
    batch.closePorts();

    std::vector<DeviceEntry> restarted;

    for (auto i : toConfirm)
        restarted.push_back (jobs[i]->getDevice());

    const auto jobFor = [&] (const DeviceEntry& d) -> const ServiceJob&
    {
        for (auto i : toConfirm)
            if (jobs[i]->getDevice().id() == d.id())
                return *jobs[i];

        jassertfalse;
        return *jobs[toConfirm.front()];
    };

    const auto missing = awaitMode (restarted, InterfaceMode::application,
                                    [&] (const DeviceEntry& d)
                                    {
                                        settle (rows, jobFor (d).getDevice(), Outcome::updated, "running its application",
                                                false, factsOf (jobFor (d), true));
                                    });

    for (auto& d : missing)
        settle (rows, d, Outcome::updated,
                Interruption::requested() != 0 ? juce::String ("but interrupted before it was found running its application")
                                               : "but it did not come back in its application within "
                                                     + juce::String (rediscoveryTimeoutMs / 1000) + " s",
                true, factsOf (jobFor (d), false));

    printTable (out, rows.inOrder());

    if (Interruption::requested() != 0)
        return Interruption::requested();

    return rows.anyFailed() ? CliExit::failed : CliExit::done;
}
