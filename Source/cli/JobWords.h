#pragma once

#include "../session/ServiceJob.h"

/** The command line's words for where a service job ended: the reason its
    row of the table and its report line give.
*/
namespace JobWords
{
/** "it refused frame 12 of 1200: ...", "interrupted after frame 5 of 1200 was
    acknowledged: ..."; empty for an update that ended with nothing to add.
    rediscoverySeconds: how long a restarted interface was searched for.
*/
juce::String reasonFor (const ServiceJob& job, int rediscoverySeconds);

/** A restart's row: "restarted into its boot loader", "failed: ...", or where it was interrupted. */
juce::String restartRow (const ServiceJob& job, int rediscoverySeconds);
} // namespace JobWords
