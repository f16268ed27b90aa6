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
        e->faults.nakAtFrame = described.nakAt;
        e->faults.silentAtFrame = described.silentAt;
        e->faults.restartMs = described.restartMs;
        interfaces.push_back (std::move (e));
    }

    for (int i = 0; i < options.unusedPorts; ++i)
        backend.addPortPair();

    for (int i = 0; i < options.failingOutputs; ++i)
        backend.addPortPair (false);
}

SimulatorBench::~SimulatorBench()
{
    interfaces.clear();
}
