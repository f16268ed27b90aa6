#pragma once

#include "../backends/VirtualMidiBackend.h"
#include "InterfaceEmulator.h"
#include "SimulatorOptions.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** The virtual ports and the emulated interfaces a simulator's command line
    describes, and the transcript of what they heard and said.
*/
class SimulatorBench
{
public:
    explicit SimulatorBench (const SimulatorOptions& options);
    ~SimulatorBench();

    /** Opens the transcript file, emptied, before anything runs: a folder, or
        a path that cannot be written, is refused (nullptr, and error says
        why) and left as it is.
    */
    static std::unique_ptr<juce::FileOutputStream> openTranscript (const juce::String& path, juce::String& error);

    /** From now on every message each interface receives (R) or sends (S)
        goes to the stream, one line each, "0006:12345678 R f0 ...".
    */
    void writeTranscriptTo (std::unique_ptr<juce::FileOutputStream> stream);

    VirtualMidiBackend backend;
    std::vector<std::unique_ptr<InterfaceEmulator>> interfaces; // go before the backend

private:
    // The message thread: the emulators hear and answer there.
    void writeTranscriptLine (const InterfaceEmulator& who, const InterfaceEmulator::TranscriptLine& line);

    /** A pair plugged in (listed again) or unplugged, this long after the start. */
    struct Plugging
    {
        int atMs;
        int pair;
        bool present;
    };

    /** A thread of its own, as a person plugging cables is: it sleeps until each plugging is due. */
    void plugInTurn (std::vector<Plugging> pluggings);

    std::unique_ptr<juce::FileOutputStream> transcript;
    std::mutex pluggingLock;
    std::condition_variable pluggingWake;
    bool ending = false;
    std::thread plugger;
};
