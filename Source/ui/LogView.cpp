/*
 * Shows a growing list of text lines, acting as the list box and its model at once. appendLine
 * only stores a line and starts a timer; showNewLinesNow, run by that timer or by a key press,
 * then updates the scroll width, has the list box count its rows again and scrolls to the end.
 * Copying goes from the selected rows through one joined string to the clipboard.
 */
#include "LogView.h"

#include "clipboard/Clipboard.h"

LogView::LogView()
{
    // The model base is built after the list box base, so it is handed over here.
    setModel (this);
    setMultipleSelectionEnabled (true);
    setOutlineThickness (1);
    setColour (juce::ListBox::backgroundColourId, findColour (juce::TextEditor::backgroundColourId));
    setColour (juce::ListBox::outlineColourId, findColour (juce::TextEditor::outlineColourId));
    setFont (font);
}

LogView::~LogView()
{
    stopTimer();
    // The model base is destroyed before the list box base, which would otherwise keep a pointer
    // to it meanwhile.
    setModel (nullptr);
}

void LogView::appendLine (const juce::String& line)
{
    lines.add (line);

    if (longestNewLine < 0 || line.length() > lines.getReference (longestNewLine).length())
        longestNewLine = lines.size() - 1;

    // A running timer is left alone: restarting it with each line would put off the refresh for as
    // long as lines keep coming.
    if (! isTimerRunning())
        startTimer (refreshIntervalMs);
}

// The message thread, refreshIntervalMs after the first new line.
void LogView::timerCallback()
{
    showNewLinesNow();
}

void LogView::showNewLinesNow()
{
    stopTimer();

    // The widest line is found by measuring only the longest new one: in one
    // font, more characters make a wider line near enough for a scroll range.
    if (longestNewLine >= 0)
    {
        // The index must be used before it is reset. A text 300 pixels wide needs 308, with a
        // margin of 4 on each side.
        const auto width = font.getStringWidth (lines.getReference (longestNewLine)) + 2 * textMargin;
        longestNewLine = -1;

        if (width > widestLine)
        {
            widestLine = width;
            setMinimumContentWidth (widestLine);
        }
    }

    // The list box keeps its own row count, so rows added to the array exist for it only after
    // this; scrolling has to follow it.
    updateContent();

    if (! lines.isEmpty())
        scrollToEnsureRowIsOnscreen (lines.size() - 1);
}

void LogView::clear()
{
    stopTimer();
    lines.clearQuick();
    widestLine = 0;
    longestNewLine = -1;
    setMinimumContentWidth (0);
    deselectAllRows();
    updateContent();
}

juce::String LogView::getText() const
{
    juce::String text;

    for (auto& line : lines)
        text << line << "\r\n";

    return text;
}

juce::String LogView::getSelectedText() const
{
    juce::StringArray selectedLines;

    for (int i = 0; i < lines.size(); ++i)
        if (isRowSelected (i))
            selectedLines.add (lines[i]);

    return selectedLines.joinIntoString ("\n");
}

void LogView::setFont (const juce::Font& newFont)
{
    font = newFont;
    // A font 12 high gives rows of 14.
    setRowHeight (juce::roundToInt (font.getHeight()) + 2);
    repaint();
}

bool LogView::keyPressed (const juce::KeyPress& key)
{
    // Lines still waiting for the timer are taken in first, so that Ctrl+A selects them too.
    showNewLinesNow();

    if (key == juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0))
    {
        if (! lines.isEmpty())
            selectRangeOfRows (0, lines.size() - 1, true);

        return true;
    }

    if (key == juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))
    {
        copySelectionToClipboard();
        return true;
    }

    return juce::ListBox::keyPressed (key);
}

void LogView::copySelectionToClipboard()
{
    const auto text = getSelectedText();
    const auto copied = Clipboard::copyText (text);

    if (copied < text.length() && onCopyShortened != nullptr)
    {
        const auto selectedLines = getNumSelectedRows();
        // A shortened copy ends after a line break: one per whole line.
        const auto copiedLines = text.substring (0, copied).retainCharacters ("\n").length();
        onCopyShortened (copiedLines, selectedLines);
    }
}

int LogView::getNumRows()
{
    return lines.size();
}

juce::String LogView::getNameForRow (int row)
{
    return juce::isPositiveAndBelow (row, lines.size()) ? lines[row] : juce::String();
}

void LogView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected)
{
    // The list box may ask for rows past the last line, so the index is checked here and in
    // getNameForRow.
    if (! juce::isPositiveAndBelow (row, lines.size()))
        return;

    if (isSelected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId));

    g.setColour (findColour (isSelected ? juce::TextEditor::highlightedTextColourId : juce::TextEditor::textColourId));
    g.setFont (font);
    g.drawText (lines[row], textMargin, 0, width - textMargin, height, juce::Justification::centredLeft, false);
}
