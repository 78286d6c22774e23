/*
 * Splits a signal into six bands by peeling them off from the bottom up, as a plain yardstick for
 * the optimised network. Each crossover sends its low part to a band and hands its high part to
 * the next crossover. The lower bands then pass through all-passes for the crossovers they
 * skipped, so the bands add up in phase. Call prepare() first, then setFrequencies(), then split()
 * block by block, as the filters carry their state over.
 */
#pragma once

#include "engine/dsp/CrossoverNetwork.h"

#include <juce_dsp/juce_dsp.h>

namespace velmora::test
{
/**
    The six-band split written the straightforward way: one
    juce::dsp::LinkwitzRileyFilter per low-pass, high-pass and all-pass, one
    loop per filter and channel, and five more all-passes for the dry signal.
    The optimised network must give the very same samples.
*/
class ReferenceCrossover
{
public:
    using Filter = juce::dsp::LinkwitzRileyFilter<float>;

    void prepare (double rate)
    {
        sampleRate = rate;
        const juce::dsp::ProcessSpec spec { rate, 512, 2 };

        for (int i = 0; i < numCrossovers; ++i)
        {
            lowpass[i].prepare (spec);
            lowpass[i].setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
            highpass[i].prepare (spec);
            highpass[i].setType (juce::dsp::LinkwitzRileyFilterType::highpass);
            dryAllpass[i].prepare (spec);
            dryAllpass[i].setType (juce::dsp::LinkwitzRileyFilterType::allpass);
        }

        for (auto& row : allpass)
            for (auto& filter : row)
            {
                filter.prepare (spec);
                filter.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
            }
    }

    void setFrequencies (const float* requested)
    {
        float f[numCrossovers];
        // Uses the network's own clamping, so both sides get the same cutoffs. It depends on the
        // sample rate, which prepare() must have set.
        dsp::CrossoverNetwork::clampFrequencies (requested, f, sampleRate);

        for (int n = 0; n < numCrossovers; ++n)
        {
            lowpass[n].setCutoffFrequency (f[n]);
            highpass[n].setCutoffFrequency (f[n]);
            dryAllpass[n].setCutoffFrequency (f[n]);

            for (int b = 0; b < n; ++b)
                allpass[b][n].setCutoffFrequency (f[n]);
        }
    }

    void split (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* bands, int n, juce::AudioBuffer<float>* dry)
    {
        // The filters are prepared for two channels, so further ones are left alone.
        const int channels = juce::jmin (input.getNumChannels(), 2);

        for (int c = 0; c < channels; ++c)
        {
            // The top band's buffer doubles as the working signal: it starts as the input, and
            // what is left after the last high-pass is the top band.
            float* remainder = bands[5].getWritePointer (c);
            juce::FloatVectorOperations::copy (remainder, input.getReadPointer (c), n);

            for (int i = 0; i < numCrossovers; ++i)
            {
                float* low = bands[i].getWritePointer (c);

                for (int s = 0; s < n; ++s)
                {
                    // Both filters need the same input sample, so the low part is taken before the
                    // high part overwrites it.
                    low[s] = lowpass[i].processSample (c, remainder[s]);
                    remainder[s] = highpass[i].processSample (c, remainder[s]);
                }

                lowpass[i].snapToZero();
                highpass[i].snapToZero();
            }

            // Band 1, for example, runs through the all-passes of crossovers 2, 3 and 4. The top
            // two bands have no crossover left above them.
            for (int b = 0; b < numCrossovers - 1; ++b)
                for (int k = b + 1; k < numCrossovers; ++k)
                    runAllpass (allpass[b][k], bands[b].getWritePointer (c), c, n);

            // Filtered in place, so the caller fills the dry buffer beforehand.
            if (dry != nullptr)
                for (auto& filter : dryAllpass)
                    runAllpass (filter, dry->getWritePointer (c), c, n);
        }
    }

private:
    static void runAllpass (Filter& filter, float* samples, int channel, int n)
    {
        for (int s = 0; s < n; ++s)
            samples[s] = filter.processSample (channel, samples[s]);

        filter.snapToZero();
    }

    double sampleRate = 44100.0;
    Filter lowpass[numCrossovers], highpass[numCrossovers], dryAllpass[numCrossovers];
    Filter allpass[numCrossovers][numCrossovers]; // [band][crossover], used for crossover > band
};
} // namespace velmora::test
