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

/** A button that acts once per key press. A key held down repeats its press
    (the system's autorepeat): on Start Update that would start and stop the
    update again and again, each start from frame 0. Return (JUCE's) and
    Space (the window's) act on the first press only, until the key is
    released. Key events come on the message thread.
*/
template <typename ButtonType>
class OncePerKeyPress : public ButtonType
{
public:
    using ButtonType::ButtonType;

    bool keyPressed (const juce::KeyPress& key) override
    {
        const bool pressKey = key == juce::KeyPress (juce::KeyPress::returnKey) || key == juce::KeyPress (juce::KeyPress::spaceKey);

        if (! pressKey)
            return ButtonType::keyPressed (key);

        if (key.getKeyCode() == heldKey)
            return true; // a repeat of the press that acted: used, nothing done

        heldKey = key.getKeyCode();
        return pressWithSpace (*this, key) || ButtonType::keyPressed (key);
    }

    bool keyStateChanged (bool keyWentDown) override
    {
        if (heldKey != 0 && ! juce::KeyPress::isKeyCurrentlyDown (heldKey))
            heldKey = 0;

        return ButtonType::keyStateChanged (keyWentDown);
    }

    // Its release may reach another control: a press after the focus comes back is a new one.
    void focusLost (juce::Component::FocusChangeType cause) override
    {
        heldKey = 0;
        ButtonType::focusLost (cause);
    }

private:
    int heldKey = 0; // the key whose press acted, until it is released
};

using TextButton = OncePerKeyPress<juce::TextButton>;
using ToggleButton = OncePerKeyPress<juce::ToggleButton>;

/** Asks the window system to send a held key as repeated presses without
    releases in between, as OncePerKeyPress needs to tell them from new
    presses. Windows does so already; on Linux the X server must be asked,
    once a window is on the screen. Message thread.
*/
void reportRepeatsAsHeldKeys();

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
