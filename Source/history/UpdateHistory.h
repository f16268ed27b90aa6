#pragma once

#include "ReportFile.h"
#include "UpdateRecord.h"

#include <string>

/** Where a front end puts the line of an update that ran (UpdateRecord::toJsonLine):
    the user's history of updates. On the desktop a file of the user's own
    (HistoryFile), in the page the browser's storage. Called on the engine's thread.
*/
class HistorySink
{
public:
    virtual ~HistorySink() = default;

    /** Appends the line; false with the reason in error. Never waits past a bound. */
    virtual bool append (const juce::String& line, juce::String& error) = 0;
};

namespace UpdateHistory
{
/** The history's file name in its folder. */
inline constexpr const char* fileName = "history.jsonl";

/** Whose history it is: Fennick's, of the user's interfaces, or the simulators',
    whose updates are of emulated interfaces and must never read as the user's.
*/
enum class Keeper
{
    fennick,
    simulator
};

/** The user's history as the system names it (bytes on Linux, UTF-8 on Windows):
    on Linux $XDG_STATE_HOME/fennick/history.jsonl, or ~/.local/state/fennick/...
    where XDG_STATE_HOME is unset or not an absolute path (freedesktop's XDG base
    directories rule that a relative one is ignored); on Windows %LOCALAPPDATA%\Fennick\history.jsonl.
    The simulators' in a folder beside it, fennick-simulator (Windows: Fennick Simulator).
    Empty, with the reason in error, when neither that nor a home is set.
*/
std::string defaultPath (juce::String& error, Keeper keeper = Keeper::fennick);

/** The Linux rule alone, from the two variables' values (null: unset). */
std::string linuxPath (const char* stateHome, const char* home, Keeper keeper = Keeper::fennick);
} // namespace UpdateHistory

/** The history on the desktop: one file per user, appended to as a report
    is (whole lines under a lock). Its folder and the file are made on the
    first line, for the user alone (on Linux the folders made 0700, the file
    0600), so that a run that writes nothing makes nothing.
*/
class HistoryFile final : public HistorySink
{
public:
    explicit HistoryFile (std::string path, ReportFile::StopAsked stopAsked = {});

    bool append (const juce::String& line, juce::String& error) override;

    const std::string& getPath() const noexcept { return path; }

private:
    bool open (juce::String& error);

    const std::string path;
    ReportFile file;
};
