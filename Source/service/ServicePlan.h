#pragma once

#include "../firmware/FirmwareScan.h"
#include "../protocol/DeviceEntry.h"
#include "../protocol/CommandFrame.h"

#include <optional>

/** What a service run does to its interface, in this order: a restart first
    (into the boot loader before an update of an interface running its
    application, or the run's only step), the update, then a restart into its
    application, confirmed by finding it there. Every front end makes its runs
    from one of these.
*/
struct ServicePlan
{
    /** How long a restarted interface may take to be found again in the mode
        asked: a USB interface leaves the bus and comes back, and the slowest
        measured take about 10 s. The one limit of every front end.
    */
    static constexpr int findAgainLimitMs = 30000;

    /** The restart that comes first; none: it begins with Get Settings. */
    std::optional<Protocol::ResetType> restartFirst;

    /** The frames for the interface's product, judged usable; it must outlive
        the run. Null: no update, or one from the file the user chooses.
    */
    const FirmwareImage* image = nullptr;

    /** The update is the user's: once Get Settings is answered the run waits
        for a file and Start Update (the window, the page), and may see it
        stopped and started again.
    */
    bool fileFromUser = false;

    /** Each frame's ACK awaited within its time-out (a run that loads its own image). */
    bool replyTimeout = true;

    /** After the update: restarted into its application and found answering there. */
    bool restartApplicationAfter = false;

    /** How long each search after a restart goes on; the tests shorten it. */
    int findAgainMs = findAgainLimitMs;

    bool hasUpdate() const noexcept { return image != nullptr || fileFromUser; }

    /** Whether an update of it begins with a restart into its boot loader:
        one running anything else (its application) cannot take frames.
    */
    static bool updateNeedsRestartFirst (const DeviceEntry& device) noexcept { return device.mode != InterfaceMode::bootLoader; }

    /** An update of it from this image, restarted into its boot loader first where it needs that. */
    static ServicePlan update (const DeviceEntry& device, const FirmwareImage& image, bool replyTimeout, bool restartApplicationAfter)
    {
        ServicePlan plan;
        if (updateNeedsRestartFirst (device))
            plan.restartFirst = Protocol::ResetType::restartBootLoader;
        plan.image = &image;
        plan.replyTimeout = replyTimeout;
        plan.restartApplicationAfter = restartApplicationAfter;
        return plan;
    }

    /** The window's and the page's: Get Settings, restarted into its boot loader
        first when asked and needed, the file the user's, restarted after when asked.
    */
    static ServicePlan attended (const DeviceEntry& device, bool restartFirstWhenNeeded, bool restartApplicationAfter)
    {
        ServicePlan plan;
        if (restartFirstWhenNeeded && updateNeedsRestartFirst (device))
            plan.restartFirst = Protocol::ResetType::restartBootLoader;
        plan.fileFromUser = true;
        plan.restartApplicationAfter = restartApplicationAfter;
        return plan;
    }

    /** A restart alone. */
    static ServicePlan restart (Protocol::ResetType type)
    {
        ServicePlan plan;
        plan.restartFirst = type;
        return plan;
    }
};
