#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** The list of discovered interfaces on screen; its own model over the
    owner's device list. Selecting a row opens that interface's ports only.
*/
class TavikDeviceListBox final : public juce::ListBox,
                                 public juce::ListBoxModel
{
public:
    explicit TavikDeviceListBox (MainComponent& ownerComponent);
    ~TavikDeviceListBox() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    MainComponent& owner;
    int previousRow = -1; // the row whose interface's ports were opened last

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikDeviceListBox)
};
