// fennick-cli update, its first half: the file, the report, the interfaces
// the file serves and the dry run; the run itself is in UpdateJobs.cpp.

#include "../firmware/FirmwareFile.h"
#include "../firmware/FirmwareFit.h"
#include "../firmware/FirmwareInspection.h"
#include "CliRunner.h"
#include "Interruption.h"
#include "RetryReport.h"

#include <algorithm>

using namespace CliSupport;
using Outcome = UpdateRecord::Outcome;

std::optional<juce::MemoryBlock> CliRunner::readFirmwareFile (const CliOptions& options)
{
    const auto& name = options.firmwareName;
    // A FIFO nobody writes to must not outlast the first Ctrl+C or request to end.
    auto contents = FirmwareFile::read (options.firmwarePath, FirmwareFile::sizeLimit, [] { return Interruption::requested() != 0; });

    switch (contents.status)
    {
        case FirmwareFile::Status::notOpened:
            err << "fennick-cli: " << escaped (name) << " could not be read (" << escaped (contents.reason)
                << "): give the path of the firmware file (.mid)\n";
            return std::nullopt;

        case FirmwareFile::Status::tooLarge:
            err << "fennick-cli: " << escaped (name) << " cannot be used: it holds more than "
                << (int) (FirmwareFile::sizeLimit / (1024 * 1024)) << " MiB, more than any firmware file\n";
            return std::nullopt;

        case FirmwareFile::Status::read: break;
    }

    return std::move (contents.bytes);
}

std::optional<std::vector<CliRunner::NamedInterface>> CliRunner::readRetry (const CliOptions& options, int& code)
{
    const auto name = escaped (options.retryName);
    const auto contents = RetryReport::read (options.retryPath);
    code = CliExit::badCommandLine;

    switch (contents.status)
    {
        case RetryReport::Status::notOpened:
            err << "fennick-cli: the report " << name << " could not be read (" << escaped (contents.reason)
                << "): give the file that --report wrote\n";
            return std::nullopt;

        case RetryReport::Status::notAFile:
            err << "fennick-cli: the report " << name << " is not a file (a folder, a pipe or a device): it is not read; "
                << "give the file that --report wrote\n";
            return std::nullopt;

        case RetryReport::Status::tooLarge:
            err << "fennick-cli: the report " << name << " holds more than " << (int) (RetryReport::sizeLimit / (1024 * 1024))
                << " MiB, more than is read for --retry: give the report of the run to retry\n";
            return std::nullopt;

        case RetryReport::Status::read: break;
    }

    if (contents.linesSkipped > 0)
        err << "fennick-cli: " << contents.linesSkipped << (contents.linesSkipped == 1 ? " line" : " lines") << " of the report "
            << name << " skipped: not a line that --report writes\n";

    std::vector<NamedInterface> named;
    juce::StringArray names;

    for (auto& unit : contents.notUpdated)
    {
        if (options.productId.has_value() && unit.productId != *options.productId)
            continue;

        named.push_back ({ unit.serialNumber, unit.productId });
        names.add (productText (unit.productId) + " SN " + serialText (unit.serialNumber));
    }

    if (named.empty())
    {
        err << "fennick-cli: the report " << name << " names no interface"
            << (options.productId.has_value() ? " of " + productPhrase (*options.productId) : juce::String())
            << " whose last line is other than updated (" << contents.linesTaken << (contents.linesTaken == 1 ? " line" : " lines")
            << " read): nothing to retry\n";
        code = CliExit::nothingToDo;
        return std::nullopt;
    }

    err << "fennick-cli: retrying " << (int) named.size() << (named.size() == 1 ? " interface" : " interfaces")
        << " not updated in " << name << ": " << names.joinIntoString (", ") << "\n";
    return named;
}

