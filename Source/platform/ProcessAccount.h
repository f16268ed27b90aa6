#pragma once

#if defined(_WIN32)
#include "WindowsHeader.h"

#include <vector>

/** Windows: the account a process runs as, as its token says. */
namespace ProcessAccount
{
/** A copy of the process's user SID (the process opened with
    PROCESS_QUERY_LIMITED_INFORMATION at least); empty when Windows will not say.
*/
std::vector<unsigned char> userSid (HANDLE process);
} // namespace ProcessAccount
#endif
