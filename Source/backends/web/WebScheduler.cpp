#include "WebScheduler.h"

#include <emscripten.h>

namespace
{
// The page's side: which schedulers live (a callback for one that went does nothing), its microtask, its timeout.
// clang-format off
EM_JS (void, fennickSchedulerLives, (void* scheduler, int lives), {
    Module.fennickSchedulers = Module.fennickSchedulers || new Map();
    if (lives)
        Module.fennickSchedulers.set (scheduler, 0);
    else {
        clearTimeout (Module.fennickSchedulers.get (scheduler));
        Module.fennickSchedulers.delete (scheduler);
    }
});

EM_JS (void, fennickQueueMicrotask, (void* scheduler), {
    queueMicrotask (() => {
        if (Module.fennickSchedulers.has (scheduler))
            _fennickSchedulerRunPosted (scheduler);
    });
});

EM_JS (void, fennickSetTimeout, (void* scheduler, int milliseconds), {
    const schedulers = Module.fennickSchedulers;
    clearTimeout (schedulers.get (scheduler));
    schedulers.set (scheduler, setTimeout (() => {
        if (schedulers.has (scheduler)) {
            schedulers.set (scheduler, 0);
            _fennickSchedulerTimerFired (scheduler);
        }
    }, milliseconds));
});

EM_JS (void, fennickClearTimeout, (void* scheduler), {
    clearTimeout (Module.fennickSchedulers.get (scheduler));
    Module.fennickSchedulers.set (scheduler, 0);
});
// clang-format on
} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void fennickSchedulerRunPosted (void* scheduler)
{
    static_cast<WebScheduler*> (scheduler)->runPosted();
}

extern "C" EMSCRIPTEN_KEEPALIVE void fennickSchedulerTimerFired (void* scheduler)
{
    static_cast<WebScheduler*> (scheduler)->timerFired();
}

WebScheduler::WebScheduler()
    : PlatformTimerScheduler (0)
{
    fennickSchedulerLives (this, 1);
}

WebScheduler::~WebScheduler()
{
    fennickSchedulerLives (this, 0);
}

void WebScheduler::post (std::function<void()> task)
{
    posted.push_back (std::move (task));

    if (! std::exchange (microtaskQueued, true))
        fennickQueueMicrotask (this);
}

void WebScheduler::runPosted()
{
    microtaskQueued = false;

    // In the order posted; one posted meanwhile runs in the next microtask.
    std::deque<std::function<void()>> ready;
    ready.swap (posted);

    for (auto& task : ready)
        task();
}

void WebScheduler::setPlatformTimer (int milliseconds)
{
    fennickSetTimeout (this, milliseconds);
}

void WebScheduler::clearPlatformTimer()
{
    fennickClearTimeout (this);
}
