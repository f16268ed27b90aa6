#pragma once

#include "../service/SleepGuard.h"

#include <memory>

/** This system's way of keeping the computer awake, for the engine's
    SleepGuard seam. On Linux logind's sleep inhibitor on the system bus
    (DBUS_SYSTEM_BUS_ADDRESS where set), on Windows the engine thread's
    execution state; elsewhere one that says it cannot. Made, held and
    released on the engine's thread.
*/
namespace SystemSleepGuard
{
/** Who asks logind, and why: what `systemd-inhibit --list` shows. */
inline constexpr const char* inhibitWho = "Fennick";
inline constexpr const char* inhibitWhy = "updating interface firmware";

/** How long a hold waits for the system's answer before the update goes on without it. */
inline constexpr int holdTimeoutMs = 1000;

std::unique_ptr<SleepGuard> create();
} // namespace SystemSleepGuard
