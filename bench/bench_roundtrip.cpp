// Request/ACK round trips per second through the virtual backend and the
// hand-over to the message thread: the ceiling for the update engine.

#include "RoundTrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    measureRoundTrips (2000); // warm-up
    const auto f = measureRoundTrips (20000);

    std::printf ("roundtrips_per_s: %.0f\n", f.roundTripsPerSecond);
    std::printf ("roundtrip_p50_us: %.1f\n", f.p50Microseconds);
    std::printf ("roundtrip_p99_us: %.1f\n", f.p99Microseconds);
    return 0;
}
