// Linux: key repeats as the X server would send them to a desktop program.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "KeyboardAccess.h"

namespace KeyboardAccess
{
void reportRepeatsAsHeldKeys()
{
    // By default the server sends a repeated key as a release and a press;
    // JUCE tells such a release from a real one only when the press is
    // already queued behind it, so a held key could look like many presses.
    // Asked for this connection, the server sends the presses alone.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XkbSetDetectableAutoRepeat (windowSystem->getDisplay(), True, nullptr);
}
} // namespace KeyboardAccess
