#include "engine/dsp/HarmonicShaper.h"

#include "engine/dsp/SimdDispatch.h"

namespace velmora::dsp
{
void applyHarmonicShaper (float* samples, int numSamples, float a, float normaliser, float wet) noexcept
{
    if (simd::useAvx2())
        kernels::harmonicShaperAvx2 (samples, numSamples, a, normaliser, wet);
    else
        detail::shapeSamples<detail::BaselineIsa> (samples, numSamples, a, normaliser, wet);
}
} // namespace velmora::dsp
