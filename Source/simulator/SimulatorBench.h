#pragma once

#include "InterfaceEmulator.h"
#include "SimulatorOptions.h"

#include <memory>
#include <vector>

/** The virtual ports and the emulated interfaces a simulator's command line describes. */
struct SimulatorBench
{
    explicit SimulatorBench (const SimulatorOptions& options);
    ~SimulatorBench();

    VirtualMidiBackend backend;
    std::vector<std::unique_ptr<InterfaceEmulator>> interfaces; // go before the backend
};
