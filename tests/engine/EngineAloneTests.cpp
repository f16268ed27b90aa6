// The engine on its own loop, linked with nothing but JUCE's core, audio
// basics and cryptography: no message loop, no MIDI devices. A stand-in
// interface answers from a thread of its own, as a MIDI input does, and a
// search, then a restart run of a batch, run to their ends on the loop.

#include "protocol/CommandFrame.h"
#include "loop/EngineLoop.h"
#include "service/ServiceBatch.h"
#include "support/StandInInterface.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{
constexpr int productId = 6;
constexpr uint32_t serial = 0x1234567;

/** One port pair with one interface behind it, answering GetDevice and Reset
    from a thread of its own; closing the input waits for its deliveries.
*/
class StandIn final : public MidiBackend
{
public:
    juce::Array<MidiPortInfo> getAvailableInputs() override { return { MidiPortInfo { "Stand-in", "in" } }; }
    juce::Array<MidiPortInfo> getAvailableOutputs() override { return { MidiPortInfo { "Stand-in", "out" } }; }
    bool isSharedWithOtherPrograms() const override { return false; }

    std::unique_ptr<MidiInputPort> openInput (const juce::String&, MidiPortCallback& callback) override
    {
        return std::make_unique<Input> (*this, callback);
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return std::make_unique<Output> (*this); }

    StandInInterface unit { productId, serial, InterfaceMode::application };

private:
    struct Input final : MidiInputPort
    {
        Input (StandIn& s, MidiPortCallback& c)
            : standIn (s)
        {
            const std::lock_guard<std::mutex> held (standIn.lock);
            standIn.inputs.push_back ({ this, &c });
        }

        ~Input() override { stop(); }

        void stop() override
        {
            std::vector<std::thread> finishing;
            {
                const std::lock_guard<std::mutex> held (standIn.lock);
                standIn.inputs.erase (std::remove_if (standIn.inputs.begin(), standIn.inputs.end(),
                                                      [this] (const auto& i) { return i.first == this; }),
                                      standIn.inputs.end());
                finishing.swap (standIn.deliveries);
            }

            for (auto& t : finishing)
                t.join();
        }

        StandIn& standIn;
    };

    struct Output final : MidiOutputPort
    {
        explicit Output (StandIn& s)
            : standIn (s)
        {
        }

        juce::Result sendMessageNow (const juce::MidiMessage& m) override
        {
            standIn.heard (m);
            return juce::Result::ok();
        }

        StandIn& standIn;
    };

    void heard (const juce::MidiMessage& m)
    {
        const auto reply = unit.answer (m);

        if (! reply)
            return;

        const auto answer = *reply;
        const std::lock_guard<std::mutex> held (lock);

        // From a thread of its own, as a MIDI input's; every open input hears it.
        for (const auto& [input, callback] : inputs)
            deliveries.emplace_back ([input = input, callback = callback, answer] { callback->handleIncomingMidiMessage (input, answer); });
    }

    std::mutex lock;
    std::vector<std::pair<MidiInputPort*, MidiPortCallback*>> inputs;
    std::vector<std::thread> deliveries;
};
} // namespace

TEST (EngineAlone, aSearchAndARestartRunToTheirEndsOnTheEnginesOwnLoop)
{
    StandIn standIn;
    EngineLoop loop;
    std::vector<DeviceEntry> found;

    {
        InterfaceSession search (standIn, loop);
        search.startSearch();
        loop.runWhile ([&] { return search.getAwaitedReply() == AwaitedReply::deviceReplies; });
        found = search.getDevices();
    }

    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].productId, productId);
    EXPECT_EQ (found[0].serialNumber, serial);
    EXPECT_EQ (found[0].mode, InterfaceMode::application);

    const auto plan = ServicePlan::restart (Protocol::ResetType::restartBootLoader);
    ServiceBatch batch (standIn, loop, found, [&plan] (const DeviceEntry&) { return plan; });
    batch.start();

    const auto deadline = TimerQueue::Clock::now() + std::chrono::seconds (10);
    loop.runWhile ([&] { return batch.step() && TimerQueue::Clock::now() < deadline; });

    ASSERT_EQ (batch.getRuns().size(), 1u);
    const auto& run = *batch.getRuns()[0];
    EXPECT_EQ (run.getEnding(), ServiceRun::Ending::restarted);
    EXPECT_EQ (run.getOutcome(), ServiceRun::Outcome::restarted);
    EXPECT_EQ (standIn.unit.resetsHeard, 1);
    EXPECT_EQ (standIn.unit.mode, InterfaceMode::bootLoader);
}
