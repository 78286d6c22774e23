#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace velmora::test
{
/** A sine of the given amplitude, starting at phase 0. */
inline std::vector<float> makeSine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> samples ((size_t) numSamples);
    const double step = 2.0 * M_PI * frequency / sampleRate;

    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = amplitude * (float) std::sin (step * i);

    return samples;
}

/** The complex amplitude of one frequency in a run of samples, by projection.
    Exact for a run holding a whole number of periods of every tone in it;
    firstSample is the run's sample index in the signal, so phases compare
    across runs. */
inline std::complex<double> toneComponent (const float* samples, int numSamples, double frequency, double sampleRate, int firstSample = 0)
{
    std::complex<double> sum;
    const double step = 2.0 * M_PI * frequency / sampleRate;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * std::polar (1.0, -step * (i + firstSample));

    return sum * (2.0 / numSamples);
}

inline double toneAmplitude (const float* samples, int numSamples, double frequency, double sampleRate)
{
    return std::abs (toneComponent (samples, numSamples, frequency, sampleRate));
}

inline double meanSquare (const float* samples, int numSamples)
{
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];

    return numSamples > 0 ? sum / numSamples : 0.0;
}

inline double mean (const float* samples, int numSamples)
{
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += samples[i];

    return numSamples > 0 ? sum / numSamples : 0.0;
}

/** The magnitude in dB of an impulse response at one frequency, by a single DFT bin. */
inline double responseMagnitudeDb (const std::vector<float>& response, double frequency, double sampleRate)
{
    std::complex<double> sum;
    const double w = 2.0 * M_PI * frequency / sampleRate;

    for (size_t n = 0; n < response.size(); ++n)
        sum += (double) response[n] * std::polar (1.0, -w * (double) n);

    return 20.0 * std::log10 (std::abs (sum));
}

inline double toDb (double linear)
{
    return 20.0 * std::log10 (std::max (linear, 1.0e-30));
}
} // namespace velmora::test
