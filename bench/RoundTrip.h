#pragma once

#include "backends/VirtualMidiBackend.h"

#include <vector>

/** Request/ACK round trips through the virtual backend and one emulated
    interface, each ACK handed from the input thread to the message thread
    and the next request sent from there, as the tool must do, but without
    the tool's component in the path: the ceiling an update can reach.
*/
struct RoundTripFigures
{
    double roundTripsPerSecond = 0.0;
    double p50Microseconds = 0.0;
    double p99Microseconds = 0.0;
};

/** Runs on the message thread. */
RoundTripFigures measureRoundTrips (int count);
