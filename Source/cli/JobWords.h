#pragma once

#include "../session/ServiceJob.h"

/** The command line's words for where an update job ended: the reason its
    row of the table and its report line give.
*/
namespace JobWords
{
/** "it refused frame 12 of 1200: ...", "interrupted after frame 5 of 1200 was
    acknowledged: ..."; empty for an update that ended with nothing to add.
*/
juce::String reasonFor (const ServiceJob& job);
} // namespace JobWords
