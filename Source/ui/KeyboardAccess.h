#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the window adds to JUCE's keyboard handling, so that every control
    can be reached and used without a mouse: Tab moves in the order of the
    layout (JUCE's own traversal), Return presses a button (JUCE's), Space
    presses it too, and the control with the keyboard focus shows a ring.
*/
namespace KeyboardAccess
{
/** Space presses an enabled button, as Return does; returns whether the key was used.
    JUCE's buttons answer Return only, while users of every desktop expect Space as well.
*/
bool pressWithSpace (juce::Button& button, const juce::KeyPress& key);

/** Colour and thickness of the ring around the control that has the keyboard focus. */
inline constexpr juce::uint32 focusRingColour = 0xff2f7fd8;
inline constexpr float focusRingThickness = 2.0f;

/** Draws the focus ring around the focused component if it lies inside the container;
    called from the container's paintOverChildren, so that no child covers it.
*/
void drawFocusRing (juce::Graphics& g, juce::Component& container);

/** Where the ring around a focused component lies in the container's coordinates; empty if it is not inside. */
juce::Rectangle<int> focusRingArea (juce::Component& container, juce::Component* focused);
} // namespace KeyboardAccess
