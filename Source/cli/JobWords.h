#pragma once

#include "../service/ServiceRun.h"

/** The command line's words for where a service run ended: the reason its
    row of the table and its report line give.
*/
namespace JobWords
{
/** "it refused frame 12 of 1200: ...", "interrupted after frame 5 of 1200 was
    acknowledged: ..."; empty for an update that ended with nothing to add.
*/
juce::String reasonFor (const ServiceRun& run);

/** A restart's row: "restarted into its boot loader", "failed: ...", or where it was interrupted. */
juce::String restartRow (const ServiceRun& run);
} // namespace JobWords
