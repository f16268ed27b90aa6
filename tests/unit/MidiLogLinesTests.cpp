/*
 * Runs a fixed sequence of events through one MidiLogLines and compares all the text that results.
 * Messages go through message() and notices through the static notice(); both give an optional
 * line, which is empty while the log is not showing, and restart() begins the numbering again. The
 * lines are joined and compared as one text, so a wrong number, a wrong order and a line too many
 * all show up in the same check.
 */
#include "log/MidiLogLines.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace
{
/** One thing the session reports to the log, and whether the log shows messages then. */
struct Event
{
    enum class Kind
    {
        received,
        sent,
        notice,
        cleared
    };

    Kind kind;
    bool showing;
};
} // namespace

TEST (MidiLogLines, numbersOnlyTheMessagesShownAndStartsAgainWhenCleared)
{
    using Kind = Event::Kind;
    // 3723.5 seconds are 1 hour, 2 minutes and 3.5 seconds, hence 01:02:03.500 in each message
    // line below.
    const auto note = messageOf ({ 0x90, 0x3c, 0x64 }, 3723.5);
    const auto notice = MidiLogText::portNotOpened ("In", true);

    const Event events[] = {
        { Kind::received, true },  { Kind::sent, true },    { Kind::notice, true }, // a notice takes no number
        { Kind::received, false }, { Kind::notice, false }, // off: nothing shown, no number used
        { Kind::sent, true },      { Kind::cleared, true }, { Kind::received, true },
    };

    MidiLogLines lines;
    juce::StringArray shown;

    for (auto& e : events)
    {
        // Made anew for each event, so a clearing, which sets no line, cannot add the previous one
        // again.
        std::optional<juce::String> line;

        switch (e.kind)
        {
            case Kind::received: line = lines.message (e.showing, note, false); break;
            case Kind::sent: line = lines.message (e.showing, note, true); break;
            case Kind::notice: line = MidiLogLines::notice (e.showing, notice); break;
            case Kind::cleared: lines.restart(); shown.add ("(cleared)"); break;
        }

        if (line.has_value())
            shown.add (*line);
    }

    // The message received while the log was off used no number, so the next one sent is 3 and not
    // 4.
    EXPECT_EQ (shown.joinIntoString ("\n"), "1 - 01:02:03.500 R Note on C3\n"
                                            "2 - 01:02:03.500 S Note on C3\n"
                                            "could not open input \"In\": it may be in use by another program\n"
                                            "3 - 01:02:03.500 S Note on C3\n"
                                            "(cleared)\n"
                                            "1 - 01:02:03.500 R Note on C3");
}
