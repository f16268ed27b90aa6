#pragma once

#include "../midi/MidiBackend.h"
#include "../protocol/DeviceEntry.h"
#include "CliOptions.h"

#include <ostream>
#include <vector>

/** fennick-cli's commands on a MIDI backend, written to two streams. Runs on
    the message thread and runs its loop until the command is done.
*/
class CliRunner
{
public:
    /** errIsTerminal: progress as live lines rather than a line every 10 %. */
    CliRunner (MidiBackend& midiBackend, std::ostream& out, std::ostream& err, bool errIsTerminal);

    /** Runs the command; returns the exit code (CliExit). */
    int run (const CliOptions& options);

    /** How long an interface restarted into its boot loader may take to be found again. */
    static constexpr int rediscoveryTimeoutMs = 30000;

private:
    std::vector<DeviceEntry> discover();
    int list (const CliOptions& options);
    int update (const CliOptions& options);
    int restart (const CliOptions& options);
    int monitor (const CliOptions& options);

    /** Restarts each interface; true for each that acknowledged, with why not in reasons. */
    std::vector<bool> restartAll (const std::vector<DeviceEntry>& devices, bool intoBootLoader,
                                  std::vector<juce::String>& reasons);

    /** The interfaces asked for by --serial or --all (and --product); an empty list has said why. */
    std::optional<std::vector<DeviceEntry>> chooseTargets (const CliOptions& options, const std::vector<DeviceEntry>& found);

    struct Row
    {
        juce::String serial, product, outcome;
    };

    void printTable (const std::vector<Row>& rows);

    MidiBackend& backend;
    std::ostream& out;
    std::ostream& err;
    const bool errIsTerminal;
};
