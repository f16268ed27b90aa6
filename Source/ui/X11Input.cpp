// Linux: what the window adds to JUCE's handling of X input.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "KeyboardAccess.h"
#include "StrandedInputWatch.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace

namespace KeyboardAccess
{
void reportRepeatsAsHeldKeys()
{
    // By default the server sends a repeated key as a release and a press;
    // JUCE tells such a release from a real one only when the press is
    // already queued behind it, so a held key could look like many presses.
    // Asked for this connection, the server sends the presses alone.
    auto* display = juceDisplay();

    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XkbSetDetectableAutoRepeat (display, True, nullptr);
}
} // namespace KeyboardAccess

void StrandedInputWatch::timerCallback()
{
    auto* display = juceDisplay();

    if (display == nullptr)
        return;

    int queued = 0;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = XEventsQueued (display, QueuedAlready); // no reading: what Xlib holds already
    }

    // JUCE's own handler of the connection takes them, as when it is readable.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
}
