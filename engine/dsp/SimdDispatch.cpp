/*
 * Tells callers whether AVX2 loops may run, joining a CPU check made once with a shared switch;
 * relaxed order suffices, as the flag publishes no other data.
 */
#include "engine/dsp/SimdDispatch.h"

#include <atomic>

namespace velmora::dsp::simd
{
namespace
{
std::atomic<bool> avx2Allowed { true };
}

bool cpuHasAvx2() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool has = __builtin_cpu_supports ("avx2");
    return has;
#else
    return false;
#endif
}

bool useAvx2() noexcept
{
    return cpuHasAvx2() && avx2Allowed.load (std::memory_order_relaxed);
}

void allowAvx2 (bool allowed) noexcept
{
    avx2Allowed.store (allowed, std::memory_order_relaxed);
}
} // namespace velmora::dsp::simd
