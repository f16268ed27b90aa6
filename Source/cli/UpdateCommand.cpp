// fennick-cli update: the file, the interfaces it serves, the restarts into
// their boot loaders, then every update at once, each on its own ports (one
// after another where interfaces share a port), and with --restart-app each
// one's return into its application. Every interface's outcome is settled
// once: its row of the table and, with --report, its line.

#include "../firmware/FirmwareFile.h"
#include "../firmware/FirmwareInspection.h"
#include "CliRunner.h"
#include "ProgressReport.h"
#include "UpdateJob.h"

#include <algorithm>

using namespace CliSupport;
using Outcome = UpdateRecord::Outcome;

std::optional<juce::MemoryBlock> CliRunner::readFirmwareFile (const CliOptions& options)
{
    const auto& name = options.firmwareName;
    auto contents = FirmwareFile::read (options.firmwarePath);

    switch (contents.status)
    {
        case FirmwareFile::Status::notOpened:
            err << "fennick-cli: " << name << " could not be read (" << contents.reason
                << "): give the path of the firmware file (.mid)\n";
            return std::nullopt;

        case FirmwareFile::Status::tooLarge:
            err << "fennick-cli: " << name << " cannot be used: it holds more than "
                << (int) (FirmwareFile::sizeLimit / (1024 * 1024)) << " MiB, more than any firmware file\n";
            return std::nullopt;

        case FirmwareFile::Status::read: break;
    }

    return std::move (contents.bytes);
}

int CliRunner::update (const CliOptions& options)
{
    const auto& name = options.firmwareName;
    const auto bytes = readFirmwareFile (options);

    if (! bytes)
        return CliExit::fileUnusable;

    juce::MemoryInputStream stream (*bytes, false);
    const auto survey = FirmwareScan::survey (stream);

    if (! survey.holdsAnyFrame())
    {
        err << "fennick-cli: " << name << " cannot be used: it holds no firmware frame; give the firmware file of the release\n";
        return CliExit::fileUnusable;
    }

    dryRun = options.dryRun;
    firmware = { juce::File::createFileWithoutCheckingPath (name).getFileName(), FirmwareInspection::sha256Of (*bytes),
                 (int64_t) bytes->getSize() };

    // The report is opened before anything is sent: a run whose record cannot be kept does not start.
    if (! options.reportPath.empty() && ! dryRun)
    {
        juce::String why;

        if (! reportFile.open (options.reportPath, why))
        {
            err << "fennick-cli: the report " << options.reportName << " cannot be written (" << why
                << "): give a file in a folder you may write to\n";
            return CliExit::badCommandLine;
        }
    }

    const auto found = discover();

    if (! found)
    {
        err << "fennick-cli: interrupted while searching: nothing was sent to any interface\n";
        return Interruption::requested();
    }

    const auto targets = chooseTargets (options, *found);

    if (! targets)
        return CliExit::nothingToDo;

    // Which of them the file serves: a usable image for its product. One it
    // holds frames for, but not a usable image, counts as failed.
    ResultRows rows (*targets);
    std::vector<DeviceEntry> served;
    bool damagedForOne = false;

    for (auto& d : *targets)
    {
        if (survey.isUsableFor (d.productId))
        {
            served.push_back (d);
        }
        else if (survey.find (d.productId) != nullptr)
        {
            damagedForOne = true;
            settle (rows, d, Outcome::failed,
                    "the file's firmware for " + productPhrase (d.productId)
                        + " is damaged or incomplete: get a fresh copy of the file",
                    true);
        }
        else
        {
            settle (rows, d, Outcome::skipped, "the file holds no firmware for " + productPhrase (d.productId), false);
        }
    }

    if (served.empty())
    {
        err << "fennick-cli: " << name << " cannot be used to update "
            << (options.all ? juce::String ("any interface found") : interfaceName ((*targets)[0]))
            << ": choose the firmware file for its product\n";
        printTable (out, rows.inOrder());
        return damagedForOne ? CliExit::fileUnusable : CliExit::nothingToDo;
    }

    // Interfaces running their application: into the boot loader first, or skipped.
    std::vector<DeviceEntry> ready, toRestart;

    for (auto& d : served)
        (d.mode == InterfaceMode::bootLoader ? ready : toRestart).push_back (d);

    if (! options.restartBootFirst)
    {
        for (auto& d : toRestart)
            settle (rows, d, Outcome::skipped,
                    "it runs its application; add --restart-boot, or restart it into its boot loader first", true);
        toRestart.clear();
    }

    if (dryRun)
    {
        const auto frames = [&] (const DeviceEntry& d) { return juce::String (survey.find (d.productId)->image.size()); };

        for (auto& d : toRestart)
            rows.set (d, "would restart it into its boot loader, then send it " + frames (d) + " frames", false);

        for (auto& d : ready)
            rows.set (d, "would send it " + frames (d) + " frames", false);

        printTable (out, rows.inOrder());
        return rows.anyFailed() ? CliExit::failed : CliExit::done;
    }

    if (! toRestart.empty())
    {
        for (auto& d : toRestart)
            err << "fennick-cli: restarting " << interfaceName (d)
                << " into its boot loader: up to 20 s for it to acknowledge, then up to 30 s for it to be found again\n";

        std::vector<juce::String> reasons;
        const auto acknowledged = restartAll (toRestart, true, reasons);
        std::vector<DeviceEntry> waiting;

        for (size_t i = 0; i < toRestart.size(); ++i)
        {
            if (acknowledged[i])
                waiting.push_back (toRestart[i]);
            else
                settle (rows, toRestart[i], reasons[i].startsWith ("interrupted") ? Outcome::interrupted : Outcome::failed,
                        reasons[i], true);
        }

        const auto missing = awaitMode (waiting, InterfaceMode::bootLoader, [&] (const DeviceEntry& d) { ready.push_back (d); });

        for (auto& d : missing)
        {
            if (Interruption::requested() != 0)
                settle (rows, d, Outcome::interrupted,
                        "interrupted while it restarted into its boot loader: no frame was sent to it", true);
            else
                settle (rows, d, Outcome::failed,
                        "it was not found in its boot loader within " + juce::String (rediscoveryTimeoutMs / 1000)
                            + " s of its restart: check it, then run the update again",
                        true);
        }
    }

    return runJobs (options, survey, ready, rows);
}

