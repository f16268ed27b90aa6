/*
 * Finds where the history of updates belongs and appends lines to it. defaultPath() reads the
 * environment and, off Windows, hands the values to linuxPath(), which reads none itself.
 * HistoryFile keeps the path it is given without checking it: an empty one is refused at the first
 * append(), when the private open() makes the folders and then opens the ReportFile that does the
 * locking and writing.
 */
#include "UpdateHistory.h"

#include <cstdlib>

#if ! defined(_WIN32)
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#endif

namespace
{
const char* folderName (UpdateHistory::Keeper keeper, bool onWindows)
{
    if (keeper == UpdateHistory::Keeper::simulator)
        return onWindows ? "Fennick Simulator" : "fennick-simulator";

    return onWindows ? "Fennick" : "fennick";
}
} // namespace

std::string UpdateHistory::linuxPath (const char* stateHome, const char* home, Keeper keeper)
{
    const auto tail = std::string ("/") + folderName (keeper, false) + "/" + fileName;

    // A relative XDG_STATE_HOME is to be ignored: it would name a folder under wherever the program was started.
    if (stateHome != nullptr && stateHome[0] == '/')
        return std::string (stateHome) + tail;

    // With a stateHome of "state" and a home of "/home/ann" this gives
    // "/home/ann/.local/state/fennick/history.jsonl". A null, empty or relative home falls through
    // to the empty path.
    if (home != nullptr && home[0] == '/')
        return std::string (home) + "/.local/state" + tail;

    return {};
}

std::string UpdateHistory::defaultPath (juce::String& error, Keeper keeper)
{
#if defined(_WIN32)
    const auto localAppData = juce::SystemStats::getEnvironmentVariable ("LOCALAPPDATA", {});

    if (localAppData.isEmpty())
    {
        error = "LOCALAPPDATA is not set";
        return {};
    }

    return juce::File (localAppData)
        .getChildFile (folderName (keeper, true))
        .getChildFile (fileName)
        .getFullPathName()
        .toStdString();
#else
    auto path = linuxPath (std::getenv ("XDG_STATE_HOME"), std::getenv ("HOME"), keeper);

    if (path.empty())
        error = "neither XDG_STATE_HOME nor HOME names a folder";

    return path;
#endif
}

//==============================================================================
HistoryFile::HistoryFile (std::string p, ReportFile::StopAsked stopAsked)
    : path (std::move (p))
{
    file.setStopAsked (std::move (stopAsked));
}

bool HistoryFile::append (const juce::String& line, juce::String& error)
{
    // A failed open leaves the file closed, so the next line tries again from the start; once
    // open, it stays so for later lines.
    if (! file.isOpen() && ! open (error))
        return false;

    return file.append (line, error);
}

bool HistoryFile::open (juce::String& error)
{
    if (path.empty())
    {
        error = "no folder for it is known";
        return false;
    }

#if defined(_WIN32)
    // Under the user's local application data, whose rights are the user's alone.
    const auto folder = juce::File (juce::String::fromUTF8 (path.c_str())).getParentDirectory();
    const auto made = folder.createDirectory();

    if (made.failed())
    {
        error = made.getErrorMessage();
        return false;
    }
#else
    // Each missing folder on the way made for the user alone; those there already are left as they are.
    for (auto slash = path.find ('/', 1); slash != std::string::npos; slash = path.find ('/', slash + 1))
    {
        // The search starts at 1 to pass over the root. For "/home/ann/x.jsonl" the folders are
        // "/home" and "/home/ann"; the name after the last slash is left for the file itself.
        const auto folder = path.substr (0, slash);

        // EEXIST is the usual answer here. It also comes when a plain file has the name, and then
        // a later step fails and gives the reason.
        if (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
        {
            error = juce::String::fromUTF8 (folder.c_str()) + ": " + juce::String (std::strerror (errno));
            return false;
        }
    }
#endif

    return file.open (path, error, ReportFile::Sharing::userOnly);
}
