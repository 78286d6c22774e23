#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmora::dsp
{
/** The second harmonics stage: tone-filtered harmonics added to the summed
    bands, with automatic level matching.

    The level matching measures input and output energy over fixed windows of
    about 10.7 ms (512 samples at 48 kHz) that run on across chunk boundaries,
    and moves its gain 20 % of the way toward the measured ratio at the end of
    each window. Its time behaviour is therefore the same whatever the host's
    block size, and the gain changes at the same samples.
*/
class Exciter
{
public:
    /** Sets the window length and the amount smoother's ramp, then resets. */
    void prepare (double sampleRate);

    /** Clears the tone filter and the measurement and sets the level gain to 1.
        The amount smoother keeps running. */
    void reset() noexcept;

    /** Excites numChannels (1 or 2) channels of numSamples samples in place,
        with the amount (0..1) as the smoother's target. At an amount of 0
        with the smoother at rest the audio is left untouched. */
    void process (juce::AudioBuffer<float>& chunk, int numChannels, int numSamples, float amount) noexcept;

    /** The level-matching gain applied to the excited signal. */
    float getLevelGain() const noexcept { return exciterLevelGain; }

    /** Length of one level-matching window in samples. */
    int getWindowLength() const noexcept { return windowLength; }

    /** The level gain stays within these, about -6 dB and +6 dB. */
    static constexpr float minLevelGain = 0.5012f;
    static constexpr float maxLevelGain = 1.9953f;

private:
    void startWindow() noexcept;
    void endWindow() noexcept;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    double sampleRate = 44100.0;
    Smoother exciterSmoother;
    float exciterLowpass[2] = {};
    float exciterLevelGain = 1.0f;

    int windowLength = 470;
    int windowFill = 0;
    double inputEnergy = 0.0, outputEnergy = 0.0;
    float toneCoeff = 0.0f;

    // tanh of the drive, cached while the amount holds still.
    float lastAmount = -1.0f, driveGain = 1.0f, driveNorm = 1.0f;
};
} // namespace velmora::dsp
