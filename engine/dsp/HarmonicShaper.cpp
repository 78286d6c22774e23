#include "engine/dsp/HarmonicShaper.h"

#include "engine/dsp/SimdDispatch.h"

namespace velmora::dsp
{
namespace
{
// The loop without AVX2, on a tag of this file's own: the instantiation has
// internal linkage, so the copy compiled here with this file's flags (see the
// build file) is the one that runs, whatever other sources instantiate.
struct SseIsa
{
};
} // namespace

void applyHarmonicShaper (float* samples, int numSamples, float a, float normaliser, float wet) noexcept
{
    if (simd::useAvx2())
        kernels::harmonicShaperAvx2 (samples, numSamples, a, normaliser, wet);
    else
        detail::shapeSamples<SseIsa> (samples, numSamples, a, normaliser, wet);
}
} // namespace velmora::dsp
