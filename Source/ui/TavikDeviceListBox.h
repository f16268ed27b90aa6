#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InterfaceSession;

/** The list of discovered interfaces on screen; its own model over the
    session's device list. A selected row goes to the session, which opens
    that interface's ports only.
*/
class TavikDeviceListBox final : public juce::ListBox,
                                 public juce::ListBoxModel
{
public:
    explicit TavikDeviceListBox (InterfaceSession& interfaceSession);
    ~TavikDeviceListBox() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** What a screen reader says for a row: the text it shows. */
    juce::String getNameForRow (int rowNumber) override;

    /** While an update runs the list keeps its selection: no click or key
        reaches it, and its rows are drawn faded.
    */
    void setLocked (bool shouldBeLocked);

private:
    InterfaceSession& session;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikDeviceListBox)
};
