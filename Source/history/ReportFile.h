#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

/** A file of update lines (UpdateRecord::toJsonLine: a report, the history),
    opened for appending once per run. Each line goes out in one write under an exclusive lock, at the
    end of the file as it then is: two runs sharing the file interleave whole
    lines, never their bytes. Its waits (another run's lock, a pipe's slow
    reader) are bounded, and end soon after stopAsked says so.
*/
class ReportFile
{
public:
    /** Asked during a wait, on the thread that appends: true once the program is asked to end. */
    using StopAsked = std::function<bool()>;

    /** Who may read a file that open() creates: anyone (a report, as the user's
        other files), or the user alone (the history, which names their interfaces).
    */
    enum class Sharing
    {
        asUsual,
        userOnly
    };

    ReportFile() = default;
    ~ReportFile();

    /** Opens (and creates) the file; false with the reason in error. */
    bool open (const std::string& path, juce::String& error, Sharing sharing = Sharing::asUsual);

    /** What a wait looks at to end early; none: a wait runs to its bound. */
    void setStopAsked (StopAsked asked) { stopAsked = std::move (asked); }

    bool isOpen() const noexcept;

    /** Appends the line and its line break; false with the reason in error. */
    bool append (const juce::String& line, juce::String& error);

private:
    StopAsked stopAsked;

#if defined(_WIN32)
    void* handle = nullptr;
#else
    int fd = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (ReportFile)
};
