#pragma once

namespace velmora::dsp::simd
{
/** True when this CPU runs AVX2. */
bool cpuHasAvx2() noexcept;

/** True when the engine's loops take their AVX2 forms: the CPU has AVX2 and
    they are allowed (they are, unless a test or the benchmark says not). */
bool useAvx2() noexcept;

/** Lets the AVX2 forms run (when the CPU has them) or holds every loop to
    its SSE form. The two compute the same bits. */
void allowAvx2 (bool allowed) noexcept;
} // namespace velmora::dsp::simd
