// The clipboard against a real X server (Xvfb, started by clipboard_test.sh),
// read back by another program, xclip, as any other application would.

#include "ui/LogView.h"
#include "ui/clipboard/Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{
juce::String runXclip (const juce::StringArray& arguments)
{
    // A limit against a hang, not a measure: under ThreadSanitizer on a loaded machine a 15 MB
    // transfer takes tens of seconds, and two at once past two minutes.
    juce::StringArray command { "timeout", "300", "xclip", "-selection", "clipboard" };
    command.addArray (arguments);

    juce::ChildProcess xclip;
    if (! xclip.start (command, juce::ChildProcess::wantStdOut))
        return "(xclip did not start)";

    return xclip.readAllProcessOutput();
}

juce::String clipboardText()
{
    return runXclip ({ "-o" });
}

/** Lines as the log writes them during an update. */
juce::String logLine (int n)
{
    return juce::String (n) + " - 01:02:03.456 R ACK: 00 06 01 11 51 2c 78 02 23 00 0f 00 03 40 40 00 "
           + juce::String::toHexString (n & 0x7f);
}
} // namespace

TEST (Clipboard, aLogOfTwoHundredThousandLinesReachesTheClipboardWhole)
{
    LogView log;
    for (int i = 1; i <= 200000; ++i)
        log.appendLine (logLine (i));

    log.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    log.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));

    const auto expected = log.getSelectedText();
    ASSERT_GT (expected.getNumBytesAsUTF8(), (size_t) 10'000'000) << "far beyond one X request and JUCE's limit";

    const auto copied = clipboardText();
    EXPECT_EQ (copied.length(), expected.length());
    EXPECT_TRUE (copied == expected) << "the whole selection, byte for byte";
    EXPECT_TRUE (copied.endsWith (logLine (200000)));

    // Two readers at once each get all of it. Both are drained at once: a
    // reader whose output nobody reads stops taking the transfer, and its
    // time limit would then run out while the other is served.
    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (juce::StringArray { "timeout", "300", "xclip", "-selection", "clipboard", "-o" }));
    ASSERT_TRUE (second.start (juce::StringArray { "timeout", "300", "xclip", "-selection", "clipboard", "-o" }));
    juce::String secondText;
    std::thread drainSecond ([&] { secondText = second.readAllProcessOutput(); });
    const auto firstText = first.readAllProcessOutput();
    drainSecond.join();
    EXPECT_EQ (firstText.length(), expected.length());
    EXPECT_EQ (secondText.length(), expected.length());
}

TEST (Clipboard, smallAndNonAsciiTextsRoundTripAndANewCopyReplacesTheOld)
{
    const juce::String texts[] = { "f0 7e 7f 06 01 f7",
                                   juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x86\x92 ok\nzweite Zeile"), "" };

    for (auto& text : texts)
    {
        EXPECT_EQ (Clipboard::copyText (text), text.length());
        EXPECT_TRUE (clipboardText() == text) << text;
    }

    Clipboard::copyText ("x");
    EXPECT_TRUE (runXclip ({ "-o", "-t", "TARGETS" }).contains ("UTF8_STRING"));
}

TEST (Clipboard, anotherProgramMayTakeTheClipboardAndTheNextCopyTakesItBack)
{
    Clipboard::copyText ("ours");

    juce::ChildProcess writer;
    ASSERT_TRUE (writer.start (juce::StringArray { "sh", "-c", "printf theirs | xclip -selection clipboard -i -loops 1" }));
    writer.waitForProcessToFinish (5000);
    EXPECT_TRUE (clipboardText() == "theirs");

    Clipboard::copyText ("ours again");
    EXPECT_TRUE (clipboardText() == "ours again");
}
