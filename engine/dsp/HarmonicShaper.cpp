#include "engine/dsp/HarmonicShaper.h"

namespace velmora::dsp
{
void applyHarmonicShaper (float* samples, int numSamples, float a, float normaliser, float wet) noexcept
{
    // One divide a sample is enough; the product differs from the quotient by a rounding step at most.
    const float inverse = 1.0f / normaliser;

    if (wet >= 1.0f)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = fastTanh (a * samples[i]) * inverse;

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = x + (fastTanh (a * x) * inverse - x) * wet;
    }
}
} // namespace velmora::dsp
