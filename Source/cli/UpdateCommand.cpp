// fennick-cli update: the file, the interfaces it serves, the restarts into
// their boot loaders, then every update at once, each on its own ports (one
// after another where interfaces share a port).

#include "../firmware/FirmwareFile.h"
#include "CliRunner.h"
#include "ProgressReport.h"
#include "UpdateJob.h"

#include <algorithm>

using namespace CliSupport;

int CliRunner::update (const CliOptions& options)
{
    const auto& name = options.firmwareName;
    const auto contents = FirmwareFile::read (options.firmwarePath);

    switch (contents.status)
    {
        case FirmwareFile::Status::notOpened:
            err << "fennick-cli: " << name << " could not be read (" << contents.reason
                << "): give the path of the firmware file (.mid)\n";
            return CliExit::fileUnusable;

        case FirmwareFile::Status::tooLarge:
            err << "fennick-cli: " << name << " cannot be used: it holds more than "
                << (int) (FirmwareFile::sizeLimit / (1024 * 1024)) << " MiB, more than any firmware file\n";
            return CliExit::fileUnusable;

        case FirmwareFile::Status::read: break;
    }

    juce::MemoryInputStream stream (contents.bytes, false);
    const auto survey = FirmwareScan::survey (stream);

    if (! survey.holdsAnyFrame())
    {
        err << "fennick-cli: " << name << " cannot be used: it holds no firmware frame; give the firmware file of the release\n";
        return CliExit::fileUnusable;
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
            rows.set (d,
                      "failed: the file's firmware for " + productPhrase (d.productId)
                          + " is damaged or incomplete: get a fresh copy of the file",
                      true);
        }
        else
        {
            rows.set (d, "skipped: the file holds no firmware for " + productPhrase (d.productId), false);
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
            rows.set (d, "skipped: it runs its application; add --restart-boot, or restart it into its boot loader first",
                      true);
        toRestart.clear();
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
                rows.set (toRestart[i], reasons[i].startsWith ("interrupted") ? reasons[i] : "failed: " + reasons[i], true);
        }

        awaitBootLoaders (waiting, ready, rows);
    }

    return runJobs (options, survey, ready, rows);
}

void CliRunner::awaitBootLoaders (std::vector<DeviceEntry> waiting, std::vector<DeviceEntry>& ready, ResultRows& rows)
{
    if (waiting.empty())
        return;

    juce::StringArray names;
    for (auto& d : waiting)
        names.add (interfaceName (d));

    err << "fennick-cli: waiting up to " << rediscoveryTimeoutMs / 1000 << " s for " << names.joinIntoString (", ")
        << " to be found again in " << (waiting.size() > 1 ? "their boot loaders" : "its boot loader") << "\n";

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + rediscoveryTimeoutMs;

    while (! waiting.empty() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto found = discover();

        if (! found)
            break;

        for (auto& d : *found)
        {
            // Product ID and serial number together name an interface.
            auto it = std::find_if (waiting.begin(), waiting.end(),
                                    [&] (auto& w) { return w.productId == d.productId && w.serialNumber == d.serialNumber; });

            if (it != waiting.end() && d.mode == InterfaceMode::bootLoader)
            {
                ready.push_back (d);
                waiting.erase (it);
            }
        }
    }

    for (auto& d : waiting)
        rows.set (d,
                  Interruption::requested() != 0
                      ? juce::String ("interrupted while it restarted into its boot loader: no frame was sent to it")
                      : juce::String ("failed: it was not found in its boot loader within 30 s of its restart: check it, "
                                      "then run the update again"),
                  true);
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
    bool interrupted = false;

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

            progress.show (false);
            return std::any_of (jobs.begin(), jobs.end(), [] (auto& j) { return ! j->isDone(); });
        });
    progress.show (true);

    for (auto& job : jobs)
    {
        const auto& d = job->getDevice();
        const auto& reason = job->getReason();

        switch (job->getOutcome())
        {
            case UpdateJob::Outcome::updated: rows.set (d, "updated" + (reason.isNotEmpty() ? ", " + reason : juce::String()), false); break;
            case UpdateJob::Outcome::interrupted: rows.set (d, reason, true); break;
            case UpdateJob::Outcome::failed:
            case UpdateJob::Outcome::pending: rows.set (d, "failed: " + reason, true); break;
        }
    }

    printTable (out, rows.inOrder());

    if (Interruption::requested() != 0)
        return Interruption::requested();

    return rows.anyFailed() ? CliExit::failed : CliExit::done;
}
