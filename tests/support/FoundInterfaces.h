#pragma once

// What a search found, its session gone, as a front end hands it to a batch:
// each interface with a file addressed to its own serial number (frames to
// serial number 0 would reach every interface behind a shared port).

#include "service/ServiceBatch.h"
#include "support/ScannedImage.h"
#include "support/SessionRig.h"

#include <map>

struct FoundInterfaces
{
    /** Searches on the rig's session, then lets it go (its ports closed for the batch's runs). */
    explicit FoundInterfaces (SessionRig& rig)
    {
        rig.searchAndList();
        devices = rig.session->getDevices();
        rig.session.reset();

        for (auto& d : devices)
            images[d.serialNumber] = imageOf (6, 1001, d.serialNumber);
    }

    /** An update of each from its own image, restarted into its boot loader first where it needs that. */
    ServiceBatch::PlanFor plans (bool restartAfter)
    {
        return [this, restartAfter] (const DeviceEntry& d) { return ServicePlan::update (d, images[d.serialNumber], true, restartAfter); };
    }

    std::vector<DeviceEntry> devices;
    std::map<uint32_t, FirmwareImage> images;
};
