// fennick-cli update: the file, the interfaces it serves, the restarts into
// their boot loaders, then every update at once, each on its own ports.

#include "../firmware/FirmwareScan.h"
#include "CliRunner.h"
#include "CliSupport.h"
#include "ProgressReport.h"
#include "UpdateJob.h"

#include <algorithm>

using namespace CliSupport;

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

    ProgressReport progress (err, errIsTerminal, jobs);

    pumpWhile (
        [&]
        {
            progress.show (false);
            return std::any_of (jobs.begin(), jobs.end(), [] (auto& j) { return ! j->isDone(); });
        });
    progress.show (true);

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
