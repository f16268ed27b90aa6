#include "Rig.h"

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pumpMessages (2);
    }

    return true;
}

Rig::Rig()
    : main (std::make_unique<MainComponent> (backend, dialogs))
{
}

Rig::~Rig()
{
    main.reset();
    interfaces.clear();
}

int Rig::addPortPairs (int count, bool outputsCanOpen)
{
    const auto first = backend.getNumPortPairs();

    for (int i = 0; i < count; ++i)
        backend.addPortPair (outputsCanOpen);

    return first;
}

InterfaceEmulator& Rig::addInterface (int productId, uint32_t serial, InterfaceEmulator::Mode mode, int pairCount)
{
    std::vector<int> pairs;

    for (int i = 0; i < pairCount; ++i)
        pairs.push_back (backend.addPortPair());

    return addInterfaceOn (productId, serial, mode, pairs);
}

InterfaceEmulator& Rig::addInterfaceOn (int productId, uint32_t serial, InterfaceEmulator::Mode mode, std::vector<int> pairs)
{
    interfaces.push_back (std::make_unique<InterfaceEmulator> (backend, productId, serial, mode, std::move (pairs)));
    return *interfaces.back();
}

void Rig::settle()
{
    // A reply may cause a request that causes another reply: go on until a
    // round of the message loop queues nothing new.
    for (;;)
    {
        const auto queuedBefore = backend.getNumQueued();
        backend.waitUntilDelivered();

        // Posted after every delivery so far, so handled after them all.
        auto handled = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([handled] { *handled = true; });

        while (! *handled)
            pumpMessages (1);

        if (backend.getNumQueued() == queuedBefore)
            return;
    }
}

void Rig::searchAndList()
{
    click (main->searchButton);

    // The window ends when the test says so, not when a slow build takes 500 ms.
    main->stopTimer (MainComponent::discoveryTimer);
    settle();
    main->timerCallback (MainComponent::discoveryTimer);
}

void Rig::searchAndSelect (int row)
{
    searchAndList();
    selectRow (row);
}

void Rig::openUpdateGroupFor (int row)
{
    searchAndSelect (row);
    click (main->getSettingsButton);
    settle();
}

juce::StringArray Rig::logLines() const
{
    juce::StringArray lines;

    for (int i = 0; i < main->logEditor.getNumLines(); ++i)
        lines.add (main->logEditor.getLine (i));

    return lines;
}
