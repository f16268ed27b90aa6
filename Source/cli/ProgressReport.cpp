#include "ProgressReport.h"

#include "CliSupport.h"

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

    for (auto& job : jobs)
    {
        if (! isShown (*job))
            continue;

        const auto sent = job->getFramesSent(), total = juce::jmax (1, job->getFrameCount());
        const auto seconds = job->getStartedMs() > 0.0 ? (now - job->getStartedMs()) * 0.001 : 0.0;
        const auto rate = seconds > 0.0 ? sent / seconds : 0.0;
        const auto left = rate > 0.0 ? (total - sent) / rate : 0.0;
        out << "\r\x1b[2K" << CliSupport::interfaceName (job->getDevice()) << "  " << sent << "/" << job->getFrameCount() << "  "
            << (100 * sent / total) << "%  " << juce::roundToInt (rate) << " frames/s  " << juce::roundToInt (left)
            << " s left\n";
        ++drawnLines;
    }

    out.flush();
}

void ProgressReport::printTenths()
{
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto total = jobs[i]->getFrameCount();
        const auto tenth = total > 0 ? 10 * jobs[i]->getFramesSent() / total : 0;

        if (isShown (*jobs[i]) && total > 0 && tenth > reportedTenth[i])
        {
            reportedTenth[i] = tenth;
            out << CliSupport::interfaceName (jobs[i]->getDevice()) << ": " << (tenth * 10) << "% (" << jobs[i]->getFramesSent() << " of "
                << total << " frames)\n";
        }
    }
}
