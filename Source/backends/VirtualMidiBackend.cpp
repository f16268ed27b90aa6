/*
 * Runs a MIDI system in memory, on two separate paths. A message sent to an output goes straight
 * to the attached devices on the caller's thread, while one meant for an input waits in a queue
 * ordered by due time until the delivery thread hands it to the open input's callback. The pairs,
 * the queue and the counters are shared under stateLock; callbackLock marks a callback in progress
 * and is taken before stateLock where both are held. Ports refer back to the backend, so they must
 * be gone before it is.
 */
#include "VirtualMidiBackend.h"

#include <algorithm>

class VirtualMidiBackend::InputPort final : public MidiInputPort
{
public:
    explicit InputPort (VirtualMidiBackend& b)
        : backend (b)
    {
    }
    ~InputPort() override { stop(); }

    // Must not be called from an input's callback: closeInput waits for callbackLock, which the
    // delivery thread holds while a callback runs.
    void stop() override
    {
        if (! stopped)
        {
            stopped = true;
            backend.closeInput (this);
        }
    }

private:
    VirtualMidiBackend& backend;
    bool stopped = false;
};

class VirtualMidiBackend::OutputPort final : public MidiOutputPort
{
public:
    OutputPort (VirtualMidiBackend& b, int p, juce::String id)
        : backend (b),
          pair (p),
          identifier (std::move (id))
    {
    }
    ~OutputPort() override { backend.notePortEvent ("close output " + identifier); }

    juce::Result sendMessageNow (const juce::MidiMessage& message) override { return backend.sendFromOutput (pair, message); }

private:
    VirtualMidiBackend& backend;
    const int pair;
    const juce::String identifier;
};

//==============================================================================
VirtualMidiBackend::VirtualMidiBackend()
    : deliveryThread ([this] { run(); })
{
}

VirtualMidiBackend::~VirtualMidiBackend()
{
    {
        // Set under the lock, so that the delivery thread cannot miss it between its check and its
        // wait. What is still queued is dropped.
        std::lock_guard<std::mutex> l (stateLock);
        quitting = true;
    }

    wakeUp.notify_all();
    deliveryThread.join();
}

// The index counts from 0 and the names from 1: the first pair is 0, with virtual-in-1 and
// virtual-out-1. Pairs are never erased, so an index stays valid.
int VirtualMidiBackend::addPortPair (bool outputCanOpen, bool inputCanOpen)
{
    std::lock_guard<std::mutex> l (stateLock);
    const auto index = (int) pairs.size();
    const auto name = "Virtual MIDI " + juce::String (index + 1);

    PortPair pair;
    pair.inputInfo = { name, "virtual-in-" + juce::String (index + 1) };
    pair.outputInfo = { name, "virtual-out-" + juce::String (index + 1) };
    pair.outputCanOpen = outputCanOpen;
    pair.inputCanOpen = inputCanOpen;
    pairs.push_back (pair);
    return index;
}

void VirtualMidiBackend::setCanOpen (int pair, bool outputCanOpen, bool inputCanOpen)
{
    std::lock_guard<std::mutex> l (stateLock);

    // Only later opens see the change; a port already open stays open. An index out of range is
    // ignored.
    if (juce::isPositiveAndBelow (pair, (int) pairs.size()))
    {
        pairs[(size_t) pair].outputCanOpen = outputCanOpen;
        pairs[(size_t) pair].inputCanOpen = inputCanOpen;
    }
}

void VirtualMidiBackend::setPortName (int pair, const juce::String& name)
{
    std::lock_guard<std::mutex> l (stateLock);

    if (juce::isPositiveAndBelow (pair, (int) pairs.size()))
    {
        pairs[(size_t) pair].inputInfo.name = name;
        pairs[(size_t) pair].outputInfo.name = name;
    }
}

int VirtualMidiBackend::getNumPortPairs() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return (int) pairs.size();
}

