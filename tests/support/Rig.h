#pragma once

#include "RecordingDialogs.h"
#include "simulator/InterfaceEmulator.h"
#include "ui/MainComponent.h"
#include "ui/TavikDeviceListBox.h"

#include <functional>
#include <memory>

/** Runs the message loop for a while, handling posted replies and timers. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** A MainComponent on virtual ports, with emulated interfaces and recorded dialogs. */
class Rig
{
public:
    Rig();
    ~Rig();

    /** Adds port pairs with nothing attached; returns the first index. */
    int addPortPairs (int count, bool outputsCanOpen = true);

    /** An interface on its own new port pairs. */
    InterfaceEmulator& addInterface (int productId, uint32_t serial, InterfaceEmulator::Mode mode, int pairCount = 1);

    /** An interface on existing pairs. */
    InterfaceEmulator& addInterfaceOn (int productId, uint32_t serial, InterfaceEmulator::Mode mode, std::vector<int> pairs);

    /** Delivers everything queued and handles it on the message thread. */
    void settle();

    void click (juce::Button& button) { main->buttonClicked (&button); }

    /** Search, the replies, and the end of the discovery window. */
    void searchAndList();

    /** Search, the replies, the end of the window, then a click on the row. */
    void searchAndSelect (int row);

    /** Selects a row as a click would. */
    void selectRow (int row) { main->deviceListBox->selectRow (row); }

    /** Search, select the row, Get Settings and its reply. */
    void openUpdateGroupFor (int row);

    /** Lines of the log. */
    juce::StringArray logLines() const;

    VirtualMidiBackend backend;
    RecordingDialogs dialogs;
    std::vector<std::unique_ptr<InterfaceEmulator>> interfaces;
    std::unique_ptr<MainComponent> main;
};
