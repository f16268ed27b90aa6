/*
 * Turns the outcome of one update into a line of JSON: toJsonLine() gathers the fields in an
 * object, with help from utcText() and outcomeName(), and JsonText writes it out.
 */
#include "UpdateRecord.h"

#include "../log/DeviceJson.h"
#include "../log/JsonText.h"

#include <cmath>
#include <ctime>

const char* UpdateRecord::outcomeName (Outcome outcome) noexcept
{
    switch (outcome)
    {
        case Outcome::updated: return "updated";
        case Outcome::skipped: return "skipped";
        case Outcome::interrupted: return "interrupted";
        case Outcome::failed: break;
    }

    // Reached for failed and for a value outside the enum, so a name is returned whatever comes
    // in.
    return "failed";
}

juce::String UpdateRecord::utcText (juce::Time time)
{
    // The calendar fields hold whole seconds, so the milliseconds are added apart: 1500 gives
    // "1970-01-01T00:00:01.500Z".
    const auto ms = time.toMilliseconds();
    const auto seconds = (std::time_t) (ms / 1000);
    std::tm utc {};
#if defined(_WIN32)
    gmtime_s (&utc, &seconds);
#else
    gmtime_r (&seconds, &utc);
#endif
    return juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                    utc.tm_hour, utc.tm_min, utc.tm_sec, (int) (ms % 1000));
}

juce::String UpdateRecord::toJsonLine() const
{
    // A DynamicObject keeps its keys in the order they were set.
    auto* o = new juce::DynamicObject();
    o->setProperty ("time", utcText (time));
    DeviceJson::addInterface (*o, device);
    o->setProperty ("file", fileName);
    o->setProperty ("fileSize", (juce::int64) fileSize);
    o->setProperty ("sha256", fileSha256);
    o->setProperty ("framesSent", framesSent);
    o->setProperty ("framesTotal", framesTotal);
    o->setProperty ("outcome", outcomeName (outcome));
    o->setProperty ("reason", reason);
    // Kept to the millisecond: 1.23456 becomes 1234.56, then 1235, then 1.235.
    o->setProperty ("durationSeconds", std::round (durationSeconds * 1000.0) / 1000.0);
    o->setProperty ("confirmed", confirmed);
    // The var takes a reference to the object and frees it after the writing.
    return JsonText::write (juce::var (o), JsonText::Layout::oneLine);
}
