#include "Interruption.h"

#include "CliOptions.h"

#include <atomic>

#if defined(_WIN32)
#include "../platform/WindowsHeader.h"
#else
#include <csignal>
#include <unistd.h>
#endif

namespace Interruption
{
namespace
{
std::atomic<int> requestedCode { 0 };
std::atomic<bool> hurried { false }, done { false };
static_assert (std::atomic<int>::is_always_lock_free, "read and written from a signal handler");
static_assert (std::atomic<bool>::is_always_lock_free, "read and written from a signal handler");

/** After a second Ctrl+C the program has this long to write what it knows; then it ends regardless. */
constexpr int hurryLimitSeconds = 2;

#if defined(_WIN32)
// A thread of its own that Windows starts for each console event.
BOOL WINAPI onConsoleEvent (DWORD event)
{
    switch (event)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // The second: the records of what is known, then the end, within
            // the limit whatever the main thread does; the third: at once.
            // ExitProcess would run the DLLs' detach code while winmm's and
            // the timers' threads hold their locks.
            if (requestedCode.load() != 0)
            {
                if (hurried.exchange (true))
                    TerminateProcess (GetCurrentProcess(), CliExit::interrupted);

                for (int i = 0; i < hurryLimitSeconds * 10 && ! done.load(); ++i)
                    Sleep (100);

                if (! done.load())
                    TerminateProcess (GetCurrentProcess(), CliExit::interrupted);

                return TRUE;
            }

            request (CliExit::interrupted);
            return TRUE;

        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process when this returns, and at the latest
            // some 5 s after the event: wait for the table until then.
            request (CliExit::terminated);

            for (int i = 0; i < 45 && ! done.load(); ++i)
                Sleep (100);

            return TRUE;

        default: return FALSE;
    }
}
#else
// The second Ctrl+C's limit ran out: the records could not be written in time.
void onAlarm (int)
{
    _exit (CliExit::interrupted);
}

// The signal's handler: only async-signal-safe calls.
void onSignal (int signal)
{
    const auto code = signal == SIGINT ? CliExit::interrupted : CliExit::terminated;

    // The second Ctrl+C: the main thread writes what it knows and ends, the
    // alarm ends the program if it has not within the limit; the third: at once.
    if (signal == SIGINT && requestedCode.load() != 0)
    {
        if (hurried.exchange (true))
            _exit (code);

        alarm (hurryLimitSeconds);
        return;
    }

    int expected = 0;
    requestedCode.compare_exchange_strong (expected, code);
}
#endif
} // namespace

void install()
{
    static std::atomic<bool> installed { false };

    if (installed.exchange (true))
        return;

#if defined(_WIN32)
    SetConsoleCtrlHandler (onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    // A closed terminal or a dropped ssh session (SIGHUP) ends the run as a
    // request to end does. A signal ignored from the start (nohup; a
    // background job of a non-interactive shell for SIGINT) stays ignored.
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction previous {};

        if (sigaction (signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;

        sigaction (signal, &action, nullptr);
    }

    std::signal (SIGPIPE, SIG_IGN);
    std::signal (SIGALRM, onAlarm);
#endif
}

int requested() noexcept
{
    return requestedCode.load();
}

void request (int exitCode) noexcept
{
    int expected = 0;
    requestedCode.compare_exchange_strong (expected, exitCode);
}

bool isHurried() noexcept
{
    return hurried.load();
}

void hurry() noexcept
{
    hurried.store (true);
}

void clear() noexcept
{
    requestedCode.store (0);
    hurried.store (false);
    done.store (false);
}

void finished() noexcept
{
    done.store (true);
#if ! defined(_WIN32)
    alarm (0); // said all it will: the program's own exit code, not the limit's
#endif
}
} // namespace Interruption
