#include "SystemSleepGuard.h"

#if defined(_WIN32)
#include "WindowsHeader.h"
#elif defined(__linux__)
#include <dbus/dbus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace
{
#if defined(_WIN32)
/** The thread's execution state: the system stays up while the thread that
    set it says so. Set and cleared on the engine's thread, which is the one
    that holds it.
*/
class ExecutionStateGuard final : public SleepGuard
{
public:
    ~ExecutionStateGuard() override { release(); }

    juce::Result hold() override
    {
        if (SetThreadExecutionState (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
            return juce::Result::fail ("SetThreadExecutionState failed (error " + juce::String ((int) GetLastError()) + ")");

        held = true;
        return juce::Result::ok();
    }

    void release() override
    {
        if (held)
            SetThreadExecutionState (ES_CONTINUOUS);

        held = false;
    }

private:
    bool held = false;
};

#elif defined(__linux__)
/** One Inhibit call, shared by the thread that makes it and the guard that
    waits for it: a guard that stopped waiting leaves the descriptor to be
    closed by the call's thread when the answer comes at last.
*/
struct InhibitCall
{
    std::mutex lock;
    std::condition_variable answered;
    bool done = false, abandoned = false;
    int descriptor = -1;
    juce::String whyNot;
};

/** Asks logind for a sleep inhibitor ("block"); the descriptor it returns
    keeps it until closed. On a thread of its own: connecting, saying Hello
    to the bus and the call are libdbus's blocking calls, and the bus is
    outside input, so the engine's thread waits for them only so long.
*/
void inhibit (const std::shared_ptr<InhibitCall>& call)
{
    int descriptor = -1;
    juce::String whyNot;
    DBusError error;
    dbus_error_init (&error);

    // A private connection: one of libdbus's shared ones would outlive this call and be used by no one.
    if (auto* bus = dbus_bus_get_private (DBUS_BUS_SYSTEM, &error))
    {
        dbus_connection_set_exit_on_disconnect (bus, FALSE);

        if (auto* message = dbus_message_new_method_call ("org.freedesktop.login1", "/org/freedesktop/login1",
                                                          "org.freedesktop.login1.Manager", "Inhibit"))
        {
            const char* what = "sleep";
            const char* who = SystemSleepGuard::inhibitWho;
            const char* why = SystemSleepGuard::inhibitWhy;
            const char* mode = "block";
            dbus_message_append_args (message, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                                      DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);

            if (auto* reply = dbus_connection_send_with_reply_and_block (bus, message, SystemSleepGuard::holdTimeoutMs, &error))
            {
                // A descriptor read from a message is the reader's own (libdbus duplicates it).
                if (! dbus_message_get_args (reply, &error, DBUS_TYPE_UNIX_FD, &descriptor, DBUS_TYPE_INVALID))
                    descriptor = -1;

                dbus_message_unref (reply);
            }

            dbus_message_unref (message);
        }

        dbus_connection_close (bus);
        dbus_connection_unref (bus);
    }

    if (descriptor < 0)
        whyNot = dbus_error_is_set (&error) ? juce::String::fromUTF8 (error.message) : juce::String ("logind gave no inhibitor");

    dbus_error_free (&error);

    std::lock_guard<std::mutex> l (call->lock);

    if (call->abandoned)
    {
        if (descriptor >= 0)
            ::close (descriptor);

        return;
    }

    call->done = true;
    call->descriptor = descriptor;
    call->whyNot = whyNot;
    call->answered.notify_all();
}

/** logind's sleep inhibitor, held as long as its descriptor is open. */
class LogindSleepGuard final : public SleepGuard
{
public:
    LogindSleepGuard() { dbus_threads_init_default(); }
    ~LogindSleepGuard() override { release(); }

    juce::Result hold() override
    {
        if (descriptor >= 0)
            return juce::Result::ok();

        auto call = std::make_shared<InhibitCall>();
        std::thread ([call] { inhibit (call); }).detach();

        std::unique_lock<std::mutex> l (call->lock);

        if (! call->answered.wait_for (l, std::chrono::milliseconds (SystemSleepGuard::holdTimeoutMs + 250), [&] { return call->done; }))
        {
            call->abandoned = true;
            return juce::Result::fail ("logind did not answer within " + juce::String (SystemSleepGuard::holdTimeoutMs / 1000) + " s");
        }

        if (call->descriptor < 0)
            return juce::Result::fail (call->whyNot);

        descriptor = call->descriptor;
        return juce::Result::ok();
    }

    void release() override
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = -1;
    }

private:
    int descriptor = -1;
};

#else
class UnavailableSleepGuard final : public SleepGuard
{
public:
    juce::Result hold() override { return juce::Result::fail ("this system offers no way to"); }
    void release() override {}
};
#endif
} // namespace

std::unique_ptr<SleepGuard> SystemSleepGuard::create()
{
#if defined(_WIN32)
    return std::make_unique<ExecutionStateGuard>();
#elif defined(__linux__)
    return std::make_unique<LogindSleepGuard>();
#else
    return std::make_unique<UnavailableSleepGuard>();
#endif
}
