#include "engine/dsp/HarmonicShaper.h"

namespace velmora::dsp
{
void applyHarmonicShaper (float* samples, int numSamples, float a, float normaliser, float wet) noexcept
{
    if (wet >= 1.0f)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = fastTanh (a * samples[i]) / normaliser;

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = x + (fastTanh (a * x) / normaliser - x) * wet;
    }
}
} // namespace velmora::dsp
