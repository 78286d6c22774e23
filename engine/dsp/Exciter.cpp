/*
 * Adds low-passed tanh distortion to a buffer and scales the result so that its energy follows the
 * input's. process() cuts each chunk at window boundaries: startWindow() sets the tone coefficient
 * and clears the energy sums, the sample loop adds to them, and endWindow() moves the gain used
 * from then on. The window position, sums, filter memory and gain persist between calls, so a
 * window may span several chunks.
 */
#include "engine/dsp/Exciter.h"

#include "engine/dsp/HarmonicShaper.h"

#include <cmath>

namespace velmora::dsp
{
namespace
{
constexpr float idleAmount = 1.0e-4f;
constexpr float levelFollow = 0.2f;

// The window over which the level is matched: 512 samples at 48 kHz.
constexpr double windowSeconds = 512.0 / 48000.0;
} // namespace

void Exciter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    windowLength = juce::jmax (1, juce::roundToInt (windowSeconds * sampleRate));
    exciterSmoother.reset (sampleRate, 0.05);
    reset();
}

void Exciter::reset() noexcept
{
    exciterLowpass[0] = exciterLowpass[1] = 0.0f;
    exciterLevelGain = 1.0f;
    windowFill = 0;
    inputEnergy = outputEnergy = 0.0;
}

void Exciter::startWindow() noexcept
{
    // The tone follows the amount once per window, from its value at the window's start.
    const float vs = exciterSmoother.getCurrentValue();
    // Squaring the amount darkens the tone slowly at first: 0 gives 18000 Hz, 0.5 gives 14000 Hz
    // and 1 gives 2000 Hz.
    const float cutoff = juce::jlimit (2000.0f, 18000.0f, 18000.0f - 16000.0f * vs * vs);
    toneCoeff = std::exp (-6.2831855f * cutoff / static_cast<float> (sampleRate));
    inputEnergy = outputEnergy = 0.0;
}

void Exciter::endWindow() noexcept
{
    // Near-silence or a non-finite sum leaves the gain where it was. With a gain of 1 and a ratio
    // of 0.8 the new gain is 0.96.
    if (outputEnergy > 1.0e-12 && std::isfinite (inputEnergy) && std::isfinite (outputEnergy))
    {
        const auto ratio = juce::jlimit (minLevelGain, maxLevelGain, static_cast<float> (std::sqrt (inputEnergy / outputEnergy)));
        exciterLevelGain += (ratio - exciterLevelGain) * levelFollow;
    }

    windowFill = 0;
}

void Exciter::process (juce::AudioBuffer<float>& chunk, int numChannels, int numSamples, float amount) noexcept
{
    const int channels = juce::jmin (numChannels, 2, chunk.getNumChannels());
    const int n = juce::jmin (numSamples, chunk.getNumSamples());

    if (channels < 1 || n < 1)
        return;

    exciterSmoother.setTargetValue (amount);

    // Both must be idle: with a target of zero and the smoother still ramping down, returning here
    // would cut the fade short.
    if (amount <= idleAmount && exciterSmoother.getCurrentValue() <= idleAmount)
    {
        exciterSmoother.skip (n);
        // A measurement left half-done would mix old audio into the next one.
        windowFill = 0;
        return;
    }

    float* left = chunk.getWritePointer (0);
    float* right = channels > 1 ? chunk.getWritePointer (1) : nullptr;

    int i = 0;

    while (i < n)
    {
        if (windowFill == 0)
            startWindow();

        const int start = i;
        // With 500 of 512 samples filled, a 64-sample chunk runs 12, closes the window, then puts
        // 52 into the next.
        const int end = juce::jmin (n, i + windowLength - windowFill);
        const float k = toneCoeff;
        const float g = exciterLevelGain;
        double ex = inputEnergy, ey = outputEnergy;

        for (; i < end; ++i)
        {
            const float v = exciterSmoother.getNextValue();

            if (v != lastAmount)
            {
                lastAmount = v;
                driveGain = 12.0f * v * v + 1.0f;
                driveNorm = std::tanh (driveGain);
            }

            for (int c = 0; c < channels; ++c)
            {
                float* samples = c == 0 ? left : right;
                const float x = samples[i];
                // Dividing by the drive's tanh keeps full scale near full scale, and subtracting x
                // leaves only what the shaping added.
                const float residual = fastTanh (driveGain * x) / driveNorm - x;
                exciterLowpass[c] = residual + (exciterLowpass[c] - residual) * k;
                float y = x + v * exciterLowpass[c];

                if (! std::isfinite (y))
                    y = 0.0f;

                // The energies are taken before the gain g, so their ratio is the whole correction
                // and not a change to the present one.
                ex += static_cast<double> (x) * x;
                ey += static_cast<double> (y) * y;
                samples[i] = y * g;
            }
        }

        inputEnergy = ex;
        outputEnergy = ey;

        // An overflowing input would otherwise leave the filter stuck at NaN for good.
        for (auto& state : exciterLowpass)
            if (! std::isfinite (state))
                state = 0.0f;

        windowFill += end - start;

        // The new gain applies from the next sample on.
        if (windowFill >= windowLength)
            endWindow();
    }
}
} // namespace velmora::dsp
