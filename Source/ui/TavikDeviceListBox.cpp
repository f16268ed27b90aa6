#include "TavikDeviceListBox.h"

#include "../session/InterfaceSession.h"
#include "../texts/Texts.h"

TavikDeviceListBox::TavikDeviceListBox (InterfaceSession& interfaceSession)
    : juce::ListBox (Texts::deviceSelector),
      session (interfaceSession)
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
    return (int) session.getDevices().size();
}

void TavikDeviceListBox::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    auto textColour = getLookAndFeel().findColour (juce::ListBox::textColourId);

    if (! isEnabled())
        textColour = textColour.withMultipliedAlpha (0.4f); // locked while an update runs

    if (rowIsSelected)
        g.fillAll (textColour.interpolatedWith (getLookAndFeel().findColour (juce::ListBox::backgroundColourId), 0.5f));

    g.setColour (textColour);
    g.setFont ((float) height * 0.7f);

    const auto& devices = session.getDevices();

    if (juce::isPositiveAndBelow (rowNumber, (int) devices.size()))
        g.drawText (devices[(size_t) rowNumber].displayName, 5, 0, width, height, juce::Justification::centredLeft, true);
}

juce::String TavikDeviceListBox::getNameForRow (int rowNumber)
{
    const auto& devices = session.getDevices();
    return juce::isPositiveAndBelow (rowNumber, (int) devices.size()) ? devices[(size_t) rowNumber].displayName : juce::String();
}

// The message thread: a click, an arrow key, or the tool's own deselection.
void TavikDeviceListBox::selectedRowsChanged (int)
{
    // Refused while an update runs: the row it runs for is shown again.
    if (! session.deviceSelectionChanged (getSelectedRow (0)))
        selectRow (session.getSelectedRow());
}

void TavikDeviceListBox::setLocked (bool shouldBeLocked)
{
    if (isEnabled() != shouldBeLocked)
        return;

    setEnabled (! shouldBeLocked);
    setDescription (shouldBeLocked ? Texts::deviceListLockedDescription : Texts::deviceListDescription);
    repaint();
}
