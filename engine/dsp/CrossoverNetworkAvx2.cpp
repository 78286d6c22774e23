// The crossover's per-sample pass for AVX2 (see the build file); the network
// calls it only on a CPU that has AVX2. The pass itself is CrossoverPass.h,
// shared with the SSE form: here each eight-lane group is one register, and
// without fused multiply-add each lane gives the same bits as the SSE form.
//
// This file includes nothing but the intrinsics and <type_traits>, so no
// inline code of other sources is compiled here for AVX2.

#include "engine/dsp/CrossoverKernel.h"

#include <immintrin.h>
#include <type_traits>

namespace velmora::dsp
{
namespace
{
#include "engine/dsp/CrossoverQuadOps.h"

struct Ops : QuadOps
{
    using W = __m256;

    static W add (W a, W b) noexcept { return _mm256_add_ps (a, b); }
    static W sub (W a, W b) noexcept { return _mm256_sub_ps (a, b); }
    static W mul (W a, W b) noexcept { return _mm256_mul_ps (a, b); }
    static W join (Q low, Q high) noexcept { return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1); }
    static Q lowOf (W a) noexcept { return _mm256_castps256_ps128 (a); }
    static Q highOf (W a) noexcept { return _mm256_extractf128_ps (a, 1); }
};

#include "engine/dsp/CrossoverPass.h"
} // namespace

void kernels::crossoverStereoAvx2 (const CrossoverKernelState& state, const float* inL, const float* inR, float* dryL, float* dryR, float* const* bandL, float* const* bandR, int numSamples) noexcept
{
    crossoverPass (state, inL, inR, dryL, dryR, bandL, bandR, numSamples);
}
} // namespace velmora::dsp
