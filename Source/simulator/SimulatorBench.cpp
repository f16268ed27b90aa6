#include "SimulatorBench.h"

SimulatorBench::SimulatorBench (const SimulatorOptions& options)
{
    // The emulated interfaces on their port pairs, then the unused and failing pairs.
    for (auto& described : options.interfaces)
    {
        std::vector<int> pairs;
        for (int i = 0; i < described.ports; ++i)
            pairs.push_back (backend.addPortPair());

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

    for (int i = 0; i < options.portNames.size() && i < backend.getNumPortPairs(); ++i)
        backend.setPortName (i, options.portNames[i]);
}

SimulatorBench::~SimulatorBench()
{
    interfaces.clear();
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
