#pragma once

#include "../protocol/DeviceEntry.h"

#include <juce_core/juce_core.h>

#include <string>

/** What became of one interface in one update run: a line of the report
    (--report), one JSON object, written as soon as the outcome is known.
*/
struct UpdateRecord
{
    enum class Outcome
    {
        updated,
        failed,
        skipped,
        interrupted
    };

    juce::Time time; // when the outcome became known
    DeviceEntry device;
    juce::String fileName;
    int64_t fileSize = 0;
    juce::String fileSha256;
    int framesSent = 0, framesTotal = 0;
    Outcome outcome = Outcome::failed;
    juce::String reason; // empty when nothing is to be said
    double durationSeconds = 0.0; // from the first frame sent to the outcome; 0 when none was sent
    bool confirmed = false; // found running its application again after the update

    /** One line of JSON, without its line break: the keys always in the same order. */
    juce::String toJsonLine() const;

    static const char* outcomeName (Outcome outcome) noexcept;

    /** "2026-12-17T22:45:58.123Z". */
    static juce::String utcText (juce::Time time);
};

/** The report file, opened for appending once per run. Each line goes out
    in one write under an exclusive lock, at the end of the file as it then
    is: two runs sharing the file interleave whole lines, never their bytes.
*/
class ReportFile
{
public:
    ReportFile() = default;
    ~ReportFile();

    /** Opens (and creates) the file; false with the reason in error. */
    bool open (const std::string& path, juce::String& error);

    bool isOpen() const noexcept;

    /** Appends the line and its line break; false with the reason in error. */
    bool append (const juce::String& line, juce::String& error);

private:
#if defined(_WIN32)
    void* handle = nullptr;
#else
    int fd = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (ReportFile)
};
