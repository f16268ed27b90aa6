#pragma once

#include "../protocol/DeviceEntry.h"

#include <juce_core/juce_core.h>

/** What became of one interface in one update run: a line of the report
    (--report) and of the user's history of updates, one JSON object, written
    as soon as the outcome is known. Every front end writes the same line.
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