std::vector<DeviceEntry> CliRunner::awaitMode (std::vector<DeviceEntry> waiting, InterfaceMode mode,
                                               const std::function<void (const DeviceEntry&)>& found)
{
    if (waiting.empty() || Interruption::requested() != 0)
        return waiting;

    juce::StringArray names;
    for (auto& d : waiting)
        names.add (interfaceName (d));

    const bool boot = mode == InterfaceMode::bootLoader;
    err << "fennick-cli: waiting up to " << rediscoveryTimeoutMs / 1000 << " s for " << names.joinIntoString (", ")
        << " to be found again in " << (waiting.size() > 1 ? "their " : "its ")
        << (boot ? (waiting.size() > 1 ? "boot loaders" : "boot loader") : (waiting.size() > 1 ? "applications" : "application"))
        << "\n";

    // One search after the other: each listens 500 ms.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + rediscoveryTimeoutMs;

    while (! waiting.empty() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto answered = discover();

        if (! answered)
            break;

        for (auto& d : *answered)
        {
            // Product ID and serial number together name an interface.
            auto it = std::find_if (waiting.begin(), waiting.end(),
                                    [&] (auto& w) { return w.productId == d.productId && w.serialNumber == d.serialNumber; });

            if (it != waiting.end() && d.mode == mode)
            {
                waiting.erase (it);
                found (d);
            }
        }
    }

    return waiting;
}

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
    record.reason = reason;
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
    std::vector<std::unique_ptr<UpdateJob>> jobs;

    for (auto& d : ready)
        jobs.push_back (std::make_unique<UpdateJob> (backend, d, survey.find (d.productId)->image, ! options.noTimeout,
                                                     options.restartAppAfter));

    // Interfaces behind one port one after another: the next starts when the
    // one before is done. An interruption before this point starts none.
    const auto groups = groupBySharedPorts (ready);
    std::vector<size_t> current (groups.size(), 0);
    std::vector<bool> settled (jobs.size(), false);
    std::vector<size_t> toConfirm; // restarted into their applications: found there again before they are settled
    bool interrupted = false;

    const auto factsOf = [] (const UpdateJob& job, bool confirmed) -> JobFacts
    { return { job.getFramesSent(), job.getFrameCount(), job.getStartedMs(), confirmed }; };

    const auto settleJob = [&] (size_t i)
    {
        auto& job = *jobs[i];
        const auto& d = job.getDevice();
        settled[i] = true;

        switch (job.getOutcome())
        {
            case UpdateJob::Outcome::updated:
                if (job.isRestartedIntoApplication())
                    toConfirm.push_back (i);
                else // restarted into its application was asked for and not done: not confirmed
                    settle (rows, d, Outcome::updated, job.getReason(), options.restartAppAfter, factsOf (job, false));
                break;

            case UpdateJob::Outcome::interrupted: settle (rows, d, Outcome::interrupted, job.getReason(), true, factsOf (job, false)); break;
            case UpdateJob::Outcome::failed:
            case UpdateJob::Outcome::pending: settle (rows, d, Outcome::failed, job.getReason(), true, factsOf (job, false)); break;
        }
    };

    if (Interruption::requested() == 0)
        for (auto& group : groups)
            jobs[group.front()]->start();

    ProgressReport progress (err, errIsTerminal, jobs);

    pump (
        [&]
        {
            // The first interruption: no new frame, no new job; frames in flight may still be answered.
            if (! interrupted && Interruption::requested() != 0)
            {
                interrupted = true;

                for (auto& job : jobs)
                    job->interrupt();
            }

            for (size_t g = 0; g < groups.size(); ++g)
            {
                auto& job = *jobs[groups[g][current[g]]];
                job.poll();

                if (job.isDone() && current[g] + 1 < groups[g].size())
                {
                    job.closePorts();
                    auto& nextJob = *jobs[groups[g][++current[g]]];

                    if (interrupted)
                        nextJob.interrupt();
                    else
                        nextJob.start();
                }
            }

            // Recorded as soon as each is done, so that a run cut short keeps what it did.
            for (size_t i = 0; i < jobs.size(); ++i)
                if (! settled[i] && jobs[i]->isDone())
                    settleJob (i);

            progress.show (false);
            return std::any_of (jobs.begin(), jobs.end(), [] (auto& j) { return ! j->isDone(); });
        });
    progress.show (true);

    for (size_t i = 0; i < jobs.size(); ++i)
        if (! settled[i])
            settleJob (i);

    // Back in its application: the interface answers the search there again.
    // (The protocol reads no version back: this proves it runs, not which release.)
    // Every job lets go of its ports first: on Windows a port still held could not be searched.
    for (auto& job : jobs)
        job->closePorts();

    std::vector<DeviceEntry> restarted;

    for (auto i : toConfirm)
        restarted.push_back (jobs[i]->getDevice());

    const auto jobFor = [&] (const DeviceEntry& d) -> const UpdateJob&
    {
        for (auto i : toConfirm)
            if (jobs[i]->getDevice().productId == d.productId && jobs[i]->getDevice().serialNumber == d.serialNumber)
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
