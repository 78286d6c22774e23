#pragma once

#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"

#include <algorithm>
#include <vector>

namespace velmora::test
{
/** Stereo audio as two vectors of samples. */
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t length = 0, float value = 0.0f)
        : left (length, value), right (length, value) {}
    Stereo (std::vector<float> l, std::vector<float> r)
        : left (std::move (l)), right (std::move (r)) {}

    static Stereo same (const std::vector<float>& both) { return { both, both }; }
    size_t size() const { return left.size(); }
};

/**
    A processor driven the way a host drives it: parameters set by ID,
    prepareToPlay, then processBlock over host blocks of a chosen length.
*/
class EngineRig
{
public:
    explicit EngineRig (double rate = 48000.0, int preparedBlock = 512)
        : sampleRate (rate), blockSize (preparedBlock)
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void set (const juce::String& id, float plainValue) { processor.setParameterFromPlainValue (id, plainValue); }
    void setBand (int band, const char* field, float plainValue) { set (bandParameterId (band, field), plainValue); }

    /** Every band off: the bands pass unprocessed, so the output is the split summed. */
    void allBandsOff()
    {
        for (int b = 0; b < numBands; ++b)
            setBand (b, "on", 0.0f);
    }

    /** Runs silence until every smoother has settled, then resets the signal
        state, so what follows starts from rest at the settings. */
    void settle()
    {
        run (Stereo ((size_t) (0.2 * sampleRate)));
        processor.engine.requestReset();
    }

    /** Processes the signal in host blocks of hostBlock samples (the prepared
        size when 0) and returns the output. */
    Stereo run (const Stereo& input, int hostBlock = 0, bool bypassed = false)
    {
        const int block = hostBlock > 0 ? hostBlock : blockSize;
        Stereo output (input.size());
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (size_t pos = 0; pos < input.size(); pos += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, input.size() - pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            view.copyFrom (0, 0, input.left.data() + pos, n);
            view.copyFrom (1, 0, input.right.data() + pos, n);

            if (bypassed)
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);

            std::copy (view.getReadPointer (0), view.getReadPointer (0) + n, output.left.begin() + (long) pos);
            std::copy (view.getReadPointer (1), view.getReadPointer (1) + n, output.right.begin() + (long) pos);
        }

        return output;
    }

    const double sampleRate;
    const int blockSize;
    VelmoraAudioProcessor processor;
};
} // namespace velmora::test
