#pragma once

#include "../midi/MidiBackend.h"
#include "EmulatorPorts.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

/** In-process MIDI port pairs for tests and the simulator.

    Each pair has an input and an output, named and identified like real ports.
    What the tool sends to a pair's output reaches the device attached to it at
    once, on the sending thread. What is delivered to a pair's input arrives on
    the backend's own delivery thread, in order, stamped on arrival, as from a
    real MIDI driver.
*/
class VirtualMidiBackend final : public MidiBackend, public EmulatorPorts
{
public:
    VirtualMidiBackend();
    ~VirtualMidiBackend() override;

    /** Adds a pair "Virtual MIDI <n>"; returns its index. A port that cannot
        open stands for one another program holds.
    */
    int addPortPair (bool outputCanOpen = true, bool inputCanOpen = true);

    /** Why the MIDI system is to be taken as unusable (a machine without a sequencer); empty: it is usable. */
    juce::String unavailableBecause;

    juce::String whyUnavailable() const override { return unavailableBecause; }

    /** From now on the pair's ports open, or not (another program took them). */
    void setCanOpen (int pair, bool outputCanOpen, bool inputCanOpen);
    int getNumPortPairs() const;

    /** Names the pair's input and output, as the system or a device's own
        descriptor strings may name a port: any text, control characters too.
    */
    void setPortName (int pair, const juce::String& name);

    /** Adds a device that hears what is sent to the pair's output. Several
        devices on one pair are a chain behind one port: each hears
        everything sent there, in the order they were attached.
    */
    void attach (int pair, Device* device) override;

    /** The device hears the pair no more. */
    void detach (int pair, Device* device) override;

    /** Queues a message for the pair's input, to arrive after the delay. */
    void deliver (int pair, const juce::MidiMessage& message, double delayMs = 0.0) override;

    /** From now on the pair's output refuses what is sent, failing with this
        problem (a driver that gave up); empty: it takes it again.
    */
    void setSendProblem (int pair, const juce::String& problem);

    /** The pair vanishes, as when an interface is unplugged: it is no longer
        listed, nothing reaches its output and nothing arrives on its input.
    */
    void removePortPair (int pair) override;

    /** A pair removed is listed again, as when its interface is plugged in again or switched on. */
    void restorePortPair (int pair);

    /** Blocks until everything queued so far has been delivered. */
    void waitUntilDelivered();

    /** How many messages have been queued for delivery since construction. */
    uint64_t getNumQueued() const;

    /** How many messages have reached an input's callback. */
    uint64_t getNumDelivered() const;

    /** Told of every port opened or closed, as "open input virtual-in-1" and
        the like; called on the thread that opens or closes, with the
        backend's lock held, so it must not call the backend.
    */
    std::function<void (const juce::String&)> onPortEvent;

    /** How many inputs are open now. */
    int getNumOpenInputs() const;

    juce::Array<MidiPortInfo> getAvailableInputs() override;
    juce::Array<MidiPortInfo> getAvailableOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiPortCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

    /** Its ports and the interfaces behind them exist in this program alone. */
    bool isSharedWithOtherPrograms() const override { return false; }

private:
    class InputPort;
    class OutputPort;

    struct PortPair
    {
        MidiPortInfo inputInfo, outputInfo;
        bool outputCanOpen = true, inputCanOpen = true;
        bool present = true;
        juce::String sendProblem;
        std::vector<Device*> devices;
        InputPort* openInput = nullptr;
        MidiPortCallback* callback = nullptr;
    };

    struct Delivery
    {
        double dueMs;
        uint64_t sequence;
        int pair;
        juce::MidiMessage message;

        bool operator> (const Delivery& other) const
        {
            return dueMs != other.dueMs ? dueMs > other.dueMs : sequence > other.sequence;
        }
    };

    int findPair (const juce::String& identifier, bool isInput) const;
    void closeInput (InputPort* port);
    void notePortEvent (const juce::String& event);
    juce::Result sendFromOutput (int pair, const juce::MidiMessage& message);
    void run();

    mutable std::mutex stateLock; // pairs and the queue
    std::mutex callbackLock; // held while a callback runs
    std::condition_variable wakeUp, idle;
    std::vector<PortPair> pairs;
    std::priority_queue<Delivery, std::vector<Delivery>, std::greater<>> queue;
    uint64_t nextSequence = 0;
    uint64_t delivered = 0;
    bool delivering = false;
    bool quitting = false;
    std::thread deliveryThread;
};
