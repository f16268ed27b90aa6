#include "WebScheduler.h"

#include <emscripten.h>

#include <algorithm>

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

Scheduler::TimerId WebScheduler::callAfter (int milliseconds, std::function<void()> task)
{
    const auto id = timers.add (TimerQueue::Clock::now() + std::chrono::milliseconds (std::max (0, milliseconds)), std::move (task));
    rearm();
    return id;
}

void WebScheduler::cancel (TimerId timer)
{
    timers.cancel (timer); // the timeout stays: firing early for nothing costs less than setting it at every frame
}

void WebScheduler::timerFired()
{
    timers.wakeFired();
    timers.runDue (TimerQueue::Clock::now());
    rearm();
}

void WebScheduler::rearm()
{
    const auto wake = timers.rearm (0);

    if (wake.action == TimerQueue::Wake::Action::set)
        fennickSetTimeout (this, wake.milliseconds);
    else if (wake.action == TimerQueue::Wake::Action::clear)
        fennickClearTimeout (this);
}
