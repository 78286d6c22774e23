#pragma once

namespace velmora::dsp
{
/** tanh in single precision, within a few units in the last place of
    std::tanh over the whole float range.

    A rational approximation made only of multiplies, adds, one divide and a
    clamp, so loops over it vectorise; the oversampled shaper calls it millions
    of times a second, where std::tanh would dominate the engine's cost.
*/
// The shaper's loop, written once for every instruction set. Each form's
// source (HarmonicShaper.cpp, HarmonicShaperAvx2.cpp) instantiates it on an
// isa tag of its own, which gives the instantiation internal linkage: each
// form runs the copy compiled with its own flags, and the copies never mix at
// link time.
namespace detail
{
template <typename Isa>
inline float rationalTanh (float x) noexcept
{
    // Beyond this the rational form leaves [-1, 1]; tanh is 1 to float precision there anyway.
    constexpr float limit = 7.90531110763549805f;
    x = x < -limit ? -limit : (x > limit ? limit : x);

    const float x2 = x * x;

    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 + -8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    p = p * x;

    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;

    return p / q;
}

template <typename Isa>
inline void shapeSamples (float* samples, int numSamples, float a, float normaliser, float wet) noexcept
{
    // One divide a sample is enough; the product differs from the quotient by a rounding step at most.
    const float inverse = 1.0f / normaliser;

    if (wet >= 1.0f)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = rationalTanh<Isa> (a * samples[i]) * inverse;

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = x + (rationalTanh<Isa> (a * x) * inverse - x) * wet;
    }
}

// fastTanh's tag, for scalar calls from sources built without special flags.
struct BaselineIsa
{
};
} // namespace detail

inline float fastTanh (float x) noexcept
{
    return detail::rationalTanh<detail::BaselineIsa> (x);
}

namespace kernels
{
/** applyHarmonicShaper's AVX2 form, for a CPU that has AVX2: the same bits. */
void harmonicShaperAvx2 (float* samples, int numSamples, float a, float normaliser, float wet) noexcept;
} // namespace kernels

/** The harmonics shaper, in place over one run of samples.

    Each sample x becomes tanh (a x) / normaliser, blended with the dry x by
    wet when wet is below 1. normaliser is tanh (a), so a full-scale sample
    stays at full scale whatever the drive.
*/
void applyHarmonicShaper (float* samples, int numSamples, float a, float normaliser, float wet) noexcept;
} // namespace velmora::dsp
