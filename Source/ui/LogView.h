#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A read-only, append-only text log that stays fast however long it grows.

    The lines are kept in a plain array and only the visible ones are drawn, so
    appending costs the same at line 100,000 as at line 10. New lines are laid
    out and scrolled into view together, refreshIntervalMs after the first of
    them, so a burst of traffic costs one layout however many lines it brings,
    and the newest line is on screen within a frame or two of the display. A click selects a
    line (shift-click a range), Ctrl+A selects all lines and Ctrl+C copies the
    selected lines to the clipboard, one per line.
*/
class LogView final : public juce::ListBox,
                      private juce::ListBoxModel,
                      private juce::Timer
{
public:
    LogView();
    ~LogView() override;

    void appendLine (const juce::String& line);
    void clear();

    int getNumLines() const noexcept { return lines.size(); }
    const juce::String& getLine (int index) const { return lines.getReference (index); }

    /** The whole log as text, each line ended with "\r\n". */
    juce::String getText() const;

    /** The selected lines, joined with new lines, as copied to the clipboard. */
    juce::String getSelectedText() const;

    void setFont (const juce::Font& newFont);

    bool keyPressed (const juce::KeyPress& key) override;

    /** Copies the selected lines to the clipboard, as Ctrl+C does. */
    void copySelectionToClipboard();

    /** Called on the message thread when the clipboard took only the first
        copiedLines of the selected lines.
    */
    std::function<void (int copiedLines, int selectedLines)> onCopyShortened;

    /** How soon new lines are shown. */
    static constexpr int refreshIntervalMs = 30;

    /** Lays out and scrolls to the new lines now instead of at the next refresh. */
    void showNewLinesNow();

private:
    int getNumRows() override;
    juce::String getNameForRow (int row) override; // what a screen reader reads: the line itself
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected) override;
    void timerCallback() override;

    juce::StringArray lines;
    juce::Font font { 12.0f };
    int widestLine = 0;
    int longestNewLine = -1; // index of the longest line since the last update, by characters

    static constexpr int textMargin = 4;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogView)
};
