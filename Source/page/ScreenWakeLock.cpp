/*
 * Passes hold and release on to the page's wake lock object; the held flag lets release, which the
 * destructor also calls, reach the page only after a successful hold.
 */
#include "ScreenWakeLock.h"

#include <emscripten.h>

namespace
{
// clang-format off
EM_JS (int, wakeLockHold, (), { return Module.fennickWakeLock.hold() ? 1 : 0; });
EM_JS (void, wakeLockRelease, (), { Module.fennickWakeLock.release(); });
// clang-format on
} // namespace

juce::Result ScreenWakeLock::hold()
{
    if (wakeLockHold() == 0)
        return juce::Result::fail ("this browser has no screen wake lock");

    held = true;
    return juce::Result::ok();
}

void ScreenWakeLock::release()
{
    if (held)
        wakeLockRelease();

    held = false;
}
