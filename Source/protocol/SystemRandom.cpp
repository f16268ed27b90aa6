/*
 * Fills buffers from the operating system's random generator and draws sets of distinct 14-bit
 * transaction IDs from it. The ID routine asks fill for small batches, turns to juce::Random for a
 * batch that fill reports as failed, and repeats until it has enough different IDs.
 */
#include "SystemRandom.h"

#include <juce_core/juce_core.h>

#include <unordered_set>

#if defined(_WIN32)
#include "../platform/WindowsHeader.h"
#include <bcrypt.h>
#elif defined(__EMSCRIPTEN__)
#include <unistd.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#endif

namespace SystemRandom
{
bool fill (void* dest, size_t size) noexcept
{
    auto* bytes = static_cast<uint8_t*> (dest);

#if defined(_WIN32)
    return BCryptGenRandom (nullptr, bytes, (ULONG) size, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#elif defined(__EMSCRIPTEN__)
    // crypto.getRandomValues, 256 bytes at most a call.
    for (size_t done = 0; done < size;)
    {
        const auto chunk = std::min<size_t> (256, size - done);

        if (getentropy (bytes + done, chunk) != 0)
            return false;

        done += chunk;
    }

    return true;
#else
    size_t done = 0;

    // Non-blocking: only before the kernel's pool is first seeded (early boot)
    // does it refuse, and /dev/urandom answers then.
    while (done < size)
    {
        const auto n = getrandom (bytes + done, size - done, GRND_NONBLOCK);

        if (n <= 0)
            break;

        done += (size_t) n;
    }

    if (done == size)
        return true;

    // Reading goes on at done, so bytes getrandom already delivered are kept.
    const auto fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    while (done < size)
    {
        const auto n = ::read (fd, bytes + done, size - done);

        if (n <= 0)
            break;

        done += (size_t) n;
    }

    ::close (fd);
    return done == size;
#endif
}

std::vector<int> distinctTransactionIds (int count)
{
    constexpr int idCount = 0x4000;
    count = juce::jlimit (0, idCount, count);

    std::vector<int> ids;
    ids.reserve ((size_t) count);
    std::unordered_set<int> taken;

    while ((int) ids.size() < count)
    {
        uint16_t drawn[16] {};

        if (! fill (drawn, sizeof (drawn)))
            for (auto& d : drawn)
                d = (uint16_t) juce::Random::getSystemRandom().nextInt (idCount);

        for (auto d : drawn)
        {
            // Keeps the low 14 bits: 0x4005 and 0x0005 both give 5. As 0x4000 divides the 65536
            // values of a uint16_t evenly, each ID comes from exactly four of them and none is
            // favoured.
            const auto id = (int) (d & (idCount - 1));

            // The size test comes first because the last batch can hold more draws than are
            // needed; a repeated ID is dropped and a later draw makes up for it.
            if ((int) ids.size() < count && taken.insert (id).second)
                ids.push_back (id);
        }
    }

    return ids;
}
} // namespace SystemRandom
