#include "WebScheduler.h"

#include <emscripten.h>

namespace
{
// The page's side: which schedulers live (a callback for one that went does nothing), its microtask, its timeout.
// clang-format off
EM_JS (void, fennickSchedulerLives, (void* scheduler, int lives), {
    Module.fennickSchedulers = Module.fennickSchedulers || new Map();
    const schedulers = Module.fennickSchedulers;
    if (lives) {
        // One function for its microtasks, made once: a post makes nothing for the collector.
        const runPosted = () => {
            if (schedulers.has (scheduler))
                _fennickSchedulerRunPosted (scheduler);
        };
        schedulers.set (scheduler, { timeout: 0, runPosted });
    } else {
        clearTimeout (schedulers.get (scheduler).timeout);
        schedulers.delete (scheduler);
    }
});

EM_JS (void, fennickQueueMicrotask, (void* scheduler), {
    queueMicrotask (Module.fennickSchedulers.get (scheduler).runPosted);
});

EM_JS (void, fennickSetTimeout, (void* scheduler, int milliseconds), {
    const schedulers = Module.fennickSchedulers;
    const entry = schedulers.get (scheduler);
    clearTimeout (entry.timeout);
    entry.timeout = setTimeout (() => {
        if (schedulers.has (scheduler)) {
            entry.timeout = 0;
            _fennickSchedulerTimerFired (scheduler);
        }
    }, milliseconds);
});

EM_JS (void, fennickClearTimeout, (void* scheduler), {
    const entry = Module.fennickSchedulers.get (scheduler);
    clearTimeout (entry.timeout);
    entry.timeout = 0;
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

double WebScheduler::getMillisecondsNow() const
{
    return emscripten_get_now();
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
