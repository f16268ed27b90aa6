// A 3,000-frame image sent to an interface that ACKs at once, through the
// real component in a real window and the virtual backend, with the log off
// and then on; compared with the bare round-trip ceiling measured in the same
// run. Medians of five interleaved rounds.

#include "BenchWindow.h"
#include "RoundTrip.h"
#include "JuceLoop.h"
#include "backends/VirtualMidiBackend.h"
#include "simulator/InterfaceEmulator.h"
#include "support/FirmwareFiles.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr int frameCount = 3000;

/** Loads a file of 3,000 frames with 64 data bytes each from memory (the file
    dialog is not what is measured).
*/
void loadImage (InterfaceSession& session)
{
    std::vector<std::vector<uint8_t>> events;

    for (int i = 0; i < frameCount; ++i)
        events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, i, 64)));

    const auto file = FirmwareFiles::midiFile (events);
    juce::MemoryInputStream stream (file, false);
    session.loadFirmware (stream, "bench.mid");
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<double> confirmations; // ms from the last frame's ACK to "Update Finished", every update

/** Frames/s from Start Update to the last frame's ACK; the confirmation
    window after it, a fixed cost of each update, is kept apart.
*/
double framesPerSecond (BenchWindow& bench, bool logOn)
{
    auto& m = *bench.main;
    bench.control<juce::Button> ("showMidiMessagesToggle").setToggleState (logOn, juce::dontSendNotification);
    m.buttonClicked (&bench.control<juce::Button> ("clearLogButton"));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    m.buttonClicked (&bench.control<juce::Button> ("startUpdateButton"));

    auto& session = m.getSession();
    JuceLoop::runWhile ([&] { return session.getUpdateRun().getState() != UpdateRun::State::confirming && session.getUpdateControls().running; });
    const auto lastAck = juce::Time::getMillisecondCounterHiRes();
    JuceLoop::runWhile ([&] { return session.getUpdateControls().running; });
    confirmations.push_back (juce::Time::getMillisecondCounterHiRes() - lastAck);

    if (session.getStatus() != UpdateStatus::finished)
        std::fprintf (stderr, "the update did not finish\n");

    return frameCount / ((lastAck - start) * 0.001);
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
    auto& session = m.getSession();

    // Search, select, Get Settings, as a user would.
    m.buttonClicked (&bench.control<juce::Button> ("searchButton"));
    JuceLoop::runWhile ([&] { return session.getAwaitedReply() == AwaitedReply::deviceReplies; }); // the 500 ms window
    bench.control<juce::ListBox> ("deviceListBox").selectRow (0);
    m.buttonClicked (&bench.control<juce::Button> ("getSettingsButton"));
    JuceLoop::runWhile ([&] { return ! session.getUpdateControls().available; });

    loadImage (session);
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
    std::printf ("confirmation_ms_median: %.0f (after the last ACK, before Update Finished; not in the figures above)\n",
                 median (confirmations));
    return 0;
}
