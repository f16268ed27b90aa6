// A 3,000-frame image sent to an interface that ACKs at once, through the
// real component in a real window and the virtual backend, with the log off
// and then on; compared with the bare round-trip ceiling measured in the same
// run. Medians of five interleaved rounds.

#include "BenchWindow.h"
#include "MessageLoop.h"
#include "RoundTrip.h"
#include "simulator/InterfaceEmulator.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr int frameCount = 3000;

/** Fills the image directly: the file scan is bench_scan's business. */
void loadImage (MainComponent& m)
{
    CommandFrameBuilder builder;
    builder.targetProductId = 6;
    builder.commandCode = 0x40;
    builder.requestFlag = Protocol::requestFlag;
    std::vector<uint8_t> data (64, 0x11);

    m.firmwareImage.clear();
    for (int i = 0; i < frameCount; ++i)
        m.firmwareImage.add (builder.buildCommandFrame (data.data(), (uint16_t) data.size()));

    m.firmwareLoaded = true;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

double framesPerSecond (BenchWindow& bench, bool logOn)
{
    auto& m = *bench.main;
    m.showMidiMessagesToggle.setToggleState (logOn, juce::dontSendNotification);
    m.clearLog();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    m.buttonClicked (&m.startUpdateButton);

    runMessageLoopWhile ([&] { return m.updateRunning; });

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;

    if (m.statusLabel.getText() != "Status: Update Finished")
        std::fprintf (stderr, "the update did not finish: %s\n", m.statusLabel.getText().toRawUTF8());

    return frameCount / seconds;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VirtualMidiBackend backend;
    InterfaceEmulator emulator (backend, 6, 1, InterfaceEmulator::Mode::bootLoader, { backend.addPortPair() });
    SilentDialogs dialogs;
    BenchWindow bench (backend, dialogs);
    auto& m = *bench.main;

    // Search, select, Get Settings, as a user would.
    m.buttonClicked (&m.searchButton);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    m.timerCallback (MainComponent::discoveryTimer);
    m.deviceListBox->selectRow (0);
    m.buttonClicked (&m.getSettingsButton);
    runMessageLoopWhile ([&] { return ! m.updateEnabled; });

    loadImage (m);
    framesPerSecond (bench, false); // warm-up

    // Rounds of all three, interleaved, so that a noisy moment hits them alike;
    // the medians are compared.
    constexpr int rounds = 5;
    std::vector<double> offs, ons, ceilings;

    for (int i = 0; i < rounds; ++i)
    {
        offs.push_back (framesPerSecond (bench, false));
        ons.push_back (framesPerSecond (bench, true));
        ceilings.push_back (measureRoundTrips (frameCount).roundTripsPerSecond);
    }

    const auto off = median (offs), on = median (ons);
    const RoundTripFigures ceiling { median (ceilings) };

    std::printf ("frames_per_s_log_off: %.0f\n", off);
    std::printf ("frames_per_s_log_on: %.0f\n", on);
    std::printf ("roundtrips_per_s: %.0f\n", ceiling.roundTripsPerSecond);
    std::printf ("efficiency_log_off: %.2f\n", off / ceiling.roundTripsPerSecond);
    std::printf ("efficiency_log_on: %.2f\n", on / ceiling.roundTripsPerSecond);
    return 0;
}
