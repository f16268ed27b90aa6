#include "TavikDeviceListBox.h"

#include "MainComponent.h"
#include "Texts.h"

TavikDeviceListBox::TavikDeviceListBox (MainComponent& ownerComponent)
    : juce::ListBox (Texts::deviceSelector),
      owner (ownerComponent)
{
    // The model base is built after the list box base, so it is handed over here.
    setModel (this);
    setOutlineThickness (1);
    setMultipleSelectionEnabled (false);
    setClickingTogglesRowSelection (true);
}

TavikDeviceListBox::~TavikDeviceListBox()
{
    setModel (nullptr);
}

int TavikDeviceListBox::getNumRows()
{
    return owner.deviceList.size();
}

void TavikDeviceListBox::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const auto textColour = getLookAndFeel().findColour (juce::ListBox::textColourId);

    if (rowIsSelected)
        g.fillAll (textColour.interpolatedWith (getLookAndFeel().findColour (juce::ListBox::backgroundColourId), 0.5f));

    g.setColour (textColour);
    g.setFont ((float) height * 0.7f);

    if (auto* entry = owner.deviceList[rowNumber])
        g.drawText (entry->displayName, 5, 0, width, height, juce::Justification::centredLeft, true);
}

// The message thread: a click, or the tool's own deselection.
void TavikDeviceListBox::selectedRowsChanged (int)
{
    owner.deviceSelectionChanged (getSelectedRow (0));
}
