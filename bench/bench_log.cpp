// Appends 100,000 lines to the MIDI message log of the main component in a
// real window, running the message loop after each line so the window paints
// as JUCE schedules it, and prints the cost per line at the start and at the
// end. Then the worst case: a layout and a paint forced after every line, on
// a short log and on the full one. With --with-texteditor, also the TextEditor way, over
// fewer lines (it grows too slow for more).

#include "BenchWindow.h"
#include "JuceLoop.h"
#include "log/MidiLogText.h"
#include "backends/VirtualMidiBackend.h"

#include <cstdio>

namespace
{
double nowUs()
{
    return juce::Time::getMillisecondCounterHiRes() * 1000.0;
}

juce::MidiMessage typicalFrame (int i)
{
    std::vector<uint8_t> data (32, (uint8_t) (i & 0x7f));
    auto m = CommandFrameBuilder::buildCommandFrame ({ 6, 0, i & 0x3fff, 0x40 | Protocol::requestFlag }, data.data(),
                                                     (uint16_t) data.size());
    m.setTimeStamp (1000.0 + i * 0.001);
    return m;
}

void textEditorBaseline (int lines)
{
    juce::DocumentWindow window ("baseline", juce::Colours::darkgrey, juce::DocumentWindow::allButtons);
    auto* editor = new juce::TextEditor();
    editor->setMultiLine (true);
    editor->setReadOnly (true);
    editor->setScrollbarsShown (true);
    editor->setFont (juce::Font (12.0f));
    editor->setSize (304, 132);
    window.setContentOwned (editor, true);
    window.setVisible (true);

    double firstBlock = 0.0, lastBlock = 0.0;

    for (int i = 0; i < lines; ++i)
    {
        const auto start = nowUs();
        editor->moveCaretToEnd();
        editor->insertTextAtCaret (juce::String (i + 1) + " - 00:16:40.000 S "
                                   + MidiLogText::describeMidiMessage (typicalFrame (i)) + "\r\n");
        window.getPeer()->performAnyPendingRepaintsNow();
        const auto took = nowUs() - start;

        if (i < 200)
            firstBlock += took;
        if (i >= lines - 200)
            lastBlock += took;
    }

    std::printf ("texteditor_first_200_us_per_line: %.1f\n", firstBlock / 200.0);
    std::printf ("texteditor_at_%d_us_per_line: %.1f\n", lines, lastBlock / 200.0);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VirtualMidiBackend backend;
    SilentDialogs dialogs;
    BenchWindow bench (backend, dialogs);
    auto& m = *bench.main;
    auto& toggle = bench.control<juce::Button> ("showMidiMessagesToggle");
    auto& log = bench.control<LogView> ("logEditor");
    toggle.setToggleState (true, juce::dontSendNotification);

    // Each line as the session reports a message to the window.
    SessionListener& window = m.getSessionListener();

    constexpr int total = 100000, block = 1000;
    std::vector<juce::MidiMessage> frames;
    for (int i = 0; i < 64; ++i)
        frames.push_back (typicalFrame (i));

    double first = 0.0, last = 0.0;

    for (int i = 0; i < total; ++i)
    {
        const auto start = nowUs();
        window.messageTransferred (frames[(size_t) (i % 64)], (i & 1) == 0);
        juce::dispatchNextMessageOnSystemQueue (true);
        const auto took = nowUs() - start;

        if (i < block)
            first += took;
        else if (i >= total - block)
            last += took;
    }

    auto forcedPaintUsPerLine = [&]
    {
        const auto start = nowUs();
        for (int i = 0; i < block; ++i)
        {
            window.messageTransferred (frames[(size_t) (i % 64)], true);
            log.showNewLinesNow();
            bench.paintNow();
        }
        return (nowUs() - start) / block;
    };

    const auto forcedAtFull = forcedPaintUsPerLine();
    const auto linesAtEnd = log.getNumLines();
    m.buttonClicked (&bench.control<juce::Button> ("clearLogButton"));
    const auto forcedAtStart = forcedPaintUsPerLine();

    toggle.setToggleState (false, juce::dontSendNotification);
    constexpr int offCalls = 2000000;
    const auto offStart = nowUs();
    for (int i = 0; i < offCalls; ++i)
        window.messageTransferred (frames[(size_t) (i & 63)], true);
    const auto offNs = (nowUs() - offStart) * 1000.0 / offCalls;

    const auto firstPerLine = first / block, lastPerLine = last / block;
    std::printf ("lines: %d\n", linesAtEnd);
    std::printf ("first_1k_us_per_line: %.1f\n", firstPerLine);
    std::printf ("last_1k_us_per_line: %.1f\n", lastPerLine);
    std::printf ("growth_ratio: %.2f\n", lastPerLine / firstPerLine);
    std::printf ("toggle_off_ns_per_call: %.1f\n", offNs);
    std::printf ("paint_every_line_first_1k_us_per_line: %.1f\n", forcedAtStart);
    std::printf ("paint_every_line_last_1k_us_per_line: %.1f\n", forcedAtFull);

    if (argc > 1 && juce::String (argv[1]) == "--with-texteditor")
        textEditorBaseline (2000);

    return 0;
}