void VirtualMidiBackend::attach (int pair, Device* device)
{
    std::lock_guard<std::mutex> l (stateLock);
    auto& devices = pairs.at ((size_t) pair).devices;

    // A null device is ignored, and one attached twice is kept once, so it hears a message once.
    if (device != nullptr && std::find (devices.begin(), devices.end(), device) == devices.end())
        devices.push_back (device);
}

void VirtualMidiBackend::detach (int pair, Device* device)
{
    std::lock_guard<std::mutex> l (stateLock);
    auto& devices = pairs.at ((size_t) pair).devices;
    devices.erase (std::remove (devices.begin(), devices.end(), device), devices.end());
}

void VirtualMidiBackend::deliver (int pair, const juce::MidiMessage& message, double delayMs)
{
    {
        std::lock_guard<std::mutex> l (stateLock);
        // The sequence number settles equal due times, so two messages due at the same moment
        // leave in the order they were queued.
        queue.push ({ juce::Time::getMillisecondCounterHiRes() + delayMs, nextSequence++, pair, message });
    }

    wakeUp.notify_all();
}

void VirtualMidiBackend::setSendProblem (int pair, const juce::String& problem)
{
    std::lock_guard<std::mutex> l (stateLock);
    pairs.at ((size_t) pair).sendProblem = problem;
}

void VirtualMidiBackend::removePortPair (int pair)
{
    std::lock_guard<std::mutex> l (stateLock);
    // Only marked, so that other indices stay valid and an open input keeps its callback for a
    // later restore. Messages that fall due meanwhile are dropped, not kept.
    pairs.at ((size_t) pair).present = false;
}

void VirtualMidiBackend::restorePortPair (int pair)
{
    std::lock_guard<std::mutex> l (stateLock);
    pairs.at ((size_t) pair).present = true;
}

void VirtualMidiBackend::waitUntilDelivered()
{
    std::unique_lock<std::mutex> l (stateLock);
    // An empty queue is not enough: the last message leaves it before its callback runs, and
    // delivering covers that gap. Called from a callback, this would wait for ever.
    idle.wait (l, [this] { return queue.empty() && ! delivering; });
}

uint64_t VirtualMidiBackend::getNumQueued() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return nextSequence;
}

uint64_t VirtualMidiBackend::getNumDelivered() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return delivered;
}

int VirtualMidiBackend::getNumOpenInputs() const
{
    std::lock_guard<std::mutex> l (stateLock);
    int count = 0;

    for (auto& p : pairs)
        count += p.openInput != nullptr ? 1 : 0;

    return count;
}

juce::Array<MidiPortInfo> VirtualMidiBackend::getAvailableInputs()
{
    std::lock_guard<std::mutex> l (stateLock);
    juce::Array<MidiPortInfo> result;

    for (auto& p : pairs)
        if (p.present)
            result.add (p.inputInfo);

    return result;
}

juce::Array<MidiPortInfo> VirtualMidiBackend::getAvailableOutputs()
{
    std::lock_guard<std::mutex> l (stateLock);
    juce::Array<MidiPortInfo> result;

    for (auto& p : pairs)
        if (p.present)
            result.add (p.outputInfo);

    return result;
}

// The caller holds stateLock. Removed pairs are found too, so callers check present themselves.
int VirtualMidiBackend::findPair (const juce::String& identifier, bool isInput) const
{
    for (size_t i = 0; i < pairs.size(); ++i)
        if ((isInput ? pairs[i].inputInfo : pairs[i].outputInfo).identifier == identifier)
            return (int) i;

    return -1;
}

std::unique_ptr<MidiInputPort> VirtualMidiBackend::openInput (const juce::String& identifier, MidiPortCallback& callback)
{
    std::lock_guard<std::mutex> l (stateLock);
    const auto index = findPair (identifier, true);

    // An input opens for one holder at a time: a second open fails until the first port is
    // stopped. Outputs have no such limit.
    if (index < 0 || ! pairs[(size_t) index].present || ! pairs[(size_t) index].inputCanOpen
        || pairs[(size_t) index].openInput != nullptr)
        return nullptr;

    auto port = std::make_unique<InputPort> (*this);
    pairs[(size_t) index].openInput = port.get();
    // Kept by address: the callback must stay alive until the port is stopped.
    pairs[(size_t) index].callback = &callback;
    notePortEvent ("open input " + identifier);
    return port;
}

