/*
 * Presses buttons with the space bar and draws a ring around the focused control, whose place
 * focusRingArea works out in the container's coordinates.
 */
#include "KeyboardAccess.h"

namespace KeyboardAccess
{
#if ! JUCE_LINUX
// Linux has its own definition in KeyRepeatX11.cpp; this empty one lets callers do without a
// platform test.
void reportRepeatsAsHeldKeys() {}
#endif

bool pressWithSpace (juce::Button& button, const juce::KeyPress& key)
{
    if (key != juce::KeyPress (juce::KeyPress::spaceKey) || ! button.isEnabled() || ! button.isVisible())
        return false;

    // The click is posted as a message, so the button's listeners run after this returns.
    button.triggerClick();
    return true;
}

juce::Rectangle<int> focusRingArea (juce::Component& container, juce::Component* focused)
{
    if (focused == nullptr || ! container.isParentOf (focused) || ! focused->isVisible())
        return {};

    // Drawn just outside the control, so that it hides none of its text.
    const auto inset = (int) focusRingThickness;
    // A component's bounds are relative to its parent, so the conversion starts from the parent.
    return container.getLocalArea (focused->getParentComponent(), focused->getBounds()).expanded (inset);
}

void drawFocusRing (juce::Graphics& g, juce::Component& container)
{
    const auto area = focusRingArea (container, juce::Component::getCurrentlyFocusedComponent());

    if (area.isEmpty())
        return;

    g.setColour (juce::Colour (focusRingColour));
    // The stroke is centred on its path: pulled in by half its thickness, it stays within the
    // area.
    g.drawRoundedRectangle (area.toFloat().reduced (focusRingThickness / 2.0f), 3.0f, focusRingThickness);
}
} // namespace KeyboardAccess
