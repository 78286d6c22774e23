#pragma once

namespace velmora::dsp
{
/** The crossover network's filter state and coefficients as plain floats:
    per crossover g, R2 and h; and per crossover the stage's four sections
    (first, bands 1-2, bands 3-4, second), each s1[4] then s2[4]. */
struct CrossoverKernelState
{
    static constexpr int crossovers = 5;
    static constexpr int floatsPerStage = 32;

    const float* coefficients;
    float* stages;
};

namespace kernels
{
/** The network's stereo pass in its AVX2 form: the same bits as the SSE pass. */
void crossoverStereoAvx2 (const CrossoverKernelState& state, const float* inL, const float* inR, float* dryL, float* dryR, float* const* bandL, float* const* bandR, int numSamples) noexcept;
} // namespace kernels
} // namespace velmora::dsp
