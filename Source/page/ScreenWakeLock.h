#pragma once

#include "../service/SleepGuard.h"

/** The page's sleep guard: the browser's Screen Wake Lock
    (navigator.wakeLock.request ('screen')), asked for while held and given
    back after. The browser answers later, and gives the lock back itself
    while the page is hidden: page.js asks again when it is shown, for as
    long as it is held here. Without the API, nothing. On the page's one thread.
*/
class ScreenWakeLock final : public SleepGuard
{
public:
    ~ScreenWakeLock() override { release(); }

    juce::Result hold() override;
    void release() override;

private:
    bool held = false;
};