int CliRunner::update (const CliOptions& options)
{
    const auto& name = options.firmwareName;
    const auto bytes = readFirmwareFile (options);

    if (! bytes)
        return Interruption::requested() != 0 ? Interruption::requested() : CliExit::fileUnusable;

    const auto sha256 = FirmwareInspection::sha256Of (*bytes);

    // Before anything else is said of it: the wrong file is refused as that, whatever it holds.
    if (options.expectedSha256.isNotEmpty() && sha256 != options.expectedSha256)
    {
        err << "fennick-cli: " << escaped (name) << " is not the file expected: its SHA-256 is " << sha256
            << ", --expect-sha256 gives " << options.expectedSha256 << "; nothing was sent to any interface\n";
        return CliExit::fileUnusable;
    }

    juce::MemoryInputStream stream (*bytes, false);
    const auto survey = FirmwareScan::survey (stream);

    if (! survey.holdsAnyFrame())
    {
        err << "fennick-cli: " << escaped (name) << " cannot be used: it holds no firmware frame; give the firmware file of the release\n";
        return CliExit::fileUnusable;
    }

    dryRun = options.dryRun;
    firmware = { juce::File::createFileWithoutCheckingPath (name).getFileName(), sha256, (int64_t) bytes->getSize() };

    // Read whole before the report is opened: --retry and --report may name one file, appended to by this run.
    auto named = namedBySerial (options);

    if (! options.retryPath.empty())
    {
        int code = CliExit::badCommandLine;
        auto fromReport = readRetry (options, code);

        if (! fromReport)
            return code;

        named = std::move (*fromReport);
    }

    // The report is opened before anything is sent: a run whose record cannot be kept does not start.
    if (! options.reportPath.empty() && ! dryRun)
    {
        // Appended to, the release file would be damaged for every later update.
        if (isSameFile (options.reportPath, options.firmwarePath))
        {
            err << "fennick-cli: the report " << escaped (options.reportName) << " is the firmware file " << escaped (name)
                << ": give the report a file of its own\n";
            return CliExit::badCommandLine;
        }

        juce::String why;
        reportFile.setStopAsked ([] { return Interruption::requested() != 0; });

        if (! reportFile.open (options.reportPath, why))
        {
            err << "fennick-cli: the report " << escaped (options.reportName) << " cannot be written (" << escaped (why)
                << "): give a file in a folder you may write to\n";
            return CliExit::badCommandLine;
        }
    }

    // The history is opened at its first line: a run that updates nothing makes no file.
    if (historyLocation && ! dryRun)
    {
        juce::String why;
        const auto path = historyLocation (why);

        if (path.empty())
            historyUnknown = why.isNotEmpty() ? why : juce::String ("no folder for it is known");
        else
            historyFile = std::make_unique<HistoryFile> (path, [] { return Interruption::requested() != 0; });
    }

    const auto found = discoverWaiting (options, named);

    if (! found)
    {
        err << "fennick-cli: interrupted while searching: nothing was sent to any interface\n";
        return Interruption::requested();
    }

    const auto targets = chooseTargets (options, *found, named);

    if (! targets)
        return targetsAmbiguous ? CliExit::badCommandLine : CliExit::nothingToDo;

    // Which of them the file serves: a usable image for its product, every
    // frame addressed to the interface's serial number or to 0 (it answers no
    // other frame, so the update would stop at the first such one). The
    // others are skipped before anything is sent to them; one whose product
    // the file holds frames for, but no usable image, counts against the run.
    ResultRows rows (targets->found);
    addMissingRows (rows, *targets);
    std::vector<DeviceEntry> served;
    bool unusableForOne = false;
    juce::String refusal; // why the file serves none, when it does not: the weightiest reason met
    int refusalWeight = -1;

    for (auto& d : targets->found)
    {
        const auto verdict = FirmwareFit::forInterface (survey, d.productId, d.serialNumber);
        juce::String why;
        int weight = 0;
        bool notUsable = false;

        switch (verdict.fit)
        {
            case FirmwareFit::Fit::serves: served.push_back (d); continue;

            case FirmwareFit::Fit::noFrameForProduct: why = "the file holds no firmware for " + productPhrase (d.productId); break;

            case FirmwareFit::Fit::strayFrame: // not from a survey, which keeps only the product's whole frames
            case FirmwareFit::Fit::notWhole:
                notUsable = true;
                weight = 2;
                why = "the file's firmware for " + productPhrase (d.productId) + " is not usable: "
                      + whyNotUsable (survey.resultFor (d.productId), survey.find (d.productId)->image.size());
                break;

            case FirmwareFit::Fit::addressedElsewhere:
                weight = 1;
                why = "the file's frames are addressed to " + DeviceNaming::serialNumbersText (verdict.addressedTo)
                      + ", not to this one's: use the file made for this interface";
                break;
        }

        unusableForOne = unusableForOne || notUsable;

        if (weight > refusalWeight)
        {
            refusal = why;
            refusalWeight = weight;
        }

        // One named (--serial, --retry) that the file cannot update is not done; under --all it is not meant.
        settle (rows, d, Outcome::skipped, why, notUsable || ! options.all);
    }

    if (served.empty())
    {
        err << "fennick-cli: " << escaped (name) << " cannot be used to update "
            << (options.all                    ? juce::String ("any interface found")
                : targets->found.size() == 1 ? interfaceName (targets->found[0])
                                             : juce::String ("the interfaces named"))
            << ": " << refusal << "\n";
        printTable (out, rows.inOrder());
        return unusableForOne ? CliExit::fileUnusable : CliExit::nothingToDo;
    }

    // Each served interface's run as the engine plans it: restarted into its
    // boot loader first where it needs that, or skipped without --restart-boot.
    // In the order found.
    std::vector<DeviceEntry> toServe;

    for (auto& d : served)
    {
        const bool restartFirst = ServicePlan::updateNeedsRestartFirst (d);

        if (restartFirst && ! options.restartBootFirst)
        {
            settle (rows, d, Outcome::skipped, "it runs its application; add --restart-boot, or restart it into its boot loader first", true);
            continue;
        }

        if (dryRun)
        {
            const auto frames = juce::String (survey.find (d.productId)->image.size());
            rows.set (d, restartFirst ? "would restart it into its boot loader, then send it " + frames + " frames" : "would send it " + frames + " frames",
                      false);
            continue;
        }

        toServe.push_back (d);
    }

    if (dryRun)
    {
        printTable (out, rows.inOrder());
        return rows.anyFailed() ? CliExit::failed : CliExit::done;
    }

    return runJobs (options, survey, toServe, rows);
}
