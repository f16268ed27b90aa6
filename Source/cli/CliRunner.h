#pragma once

#include "../firmware/FirmwareScan.h"
#include "../midi/MidiBackend.h"
#include "../protocol/DeviceEntry.h"
#include "CliOptions.h"
#include "CliSupport.h"

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

/** fennick-cli's commands on a MIDI backend, written to two streams. Runs on
    the message thread and runs its loop until the command is done, or until
    an interruption (Interruption::requested) has let the frames in flight be
    answered.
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

    /** How long an interface restarted into its boot loader may take to be found again. */
    static constexpr int rediscoveryTimeoutMs = 30000;

    /** Why the platform's MIDI system cannot be used, or empty: asked when nothing answers. */
    std::function<juce::String()> midiSystemProblem;

private:
    int runCommand (const CliOptions& options);

    /** Searches for 500 ms; nothing when interrupted. */
    std::optional<std::vector<DeviceEntry>> discover();
    int list (const CliOptions& options);
    int update (const CliOptions& options);
    int restart (const CliOptions& options);
    int monitor (const CliOptions& options);

    /** Says that nothing answered, and why if the MIDI system knows. */
    void reportNothingFound();

    /** Restarts each interface, one at a time where they share a port; true
        for each that acknowledged, with why not in reasons.
    */
    std::vector<bool> restartAll (const std::vector<DeviceEntry>& devices, bool intoBootLoader,
                                  std::vector<juce::String>& reasons);

    /** The interfaces asked for by --serial or --all (and --product); nothing when none, having said why. */
    std::optional<std::vector<DeviceEntry>> chooseTargets (const CliOptions& options, const std::vector<DeviceEntry>& found);

    /** The restarted interfaces, searched for until each is back in its boot
        loader (its product ID and serial number both) or the time is up;
        those that came back move to ready, the others get their row.
    */
    void awaitBootLoaders (std::vector<DeviceEntry> waiting, std::vector<DeviceEntry>& ready, CliSupport::ResultRows& rows);

    /** Every ready interface's update, at once where they do not share a port;
        the table, and the exit code.
    */
    int runJobs (const CliOptions& options, const FirmwareScan::Survey& survey, const std::vector<DeviceEntry>& ready,
                 CliSupport::ResultRows& rows);

    MidiBackend& backend;
    std::ostream& out;
    std::ostream& err;
    const bool errIsTerminal;
};
