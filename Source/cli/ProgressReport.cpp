#include "ProgressReport.h"

#include "CliSupport.h"

#if defined(_WIN32)
 #include "../platform/WindowsHeader.h"
#else
 #include <sys/ioctl.h>
 #include <unistd.h>
#endif

ProgressReport::ProgressReport (std::ostream& stream, bool terminal, std::vector<const ServiceRun*> j)
    : out (stream),
      isTerminal (terminal),
      jobs (std::move (j)),
      reportedTenth (jobs.size(), -1)
{
}

bool ProgressReport::isShown (const ServiceRun& job)
{
    // An update under way or still to come; not a restart alone, nor one that ended before its update began.
    return job.getPlan().image != nullptr && (job.isUpdateBegun() || ! job.isDone());
}

void ProgressReport::show (bool final)
{
    if (! isTerminal)
    {
        printTenths();
        return;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (final || now - lastDraw >= 200.0)
        drawLiveLines (now);
}

void ProgressReport::say (const juce::String& line)
{
    if (isTerminal && drawnLines > 0)
        out << "\x1b[" << drawnLines << "A\r\x1b[J"; // up to the live lines, and everything from there cleared

    out << line << "\n";
    drawnLines = 0;

    if (isTerminal)
        drawLiveLines (juce::Time::getMillisecondCounterHiRes());

    out.flush();
}

void ProgressReport::drawLiveLines (double now)
{
    lastDraw = now;

    // Back to the first line drawn last time, everything from there cleared
    // (the lines may be fewer or more than then), and drawn again.
    if (drawnLines > 0)
        out << "\x1b[" << drawnLines << "A\r\x1b[J";

    drawnLines = 0;
    const auto size = terminalSize ? terminalSize() : TerminalSize();
    std::vector<const ServiceRun*> shown;

    for (auto* job : jobs)
        if (isShown (*job))
            shown.push_back (job);

    // A row left for a line said meanwhile, and one for the cursor.
    if (size.rows > 0 && (int) shown.size() > size.rows - 2)
    {
        int updating = 0, ended = 0, sent = 0, total = 0;
        double rate = 0.0;

        for (auto* job : shown)
        {
            ended += job->isDone() ? 1 : 0;
            updating += ! job->isDone() && job->getStartedMs() > 0.0 ? 1 : 0;
            sent += job->getFramesSent();
            total += juce::jmax (1, job->getFrameCount());

            if (! job->isDone() && job->getStartedMs() > 0.0 && now > job->getStartedMs())
                rate += job->getFramesSent() / ((now - job->getStartedMs()) * 0.001);
        }

        const auto left = rate > 0.0 ? (total - sent) / rate : 0.0;
        drawLine (juce::String ((int) shown.size()) + " interfaces: " + juce::String (updating) + " updating, " + juce::String (ended)
                      + " ended, " + juce::String ((int) shown.size() - updating - ended) + " waiting  " + juce::String (100 * sent / juce::jmax (1, total))
                      + "%  " + juce::String (juce::roundToInt (rate)) + " frames/s  " + juce::String (juce::roundToInt (left))
                      + " s left",
                  size.columns);
        out.flush();
        return;
    }

    for (auto* job : shown)
    {
        const auto sent = job->getFramesSent(), total = juce::jmax (1, job->getFrameCount());
        const auto seconds = job->getStartedMs() > 0.0 ? (now - job->getStartedMs()) * 0.001 : 0.0;
        const auto rate = seconds > 0.0 ? sent / seconds : 0.0;
        const auto left = rate > 0.0 ? (total - sent) / rate : 0.0;
        drawLine (CliSupport::interfaceName (job->getDevice()) + "  " + juce::String (sent) + "/" + juce::String (job->getFrameCount())
                      + "  " + juce::String (100 * sent / total) + "%  " + juce::String (juce::roundToInt (rate)) + " frames/s  "
                      + juce::String (juce::roundToInt (left)) + " s left",
                  size.columns);
    }

    out.flush();
}

void ProgressReport::drawLine (const juce::String& line, int columns)
{
    // One column short of the width: a line that fills it wraps on some terminals.
    const auto fitted = columns > 1 && line.length() >= columns ? line.substring (0, columns - 1) : line;
    out << "\r\x1b[2K" << fitted << "\n";
    ++drawnLines;
}

ProgressReport::TerminalSize ProgressReport::stderrSize()
{
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;

    if (GetConsoleScreenBufferInfo (GetStdHandle (STD_ERROR_HANDLE), &info))
        return { info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1 };
#else
    winsize size {};

    if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0)
        return { (int) size.ws_row, (int) size.ws_col };
#endif
    return {};
}

void ProgressReport::printTenths()
{
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto total = jobs[i]->getFrameCount();
        const auto tenth = total > 0 ? 10 * jobs[i]->getFramesSent() / total : 0;

        // Nothing is said of an update that has not begun (its restart first is said by its own lines).
        if (isShown (*jobs[i]) && jobs[i]->isUpdateBegun() && total > 0 && tenth > reportedTenth[i])
        {
            reportedTenth[i] = tenth;
            out << CliSupport::interfaceName (jobs[i]->getDevice()) << ": " << (tenth * 10) << "% (" << jobs[i]->getFramesSent() << " of "
                << total << " frames)\n";
        }
    }
}
