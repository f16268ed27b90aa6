#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Numbers another program on the computer cannot predict from those it has
    seen: the operating system's cryptographic generator (getrandom or
    /dev/urandom on Linux, BCryptGenRandom on Windows, the browser's
    crypto.getRandomValues under WebAssembly). juce::Random is a linear
    congruential generator seeded once: a few of its outputs give the rest away.
*/
namespace SystemRandom
{
/** Fills the bytes from the system's generator without blocking; false when
    it gave none (then the bytes are left as they were).
*/
bool fill (void* dest, size_t size) noexcept;

/** count distinct 14-bit transaction IDs, each drawn from the system's
    generator; no more than the 0x4000 there are. Should the system's
    generator fail, juce::Random's fills in: predictable, but still distinct.
*/
std::vector<int> distinctTransactionIds (int count);
} // namespace SystemRandom
