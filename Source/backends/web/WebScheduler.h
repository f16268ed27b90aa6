#pragma once

#include "../../loop/PlatformTimerScheduler.h"

#include <deque>

/** The engine on the browser's event loop (or node's), for the engine built
    as WebAssembly: the page's one thread is the engine's. A posted task runs
    in a microtask once the running task has returned; the engine's deadlines
    are one setTimeout for the earliest. Nothing of it runs once it has gone.
*/
class WebScheduler final : public PlatformTimerScheduler
{
public:
    WebScheduler();
    ~WebScheduler() override;

    void post (std::function<void()> task) override;

    /** The steady clock's own reading here (the page's performance.now()), without the C
        library's clock_gettime in between: read twice at every firmware frame.
    */
    double getMillisecondsNow() const override;

    /** From the page's microtask and timeout. */
    void runPosted();
    void timerFired() { platformTimerFired(); }

private:
    void setPlatformTimer (int milliseconds) override;
    void clearPlatformTimer() override;

    std::deque<std::function<void()>> posted;
    bool microtaskQueued = false;

    WebScheduler (const WebScheduler&) = delete;
    WebScheduler& operator= (const WebScheduler&) = delete;
};
