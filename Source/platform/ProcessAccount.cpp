/*
 * Copies the user SID out of a process's access token; an empty vector stands for a failure at any
 * step.
 */
#include "ProcessAccount.h"

#if defined(_WIN32)
namespace ProcessAccount
{
std::vector<unsigned char> userSid (HANDLE process)
{
    HANDLE token = nullptr;

    if (! OpenProcessToken (process, TOKEN_QUERY, &token))
        return {};

    std::vector<unsigned char> sid;
    alignas (TOKEN_USER) char buffer[256];
    DWORD needed = 0;

    if (GetTokenInformation (token, TokenUser, buffer, sizeof (buffer), &needed))
    {
        // This pointer leads into buffer, which is gone after the return, so the SID is copied.
        const auto user = reinterpret_cast<TOKEN_USER*> (buffer)->User.Sid;
        sid.resize (GetLengthSid (user));

        if (! CopySid ((DWORD) sid.size(), sid.data(), user))
            sid.clear();
    }

    CloseHandle (token);
    return sid;
}
} // namespace ProcessAccount
#endif
