#pragma once

#include "../service/ServiceRun.h"

#include <functional>
#include <ostream>
#include <vector>

/** The progress of update runs (not of those that ended before their update began), on a stream: on a terminal one live line per
    interface (frames, percentage, frames per second, time left), redrawn
    every 200 ms; otherwise a line each time an interface passes a tenth.

    The live lines fit the terminal: each is cut to its width (a line that
    wrapped would leave the next drawing one row short, and the screen would
    fill with copies), and when the interfaces are more than its rows allow,
    one summary line stands for them all.
*/
class ProgressReport
{
public:
    ProgressReport (std::ostream& stream, bool isTerminal, std::vector<const ServiceRun*> runs);

    /** The terminal's size as rows and columns; 0 where it is not known. */
    struct TerminalSize
    {
        int rows = 0, columns = 0;
    };

    /** Asked at each drawing (a terminal may be resized meanwhile); by default the size of the process's stderr. */
    std::function<TerminalSize()> terminalSize = stderrSize;

    /** The size of the terminal stderr writes to. */
    static TerminalSize stderrSize();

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
    void drawLine (const juce::String& line, int columns);
    void printTenths();

    std::ostream& out;
    const bool isTerminal;
    const std::vector<const ServiceRun*> jobs;
    std::vector<int> reportedTenth;
    double lastDraw = 0.0;
    int drawnLines = 0;
};
