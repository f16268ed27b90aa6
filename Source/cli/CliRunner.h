#pragma once

#include "../firmware/FirmwareScan.h"
#include "../midi/MidiBackend.h"
#include "../protocol/DeviceEntry.h"
#include "../service/ServicePlan.h"
#include "../service/SleepGuard.h"
#include "CliOptions.h"
#include "CliSupport.h"
#include "../history/UpdateHistory.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

class ProgressReport;
class ServiceBatch;

/** What an update run knows of an interface besides its outcome. */
struct JobFacts
{
    int framesSent = 0, framesTotal = 0;
    double startedMs = 0.0; // when its first frame went, on the millisecond counter; 0: none went
    bool confirmed = false; // found running its application again
};

/** fennick-cli's commands on a MIDI backend, written to two streams. The
    thread that calls run() is the engine's: it runs the engine's own loop
    until the command is done, or until an interruption
    (Interruption::requested) has let the frames in flight be answered.
*/
class CliRunner
{
public:
    /** errIsTerminal: progress as live lines rather than a line every 10 %. */
    CliRunner (MidiBackend& midiBackend, std::ostream& out, std::ostream& err, bool errIsTerminal);

    /** Runs the command; returns the exit code (CliExit). A write to out or
        err that failed is said where it still can be, and makes a success 5.
    */
    int run (const CliOptions& options);

    /** How long a restarted interface may take to be found again in its new mode. */
    int rediscoveryTimeoutMs = ServicePlan::findAgainLimitMs;

    /** Why the platform's MIDI system cannot be used, or empty: asked when nothing answers. */
    std::function<juce::String()> midiSystemProblem;

    /** What keeps the computer awake while an update writes an interface and
        restarts it after (SystemSleepGuard::create); none when not set. Made
        once per update, on the engine's thread.
    */
    std::function<std::unique_ptr<SleepGuard>()> makeSleepGuard;

    /** Where the user's history of updates is (UpdateHistory::defaultPath):
        every update appends its lines there, and history reads it. Empty, with
        the reason in why, when it cannot be named. Not set: no history is kept
        or read (a runner of the tests that does not ask for one).
    */
    std::function<std::string (juce::String& why)> historyLocation;

    /** An interface a command line names: its serial number, and its product where that is known. */
    struct NamedInterface
    {
        uint32_t serialNumber = 0;
        std::optional<int> productId;
    };

private:
    int runCommand (const CliOptions& options);

    /** Searches for 500 ms; nothing when interrupted. */
    std::optional<std::vector<DeviceEntry>> discover();

    /** Searches as discover does; with --wait, again once a second until every
        interface named answered (--all: any that fits did) or the wait is over
        (waitedSeconds is then set). Nothing when interrupted.
    */
    std::optional<std::vector<DeviceEntry>> discoverWaiting (const CliOptions& options, const std::vector<NamedInterface>& named);

    /** " within the 5 s waited" after a --wait that ran out; empty without one. */
    juce::String waitedWords() const;

    /** Why one named is missing: "it did not answer the search", or within the wait. */
    juce::String notAnsweredWords() const;
    int list (const CliOptions& options);
    int update (const CliOptions& options);
    int restart (const CliOptions& options);
    int monitor (const CliOptions& options);
    int inspect (const CliOptions& options);
    int history (const CliOptions& options);

    /** The update's line added to the user's history; a line that cannot be
        is said on err, and is no failure of the update it records.
    */
    void addToHistory (const DeviceEntry& d, const juce::String& line);

    /** Reads the firmware file as update and inspect do; nothing, having said why, when it cannot be used. */
    std::optional<juce::MemoryBlock> readFirmwareFile (const CliOptions& options);

    /** Says that nothing answered, and why if the MIDI system knows. */
    void reportNothingFound();

    /** The interfaces a command is for: those found, and those named that were not. */
    struct Targets
    {
        std::vector<DeviceEntry> found;
        std::vector<NamedInterface> missing;
    };

    /** The interfaces asked for: every one (--all), or those named (--serial,
        --retry), each narrowed by --product. Nothing when none was found, or
        when a serial number matches several (targetsAmbiguous), having said why;
        a named one not found beside others found is said on err and kept in missing.
    */
    std::optional<Targets> chooseTargets (const CliOptions& options, const std::vector<DeviceEntry>& found,
                                          const std::vector<NamedInterface>& named);

    /** A failed row for each interface named but not found. */
    void addMissingRows (CliSupport::ResultRows& rows, const Targets& targets) const;

    /** The interfaces --serial names, narrowed by --product. */
    static std::vector<NamedInterface> namedBySerial (const CliOptions& options);

    /** update --retry: the interfaces the report names whose last line says
        they were not updated. Nothing, having said why, when the report cannot
        be read (code: 2) or names none (code: 3).
    */
    std::optional<std::vector<NamedInterface>> readRetry (const CliOptions& options, int& code);

    /** Runs a batch of service runs on the loop to its end: the first
        interruption stops it where it may, the second without waiting for
        the frames in flight. started: called once the batch has begun.
    */
    void drive (ServiceBatch& batch, ProgressReport* progress, const std::function<void()>& started = {});

    /** Every interface's service run (a restart into its boot loader first
        where it runs its application, the update, with --restart-app its
        return into its application); the table, and the exit code.
    */
    int runJobs (const CliOptions& options, const FirmwareScan::Survey& survey, const std::vector<DeviceEntry>& toServe,
                 CliSupport::ResultRows& rows);

    /** An interface's outcome in an update run: its row of the table and,
        with --report, its line, written now. meantAndNotDone: it makes the run a failure.
    */
    void settle (CliSupport::ResultRows& rows, const DeviceEntry& d, UpdateRecord::Outcome outcome,
                 const juce::String& reason, bool meantAndNotDone, const JobFacts& facts = {});

    /** Says each port the search could not open or send through, once per run. */
    void notePortProblem (const juce::String& text);

    MidiBackend& backend;
    EngineLoop loop;
    std::ostream& out;
    std::ostream& err;
    const bool errIsTerminal;

    juce::StringArray portProblems; // said already in this run

    // The update run's file and report, for its lines.
    struct FirmwareFacts
    {
        juce::String name, sha256;
        int64_t size = 0;
    };

    FirmwareFacts firmware;
    ReportFile reportFile;
    std::unique_ptr<HistoryFile> historyFile; // this update's, where the history is kept
    juce::String historyUnknown; // why no history could be named for this update; said once
    bool dryRun = false;
    bool targetsAmbiguous = false; // --serial matched interfaces of more than one product
    int waitedSeconds = 0; // --wait ran out with the interfaces meant not all found
    bool reportFailed = false; // a line could not be written: no success
};
