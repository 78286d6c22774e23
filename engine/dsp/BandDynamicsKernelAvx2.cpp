// The band kernel for AVX2 (see the build file); the bank calls it only on a
// CPU that has AVX2. The kernel itself is BandDynamicsPass.h, shared with the
// SSE form: here the eight lanes are one register, and the bands' samples
// move in and out of them by one 8x8 transpose.
//
// This file includes nothing but the kernel's declarations, the lane
// operations (LaneMath.h, whose AVX2 form has a namespace of its own) and
// <type_traits>, so no inline code of other sources is compiled here for AVX2.

#include "engine/dsp/BandDynamicsKernel.h"
#include "engine/dsp/LaneMath.h"

#include <type_traits>

static_assert (VELMORA_LANES_AVX2, "this file is built with AVX2 flags");

namespace velmora::dsp
{
namespace
{
using namespace lanes;

inline F8 gather (float* const* channel, int i) noexcept
{
    return { _mm256_setr_ps (channel[0][i], channel[1][i], channel[2][i], channel[3][i], channel[4][i], channel[5][i], 0.0f, 0.0f) };
}

// Eight registers of eight lanes transposed in place.
inline void transpose (__m256 (&r)[8]) noexcept
{
    __m256 t[8], u[8];
    for (int j = 0; j < 8; j += 2)
    {
        t[j] = _mm256_unpacklo_ps (r[j], r[j + 1]);
        t[j + 1] = _mm256_unpackhi_ps (r[j], r[j + 1]);
    }
    for (int j = 0; j < 8; j += 4)
    {
        u[j] = _mm256_shuffle_ps (t[j], t[j + 2], 0x44);
        u[j + 1] = _mm256_shuffle_ps (t[j], t[j + 2], 0xee);
        u[j + 2] = _mm256_shuffle_ps (t[j + 1], t[j + 3], 0x44);
        u[j + 3] = _mm256_shuffle_ps (t[j + 1], t[j + 3], 0xee);
    }
    for (int j = 0; j < 4; ++j)
    {
        r[j] = _mm256_permute2f128_ps (u[j], u[j + 4], 0x20);
        r[j + 4] = _mm256_permute2f128_ps (u[j], u[j + 4], 0x31);
    }
}

inline void gatherBlock (float* const* channel, int i, float (*out)[width]) noexcept
{
    __m256 r[8];
    for (int b = 0; b < 8; ++b)
        r[b] = b < BandLanes::bands ? _mm256_loadu_ps (channel[b] + i) : _mm256_setzero_ps();
    transpose (r);
    for (int j = 0; j < width; ++j)
        _mm256_storeu_ps (out[j], r[j]);
}

inline void scatterBlock (float* const* channel, int i, const float (*in)[width]) noexcept
{
    __m256 r[8];
    for (int j = 0; j < width; ++j)
        r[j] = _mm256_loadu_ps (in[j]);
    transpose (r);
    for (int b = 0; b < BandLanes::bands; ++b)
        _mm256_storeu_ps (channel[b] + i, r[b]);
}

#include "engine/dsp/BandDynamicsPass.h"
} // namespace

int kernels::runBandsAvx2 (BandLanes& k, const BandKernelCall& call) noexcept
{
    return runBands (k, call);
}
} // namespace velmora::dsp
