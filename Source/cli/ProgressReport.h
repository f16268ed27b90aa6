#pragma once

#include "../service/ServiceRun.h"

#include <ostream>
#include <vector>

/** The progress of update runs (not of those that ended before their update began), on a stream: on a terminal one live line per
    interface (frames, percentage, frames per second, time left), redrawn
    every 200 ms; otherwise a line each time an interface passes a tenth.
*/
class ProgressReport
{
public:
    ProgressReport (std::ostream& stream, bool isTerminal, std::vector<const ServiceRun*> runs);

    /** Shows what changed; final: draws now, whatever the time since the last drawing. */
    void show (bool final);

    /** Prints a line of its own on the same stream: on a terminal it takes
        the place of the live lines, which are drawn again below it, so that
        the next drawing does not write over it.
    */
    void say (const juce::String& line);

private:
    static bool isShown (const ServiceRun& run);
    void drawLiveLines (double now);
    void printTenths();

    std::ostream& out;
    const bool isTerminal;
    const std::vector<const ServiceRun*> jobs;
    std::vector<int> reportedTenth;
    double lastDraw = 0.0;
    int drawnLines = 0;
};
