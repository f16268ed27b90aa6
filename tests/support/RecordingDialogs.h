#pragma once

#include "ui/UserDialogs.h"

#include <deque>
#include <vector>

/** Stands in for the modal dialogs: records each alert, and answers the file
    chooser from a queue (an empty queue cancels).
*/
class RecordingDialogs final : public UserDialogs
{
public:
    struct Alert
    {
        juce::String title, message;
    };

    void showWarning (const juce::String& title, const juce::String& message) override { alerts.push_back ({ title, message }); }

    std::optional<juce::File> chooseFileToOpen (const juce::String& title, const juce::File& initialFile,
                                                const juce::String& filter) override
    {
        chooserTitle = title;
        chooserInitialFile = initialFile;
        chooserFilter = filter;
        ++chooserCalls;

        if (choices.empty())
            return std::nullopt;

        auto choice = choices.front();
        choices.pop_front();
        return choice;
    }

    std::vector<Alert> alerts;
    std::deque<std::optional<juce::File>> choices;
    juce::String chooserTitle, chooserFilter;
    juce::File chooserInitialFile;
    int chooserCalls = 0;
};