std::unique_ptr<MidiOutputPort> VirtualMidiBackend::openOutput (const juce::String& identifier)
{
    std::lock_guard<std::mutex> l (stateLock);
    const auto index = findPair (identifier, false);

    if (index < 0 || ! pairs[(size_t) index].present || ! pairs[(size_t) index].outputCanOpen)
        return nullptr;

    notePortEvent ("open output " + identifier);
    return std::make_unique<OutputPort> (*this, index, identifier);
}

void VirtualMidiBackend::notePortEvent (const juce::String& event)
{
    if (onPortEvent)
        onPortEvent (event);
}

// Clears the callback first, so that no later delivery picks it up, and lets go of stateLock
// before waiting. The delivery thread takes callbackLock and then stateLock, so holding stateLock
// through the wait could deadlock.
void VirtualMidiBackend::closeInput (InputPort* port)
{
    {
        std::lock_guard<std::mutex> l (stateLock);

        for (auto& p : pairs)
        {
            if (p.openInput == port)
            {
                p.openInput = nullptr;
                p.callback = nullptr;
                notePortEvent ("close input " + p.inputInfo.identifier);
            }
        }
    }

    // Wait out a callback that may have started before the port was closed.
    std::lock_guard<std::mutex> wait (callbackLock);
}

juce::Result VirtualMidiBackend::sendFromOutput (int pair, const juce::MidiMessage& message)
{
    std::vector<Device*> devices;

    {
        std::lock_guard<std::mutex> l (stateLock);
        auto& p = pairs.at ((size_t) pair);

        if (p.sendProblem.isNotEmpty())
            return juce::Result::fail (p.sendProblem);

        // A removed pair takes the message and reports success, but no device hears it.
        if (p.present)
            devices = p.devices;
    }

    // Works on a copy with no lock held, so that a device can answer through deliver, which takes
    // stateLock itself.
    for (auto* device : devices)
        device->receive (pair, message);

    return juce::Result::ok();
}

void VirtualMidiBackend::run()
{
    std::unique_lock<std::mutex> l (stateLock);

    for (;;)
    {
        if (quitting)
            return;

        if (queue.empty())
        {
            delivering = false;
            // Reached only with the queue empty and the last callback over, which is what
            // waitUntilDelivered waits for.
            idle.notify_all();
            wakeUp.wait (l);
            continue;
        }

        // With a message due at 1250 ms and the clock at 1200, the wait is 50 ms. A wake-up goes
        // round the loop again, so quitting or a message due earlier is noticed at once.
        const auto waitMs = queue.top().dueMs - juce::Time::getMillisecondCounterHiRes();

        if (waitMs > 0.0)
        {
            wakeUp.wait_for (l, std::chrono::duration<double, std::milli> (waitMs));
            continue;
        }

        auto delivery = queue.top();
        queue.pop();
        delivering = true;
        l.unlock();

        {
            // Held from the lookup to the end of the callback: closeInput either clears the
            // callback before it is read here or waits until it has returned.
            std::lock_guard<std::mutex> inCallback (callbackLock);
            MidiPortCallback* callback = nullptr;
            InputPort* source = nullptr;

            {
                std::lock_guard<std::mutex> state (stateLock);
                auto& p = pairs.at ((size_t) delivery.pair);

                if (p.present)
                {
                    callback = p.callback;
                    source = p.openInput;
                }
            }

            if (callback != nullptr)
            {
                {
                    std::lock_guard<std::mutex> state (stateLock);
                    ++delivered;
                }

                // JUCE stamps incoming MIDI in seconds: 1250 ms becomes 1.25.
                delivery.message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
                callback->handleIncomingMidiMessage (source, delivery.message);
            }
        }

        l.lock();
    }
}
