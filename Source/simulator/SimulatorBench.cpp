/*
 * Turns parsed options into virtual port pairs with emulators on them, replays timed plugging and
 * unplugging, and logs the emulators' messages. The constructor makes all pairs and emulators, and
 * starts a thread only when some pair appears or vanishes later. writeTranscriptTo then hooks the
 * log to the emulators that exist by that time. The destructor stops the thread before it takes
 * the emulators down.
 */
#include "SimulatorBench.h"

#include <algorithm>
#include <chrono>

SimulatorBench::SimulatorBench (const SimulatorOptions& options)
{
    std::vector<Plugging> pluggings;

    // The emulated interfaces on their port pairs, then the unused and failing pairs.
    for (auto& described : options.interfaces)
    {
        std::vector<int> pairs;
        for (int i = 0; i < described.ports; ++i)
        {
            pairs.push_back (backend.addPortPair());

            // Switched on later: not listed until then.
            if (described.appearMs > 0)
            {
                // The pair is made and then removed, so the emulator can be given its number now
                // and the plugging thread can restore that same pair later.
                backend.removePortPair (pairs.back());
                pluggings.push_back ({ described.appearMs, pairs.back(), true });
            }

            // Each pair has its own entries: ports=2 with appear-ms=2000 and gone-ms=5000 gives
            // four, two at each time.
            if (described.goneMs > 0)
                pluggings.push_back ({ described.goneMs, pairs.back(), false });
        }

        auto e = std::make_unique<InterfaceEmulator> (
            backend, described.productId, described.serialNumber,
            described.bootLoader ? InterfaceMode::bootLoader : InterfaceMode::application, pairs);
        e->faults.replyDelayMs = described.delayMs;
        e->faults.ackDelayMs = described.ackDelayMs;
        e->faults.nakAtFrame = described.nakAt;
        e->faults.silentAtFrame = described.silentAt;
        e->faults.restartMs = described.restartMs;
        e->faults.ackTransactionOverride = described.ackTransaction;
        e->faults.firmwareAckCommand = described.ackCommand;
        e->faults.duplicateAcks = described.ackTwice;
        e->faults.restartsBeforeItsAck = described.resetAckLost;
        interfaces.push_back (std::move (e));
    }

    for (int i = 0; i < options.unusedPorts; ++i)
        backend.addPortPair();

    for (int i = 0; i < options.failingOutputs; ++i)
        backend.addPortPair (false);

    // Names follow the order of creation: with one interface on two pairs and one unused pair, the
    // third name goes to the unused one. Names beyond the last pair are dropped.
    for (int i = 0; i < options.portNames.size() && i < backend.getNumPortPairs(); ++i)
        backend.setPortName (i, options.portNames[i]);

    if (! pluggings.empty())
        plugger = std::thread ([this, pluggings] { plugInTurn (pluggings); });
}

SimulatorBench::~SimulatorBench()
{
    {
        // Set under the lock, so the thread cannot check the flag, miss the wake and sleep on
        // until its next plugging.
        std::lock_guard<std::mutex> l (pluggingLock);
        ending = true;
    }

    pluggingWake.notify_all();

    if (plugger.joinable())
        plugger.join();

    // The transcript is declared after the interfaces and would be destroyed first. Clearing here
    // ends the emulators, whose callbacks write to it, while it still exists.
    interfaces.clear();
}

void SimulatorBench::plugInTurn (std::vector<Plugging> pluggings)
{
    // Stable, so a pair that appears and vanishes at the same millisecond is restored first and
    // ends up unplugged.
    std::stable_sort (pluggings.begin(), pluggings.end(), [] (const Plugging& a, const Plugging& b) { return a.atMs < b.atMs; });
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> l (pluggingLock);

    for (auto& p : pluggings)
    {
        // True only when the bench is ending; a deadline reached gives false and the plugging goes
        // ahead. Deadlines count from one common start, so delays do not add up.
        if (pluggingWake.wait_until (l, start + std::chrono::milliseconds (p.atMs), [this] { return ending; }))
            return;

        if (p.present)
            backend.restorePortPair (p.pair);
        else
            backend.removePortPair (p.pair);
    }
}

std::unique_ptr<juce::FileOutputStream> SimulatorBench::openTranscript (const juce::String& path, juce::String& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (file.isDirectory())
    {
        error = "--transcript " + path + " is a folder; give the name of a file to write";
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    // JUCE opens an existing file positioned at its end, so the stream is rewound and the old
    // content cut off.
    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
    {
        error = "--transcript " + path + " cannot be written: " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    return stream;
}

void SimulatorBench::writeTranscriptTo (std::unique_ptr<juce::FileOutputStream> stream)
{
    transcript = std::move (stream);

    for (auto& e : interfaces)
        e->onTranscriptLine = [this] (const InterfaceEmulator& who, const InterfaceEmulator::TranscriptLine& line)
        { writeTranscriptLine (who, line); };
}

void SimulatorBench::writeTranscriptLine (const InterfaceEmulator& who, const InterfaceEmulator::TranscriptLine& line)
{
    if (transcript == nullptr)
        return;

    const auto& m = line.message;
    *transcript << juce::String::toHexString (who.getProductId()).paddedLeft ('0', 4) << ":"
                << juce::String::toHexString ((juce::int64) who.getSerialNumber()).paddedLeft ('0', 8)
                << (line.sent ? " S " : " R ") << juce::String::toHexString (m.getRawData(), m.getRawDataSize(), 1) << "\n";
    transcript->flush();
}
