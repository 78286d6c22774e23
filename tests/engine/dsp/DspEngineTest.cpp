/*
 * Renders known signals through the audio engine and compares the output, meters and band levels
 * with worked-out values, a reference crossover or a second render. The usual path is to build a
 * rig, set parameters, let them settle, run a signal and then read the output or the engine's
 * atomics. Parameters must be set before the run that is measured, because the engine takes them
 * up while it processes. Tests about fades, resets and ramps leave out the settling on purpose or
 * measure straight after a change. No state is shared between tests; repeatable noise and fresh
 * rigs are what allow exact comparisons.
 */
#include "engine/dsp/DspEngine.h"

#include "support/AllocationCounter.h"
#include "support/EngineRig.h"
#include "support/ReferenceCrossover.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace velmora::dsp
{
namespace
{
using namespace velmora::test;

// These have to equal the processor's default crossover settings. The dry path tests leave the
// crossover parameters alone and give these values to the reference, so a changed default breaks
// their sample-exact match.
constexpr float defaultFrequencies[numCrossovers] = { 120.0f, 350.0f, 1000.0f, 3500.0f, 10000.0f };

// Uniform noise in the range -amplitude to +amplitude. The fixed seed makes equal calls return
// equal samples, which tests with two renders depend on. Left and right are drawn in turn from one
// generator, so the channels differ and a swap of the two would show.
Stereo noise (size_t length, float amplitude, int seed = 3)
{
    Stereo s (length);
    juce::Random random (seed);
    for (size_t i = 0; i < length; ++i)
    {
        s.left[i] = amplitude * (random.nextFloat() * 2.0f - 1.0f);
        s.right[i] = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    }
    return s;
}

// One sample at index 0 in both channels, the rest silence; the length must be at least 1. The
// output that follows is the impulse response, from which the frequency response is read.
Stereo impulse (size_t length, float amplitude)
{
    Stereo s (length);
    s.left[0] = s.right[0] = amplitude;
    return s;
}

// Level of the half-open range from..to, so `to` must be greater than `from` and no larger than
// the vector's size.
double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    return toDb (std::sqrt (meanSquare (x.data() + from, (int) (to - from))));
}

// True only if both channels hold neither NaN nor infinity; an empty signal counts as finite.
bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;
    return true;
}

//==============================================================================
class EngineSum : public ::testing::TestWithParam<double>
{
};

// With every band passing unprocessed, the output is the six bands summed:
// flat within 0.01 dB over the audio range.
TEST_P (EngineSum, BandsSumFlat)
{
    // Switched-off bands apply no dynamics, which leaves the band split and the sum as the only
    // things that can colour the response. Settling first keeps the start-up fade out of the
    // measurement.
    EngineRig rig (GetParam());
    rig.allBandsOff();
    rig.settle();

    // 32768 samples, about 0.74 s at 44.1 kHz, leave the response of the lowest crossover time to
    // die away; a cut tail would show up as ripple at low frequencies.
    const auto out = rig.run (impulse (1 << 15, 1.0f));
    // Steps of 5 % give 142 frequencies evenly spaced on a log scale. The top one stays below
    // 22050 Hz, the limit of the lowest rate in the suite.
    for (double f = 20.0; f <= 20000.0; f *= 1.05)
        ASSERT_NEAR (responseMagnitudeDb (out.left, f, rig.sampleRate), 0.0, 0.01) << f << " Hz at " << rig.sampleRate;
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineSum, ::testing::Values (44100.0, 48000.0, 96000.0));

//==============================================================================
struct CurveRigCase
{
    std::string name;
    float thresh, ratio, knee, range, makeup;
    bool upward;
    float amplitude;
    // The whole level change from input to output, makeup included. The band's gain meter leaves
    // makeup out, so the test subtracts it there: with 3 dB of makeup and a range of 0, the output
    // rises 3 dB and the meter reads 0.
    double expectedDb;
};

class EngineStaticCurve : public ::testing::TestWithParam<CurveRigCase>
{
};

// All crossovers at the bottom, so band 6 alone holds a 1 kHz tone; an RMS
// detector reads the tone's steady level (-9.03 dB at amplitude 0.5,
// -43.01 dB at 0.01), and the settled output level shows the gain change.
TEST_P (EngineStaticCurve, SettledGainMatchesTable)
{
    const auto& c = GetParam();
    EngineRig rig;

    for (int i = 0; i < numCrossovers; ++i)
        rig.set (xoverParameterId (i), 20.0f);

    const int band = numBands - 1;
    rig.setBand (band, "detector", 0.0f);
    rig.setBand (band, "thresh", c.thresh);
    rig.setBand (band, "ratio", c.ratio);
    rig.setBand (band, "knee", c.knee);
    rig.setBand (band, "range", c.range);
    rig.setBand (band, "makeup", c.makeup);
    rig.setBand (band, "mode", c.upward ? 1.0f : 0.0f);
    rig.settle();

    // Two seconds of tone, of which just the last half second is measured, so attack and detector
    // averaging have finished. That window holds 500 whole cycles, which keeps a partial cycle
    // from shifting the RMS.
    const auto input = Stereo::same (makeSine (1000.0, rig.sampleRate, 96000, c.amplitude));
    const auto out = rig.run (input);

    EXPECT_NEAR (rmsDb (out.left, 72000, 96000) - rmsDb (input.left, 72000, 96000), c.expectedDb, 0.05);
    EXPECT_NEAR (rig.processor.engine.bandGainDb[band].load(), c.expectedDb - c.makeup, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Table,
                          EngineStaticCurve,
                          ::testing::Values (
                              CurveRigCase { "downRatio4", -20.0f, 4.0f, 0.0f, 60.0f, 0.0f, false, 0.5f, -0.75 * 10.9691 },
                              CurveRigCase { "softKneeAtThreshold", -9.0f, 4.0f, 12.0f, 60.0f, 0.0f, false, 0.5f, -0.75 * 5.9691 * 5.9691 / 24.0 },
                              CurveRigCase { "rangeLimits", -50.0f, 20.0f, 0.0f, 6.0f, 0.0f, false, 0.5f, -6.0 },
                              CurveRigCase { "rangeZero", -50.0f, 20.0f, 0.0f, 0.0f, 3.0f, false, 0.5f, 3.0 },
                              CurveRigCase { "makeupBelowThreshold", 0.0f, 4.0f, 0.0f, 60.0f, 6.0f, false, 0.5f, 6.0 },
                              CurveRigCase { "upwardRatio2", -20.0f, 2.0f, 0.0f, 60.0f, 0.0f, true, 0.01f, 0.5 * 23.0103 },
                              CurveRigCase { "upwardCappedAt30", 0.0f, 20.0f, 0.0f, 60.0f, 0.0f, true, 0.01f, 30.0 },
                              CurveRigCase { "upwardCappedByRange", 0.0f, 20.0f, 0.0f, 10.0f, 0.0f, true, 0.01f, 10.0 }),
                          [] (const auto& info)
                          { return info.param.name; });

//==============================================================================
struct LatencyCase
{
    double rate;
    float lookaheadMs;
    // Lookahead in whole samples: 5 ms at 48 kHz is 240. At 44.1 kHz, 2 ms is 88.2 samples and has
    // to come out as 88.
    int expected;
};

class EngineLatency : public ::testing::TestWithParam<LatencyCase>
{
};

// Follows the latency from the engine to the host in two ways: through the timer after a parameter
// change, and directly through a new prepare.
TEST_P (EngineLatency, LookaheadIsTheReportedLatency)
{
    const auto& c = GetParam();
    EngineRig rig (c.rate);
    rig.set ("lookaheadMs", c.lookaheadMs);
    // The engine works out its latency while processing, so a run has to come between setting the
    // parameter and reading the value.
    rig.run (Stereo (1024));

    EXPECT_EQ (rig.processor.engine.currentLatency.load(), c.expected);
    // The timer callback passes the engine's latency on to the host-facing value. Calling it by
    // hand spares the test from waiting for a running message loop.
    rig.processor.timerCallback();
    EXPECT_EQ (rig.processor.getLatencySamples(), c.expected);

    // A new prepare reports it straight away.
    rig.processor.setLatencySamples (0);
    // The reported value was just set to 0, so a match here can only come from the prepare call
    // itself and not from the timer callback before it.
    rig.processor.prepareToPlay (c.rate, 256);
    EXPECT_EQ (rig.processor.getLatencySamples(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Table,
                          EngineLatency,
                          ::testing::Values (LatencyCase { 48000.0, 0.0f, 0 },
                                             LatencyCase { 48000.0, 5.0f, 240 },
                                             LatencyCase { 48000.0, 10.0f, 480 },
                                             LatencyCase { 44100.0, 2.0f, 88 },
                                             LatencyCase { 44100.0, 10.0f, 441 }));

//==============================================================================
// Mix 0 gives the dry path: the input delayed by the latency and passed
// through the five crossover all-passes, exactly.
/** At mix 0 the output is the dry signal alone: the input delayed by exactly
    the reported latency, through the crossover's all-pass responses. */
void expectAlignedDryPath (EngineRig& rig, int expectedLatency)
{
    // The caller sets the lookahead first. Settling then gets the mix change and the new latency
    // over with before the compared signal starts.
    rig.set ("mix", 0.0f);
    rig.settle();

    // A whole number of 512-sample blocks, because the loop below reads and compares full blocks.
    const auto input = noise (94 * 512, 0.5f);
    const auto out = rig.run (input);
    // Checked ahead of the samples, since a wrong latency would otherwise appear as a mismatch at
    // nearly every index and hide the cause.
    ASSERT_EQ (rig.processor.engine.currentLatency.load(), expectedLatency);

    ReferenceCrossover reference;
    reference.prepare (rig.sampleRate);
    reference.setFrequencies (defaultFrequencies);
    juce::AudioBuffer<float> bands[numBands];
    for (auto& band : bands)
        band.setSize (2, 512);
    // The reference needs a band input even though only its dry path matters here. Silence serves
    // for that, and the bands it fills are never read.
    juce::AudioBuffer<float> silence (2, 512), dry (2, 512);
    silence.clear();

    for (size_t pos = 0; pos < input.size(); pos += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            // Signed arithmetic, because the source index is negative until the delay has passed.
            // With a latency of 480, output 479 maps to -1 and reads as silence, and output 480
            // maps to input sample 0.
            const long source = (long) pos + i - expectedLatency;
            dry.setSample (0, i, source >= 0 ? input.left[(size_t) source] : 0.0f);
            dry.setSample (1, i, source >= 0 ? input.right[(size_t) source] : 0.0f);
        }

        // The dry buffer is changed in place: it goes in as the delayed input and comes out with
        // the all-pass responses applied. The reference keeps its filter state from block to
        // block, so the blocks have to run in order.
        reference.split (silence, bands, 512, &dry);

        for (int i = 0; i < 512; ++i)
        {
            // Exact equality, not a tolerance: the engine's dry path has to do the same arithmetic
            // as the reference, down to the last bit.
            ASSERT_EQ (out.left[pos + (size_t) i], dry.getSample (0, i)) << pos + (size_t) i;
            ASSERT_EQ (out.right[pos + (size_t) i], dry.getSample (1, i)) << pos + (size_t) i;
        }
    }
}

// 10 ms at the rig's 48 kHz is 480 samples, with no oversampler latency on top.
TEST (Engine, MixZeroIsTheAlignedDryPath)
{
    EngineRig rig;
    rig.set ("lookaheadMs", 10.0f);
    expectAlignedDryPath (rig, 480);
}

// The longest dry delay there is: 10 ms of lookahead and the 4x oversampler
// of the audible pre-saturation, at 192 kHz. The line holds all of it.
TEST (Engine, DryDelayHoldsTheLongestLatencyAt192kHz)
{
    EngineRig rig (192000.0, 512);
    // The settings together bring about the longest delay: 10 ms at 192 kHz is 1920 samples, and
    // the oversampler's own latency is added to it. That part is asked from the engine, so a
    // changed filter does not need a new number here.
    rig.set ("lookaheadMs", 10.0f);
    rig.set ("harmInMode", 1.0f);
    rig.set ("harmOs", 2.0f);
    rig.set ("harmIn", 50.0f);
    const int oversampler = rig.processor.engine.getHarmonics().getLatency4x();
    // With an oversampler latency of 0 the test would pass without showing that the two delays add
    // up.
    ASSERT_GT (oversampler, 0);
    expectAlignedDryPath (rig, 1920 + oversampler);

    // The oversampler's latency can be shorter than the line's spare room, so
    // the room is checked on its own: both latencies and 8 samples more.
    EXPECT_EQ (rig.processor.engine.getMaximumDryDelay(), 1920 + oversampler + 8);
}

// Up to a mix of 1 the wet and dry shares have to add up to unity gain, so 0.25 and 0.5 expect 0
// dB. Above 1 the mix acts as a gain: 1.5 gives +3.52 dB and 2.0 gives +6.02 dB. The trim is added
// in dB, so mix 2 with -6 dB ends at about +0.02 dB.
struct MixCase
{
    float mix, trimDb, lookaheadMs;
    double expectedDb;
};

class EngineMix : public ::testing::TestWithParam<MixCase>
{
};

// With neutral dynamics the wet sum and the dry path are the same signal, so
// every mix is a flat gain: no comb filtering near the crossovers.
TEST_P (EngineMix, FlatAtEveryMix)
{
    const auto& c = GetParam();
    EngineRig rig;
    // The impulse used below peaks at -20 dB, well under a 0 dB threshold, so the compressors have
    // nothing to reduce.
    for (int b = 0; b < numBands; ++b)
        rig.setBand (b, "thresh", 0.0f);
    rig.set ("mix", c.mix);
    rig.set ("outputTrim", c.trimDb);
    rig.set ("lookaheadMs", c.lookaheadMs);
    rig.settle();

    const auto out = rig.run (impulse (1 << 15, 0.1f));
    const int latency = rig.processor.engine.currentLatency.load();
    // The impulse leaves `latency` samples late; skipping them makes the response start where the
    // impulse does.
    const std::vector<float> response (out.left.begin() + latency, out.left.end());

    // The impulse has amplitude 0.1, so its own -20 dB is taken off before the comparison.
    for (double f = 20.0; f <= 20000.0; f *= 1.05)
        ASSERT_NEAR (responseMagnitudeDb (response, f, rig.sampleRate) - toDb (0.1), c.expectedDb, 0.01) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Table,
                          EngineMix,
                          ::testing::Values (MixCase { 0.5f, 0.0f, 0.0f, 0.0 },
                                             MixCase { 0.5f, 0.0f, 3.0f, 0.0 },
                                             MixCase { 0.25f, 0.0f, 10.0f, 0.0 },
                                             MixCase { 1.5f, 0.0f, 0.0f, 20.0 * std::log10 (1.5) },
                                             MixCase { 2.0f, 0.0f, 0.0f, 20.0 * std::log10 (2.0) },
                                             MixCase { 2.0f, -6.0f, 5.0f, 20.0 * std::log10 (2.0) - 6.0 },
                                             MixCase { 1.0f, 12.0f, 0.0f, 12.0 }));

//==============================================================================
TEST (Engine, SoloFadesTheOtherBandsAndBack)
{
    // At 48 kHz a block of 480 samples is exactly 10 ms, so each run of 480 advances the band
    // fades by one time constant.
    EngineRig rig (48000.0, 480);
    rig.settle();
    rig.run (Stereo (480));
    auto& engine = rig.processor.engine;

    rig.setBand (2, "solo", 1.0f);
    rig.run (Stereo (480));

    // A 10 ms time constant: one 480-sample chunk leaves 1/e.
    for (int b = 0; b < numBands; ++b)
        EXPECT_NEAR (engine.getBandLevel (b), b == 2 ? 1.0f : std::exp (-1.0f), 1.0e-4f) << b;

    // 9600 samples are twenty more time constants. The comparison is exact, so a level has to land
    // on its target and not just come very close to it.
    rig.run (Stereo (9600));
    for (int b = 0; b < numBands; ++b)
        EXPECT_EQ (engine.getBandLevel (b), b == 2 ? 1.0f : 0.0f) << b;

    // The way back follows the same curve upwards: after one chunk the other bands are at 1 - 1/e,
    // about 0.632, while the soloed band stays at 1 throughout.
    rig.setBand (2, "solo", 0.0f);
    rig.run (Stereo (480));
    for (int b = 0; b < numBands; ++b)
        EXPECT_NEAR (engine.getBandLevel (b), b == 2 ? 1.0f : 1.0f - std::exp (-1.0f), 1.0e-4f) << b;
}

// A soloed band that is switched off still counts as a solo: the other
// bands fade out, and the soloed one passes (unprocessed).
TEST (Engine, ASoloCountsEvenWhenThatBandIsOff)
{
    EngineRig rig (48000.0, 480);
    rig.setBand (2, "on", 0.0f);
    rig.setBand (2, "solo", 1.0f);
    rig.run (Stereo (9600));

    for (int b = 0; b < numBands; ++b)
        EXPECT_EQ (rig.processor.engine.getBandLevel (b), b == 2 ? 1.0f : 0.0f) << b;
}

// A loaded state that mutes a band silences it in the first chunk after the
// load: the reset takes the new targets, not the ones from before the load.
TEST (Engine, AStateLoadThatMutesABandSilencesItAtOnce)
{
    // A second processor serves only to produce a saved state, so the rig under test learns of the
    // mute and the solo through the load alone.
    VelmoraAudioProcessor source;
    source.setParameterFromPlainValue (bandParameterId (1, "mute"), 1.0f);
    source.setParameterFromPlainValue (bandParameterId (4, "solo"), 1.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    EngineRig rig (48000.0, 256);
    rig.settle();
    rig.run (noise (2560, 0.5f));
    // Confirms the starting point: every band is fully open, so the zeros found later are the work
    // of the state load.
    for (int b = 0; b < numBands; ++b)
        ASSERT_EQ (rig.processor.engine.getBandLevel (b), 1.0f);

    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    // One chunk of 256 samples. An ordinary 10 ms fade would still be at exp(-256/480), about
    // 0.59, so an exact 0 shows that the levels jumped to their targets.
    rig.run (noise (256, 0.5f));

    for (int b = 0; b < numBands; ++b)
        EXPECT_EQ (rig.processor.engine.getBandLevel (b), b == 4 ? 1.0f : 0.0f) << b;
}

// The first prepare fades the output in over 20 ms; a later prepare (a new
// sample rate or block size) does not fade again.
TEST (Engine, TheFirstPrepareFadesInAndALaterOneDoesNot)
{
    // No settling here, because that would use up the very fade the test measures.
    EngineRig rig;
    rig.allBandsOff();
    const auto input = noise (9600, 0.5f);

    // Output level over a window, against the level once everything settled.
    const auto relative = [] (const Stereo& out, size_t from, size_t to)
    {
        // The second half of the 9600 samples lies far behind the 960-sample fade and serves as
        // the full level. Dividing by it cancels the noise amplitude and the level of the filters.
        const auto steady = std::sqrt (meanSquare (out.left.data() + 4800, 4800));
        return std::sqrt (meanSquare (out.left.data() + from, (int) (to - from))) / steady;
    };

    const auto first = rig.run (input);
    // The fade lasts 960 samples. Each early window is 96 samples long, so its average gain is the
    // ramp at its middle: sample 48 gives 0.05, sample 480 gives 0.5 and sample 912 gives 0.95.
    // Noise varies over such short windows, hence the wide tolerances.
    EXPECT_LT (relative (first, 0, 96), 0.1);                               // gain about 0.05
    EXPECT_NEAR (relative (first, 432, 528), 0.5, 0.12);                    // half way at 10 ms
    EXPECT_NEAR (relative (first, 864, 960), 0.95, 0.12);                   // nearly there at 20 ms
    EXPECT_NEAR (relative (first, 1200, 2400), 1.0, 0.12);

    // Two prepares, so that rate and block size really change and then return to the rig's own
    // values, which keeps the second render comparable with the first.
    rig.processor.prepareToPlay (44100.0, 256);
    rig.processor.prepareToPlay (48000.0, 512);
    const auto later = rig.run (input);
    EXPECT_GT (relative (later, 0, 96), 0.8);
    EXPECT_NEAR (relative (later, 432, 528), 1.0, 0.2);
}

// A level that only approached zero would leak noise at a tiny level, so the output is compared
// with exactly 0. Mute also has to win over solo on the same band.
TEST (Engine, MutedBandsContributeNothing)
{
    EngineRig rig;
    for (int b = 0; b < numBands; ++b)
        rig.setBand (b, "mute", 1.0f);
    rig.setBand (3, "solo", 1.0f); // muted and soloed stays silent
    rig.settle();

    const auto out = rig.run (noise (4800, 0.5f));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out.left[i], 0.0f) << i;
}

// After a reset (state load, program change, slot switch) a muted band stays
// silent: its level starts at its target, not at 1.
TEST (Engine, ResetKeepsMutedBandsSilent)
{
    // Band 1 is muted and band 4 soloed, so only band 4 may be open after each of the three ways
    // to reset.
    EngineRig rig (48000.0, 256);
    rig.setBand (1, "mute", 1.0f);
    rig.setBand (4, "solo", 1.0f);
    rig.settle();
    auto& engine = rig.processor.engine;

    auto expectLevels = [&engine] (const char* when)
    {
        for (int b = 0; b < numBands; ++b)
            EXPECT_EQ (engine.getBandLevel (b), b == 4 ? 1.0f : 0.0f) << b << " " << when;
    };

    // A request takes effect in the next chunk that holds audio. One chunk is then enough: levels
    // restarting from 1 would still be far from 0 after 256 samples.
    engine.requestReset();
    rig.run (Stereo (256));
    expectLevels ("after a reset request");

    // The levels are read with no audio in between, so prepare itself has to put them on their
    // targets.
    rig.processor.prepareToPlay (48000.0, 256);
    expectLevels ("after a new prepare");

    juce::MemoryBlock state;
    rig.processor.getStateInformation (state);
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    rig.run (Stereo (256));
    expectLevels ("after a state load");
}

//==============================================================================
TEST (Engine, NonFiniteInputBecomesSilence)
{
    const auto clean = noise (4096, 0.5f);
    auto dirty = clean;
    auto withZeros = clean;
    // The right channel is hit one sample later than the left. A bad sample may therefore zero its
    // own channel only: at index 10 the left becomes 0 while the right keeps its value.
    const size_t bad[] = { 10, 700, 701, 2000, 4000 };
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::quiet_NaN() };
    for (int i = 0; i < 5; ++i)
    {
        dirty.left[bad[i]] = values[i];
        dirty.right[bad[i] + 1] = values[i];
        withZeros.left[bad[i]] = 0.0f;
        withZeros.right[bad[i] + 1] = 0.0f;
    }

    // Each call builds a new rig, so both renders start from the same state and can be compared
    // exactly. A mix of 0.5 with lookahead sends the signal through the wet path, the dry path and
    // the delays, where a NaN left in filter state would go on sounding.
    auto render = [] (const Stereo& input, float& peakDb)
    {
        EngineRig rig;
        rig.set ("mix", 0.5f);
        rig.set ("lookaheadMs", 2.0f);
        const auto out = rig.run (input);
        peakDb = rig.processor.engine.outputPeakDb.load();
        return out;
    };

    float dirtyPeak = 0.0f, cleanPeak = 0.0f;
    const auto out = render (dirty, dirtyPeak);
    const auto expected = render (withZeros, cleanPeak);

    // Stands on its own because a comparison with NaN is false: this line tells apart a non-finite
    // output and one that is merely different.
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
    EXPECT_TRUE (std::isfinite (dirtyPeak));
}

// Samples at the float limit are finite, but their sums are not: every meter
// and every analyser sample stays finite all the same.
TEST (Engine, HugeFiniteInputKeepsMetersAndRingsFinite)
{
    constexpr float huge = std::numeric_limits<float>::max();
    Stereo input (2048);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // A square wave with seven samples of each sign. Runs of equal samples let filters and
        // sums build up beyond the float range, which a sign change at every sample would partly
        // cancel.
        input.left[i] = (i / 7) % 2 == 0 ? huge : -huge;
        input.right[i] = input.left[i];
    }

    for (const float mix : { 1.0f, 2.0f })
    {
        EngineRig rig (48000.0, 256);
        rig.set ("mix", mix);
        rig.set ("outputTrim", 24.0f);
        // Host blocks of 1000 over a prepared size of 256 split into 256, 256, 256 and 232, so the
        // summing of meters over several chunks is covered too.
        const auto out = rig.run (input, 1000);
        EXPECT_TRUE (allFinite (out));

        auto& engine = rig.processor.engine;
        for (const auto* meter : { &engine.inputPeakDb, &engine.inputRmsDb, &engine.outputPeakDb, &engine.outputRmsDb })
            EXPECT_TRUE (std::isfinite (meter->load())) << "mix " << mix;
        // The largest float is about 770.6 dB. The bound of 700 shows that the meter reports the
        // real peak and does not stay finite by falling back to its floor.
        EXPECT_GT (engine.inputPeakDb.load(), 700.0f);

        for (auto* ring : { &engine.preFifo, &engine.postFifo })
        {
            std::vector<float> samples (16384);
            // The read returns how many samples were waiting, which is fewer than the vector
            // holds; only those are checked.
            const int got = ring->read (samples.data(), (int) samples.size());
            EXPECT_GT (got, 0);
            for (int i = 0; i < got; ++i)
                ASSERT_TRUE (std::isfinite (samples[(size_t) i])) << i;
        }
    }
}

// Bypassed, non-finite input leaves as silence, still delayed by the latency.
TEST (Engine, BypassTurnsNonFiniteInputIntoSilence)
{
    EngineRig rig;
    rig.set ("lookaheadMs", 5.0f);
    // A silent run puts the 240-sample latency in force and fills the delay line with zeros before
    // the bypass starts.
    rig.run (Stereo (4800));

    auto input = noise (4800, 0.5f);
    // The first and the last sample are among the bad ones, to cover both ends of the signal; 13
    // and 14 are neighbours.
    const size_t bad[] = { 0, 13, 14, 2000, 4799 };
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::quiet_NaN() };
    for (int i = 0; i < 5; ++i)
        input.left[bad[i]] = input.right[bad[i]] = values[i];

    auto out = rig.run (input, 0, true);
    // The last 240 input samples are still in the delay line when the first run ends. This tail
    // pushes them out, so that index i + 240 exists for every input sample.
    const auto tail = rig.run (Stereo (480), 0, true);
    out.left.insert (out.left.end(), tail.left.begin(), tail.left.end());
    out.right.insert (out.right.end(), tail.right.begin(), tail.right.end());

    EXPECT_TRUE (allFinite (out));
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (out.left[i + 240], std::isfinite (input.left[i]) ? input.left[i] : 0.0f) << i;
        ASSERT_EQ (out.right[i + 240], std::isfinite (input.right[i]) ? input.right[i] : 0.0f) << i;
    }

    const Stereo silence = Stereo::same (std::vector<float> (4800, std::numeric_limits<float>::quiet_NaN()));
    // A signal made of NaN alone. The first 240 samples out still belong to the run before, which
    // leaves 4800 - 240 = 4560 to compare with zero.
    const auto silent = rig.run (silence, 0, true);
    EXPECT_EQ (std::vector<float> (silent.left.begin() + 240, silent.left.end()), std::vector<float> (4560, 0.0f));
}

//==============================================================================
// A host block longer than the prepared size runs as chunks of that size and
// a shorter last one: the same samples as feeding those chunks one by one.
TEST (Engine, LongHostBlocksAreChunked)
{
    const auto input = noise (3000, 0.5f);
    EngineRig whole (48000.0, 256);
    EngineRig pieces (48000.0, 256);
    for (auto* rig : { &whole, &pieces })
    {
        // Lookahead and a low threshold put the delay line and a working compressor in play, so
        // state carried wrongly over a chunk border changes the output.
        rig->set ("lookaheadMs", 1.0f);
        rig->setBand (2, "thresh", -40.0f);
    }

    const auto a = whole.run (input, 1000);

    Stereo b (input.size());
    // Chunking starts afresh with each host block: 1000 samples become 256, 256, 256 and 232,
    // three times over. Cutting the 3000 samples straight into 256s would put the borders
    // elsewhere, and with them the settings and filter updates made per chunk.
    for (size_t block = 0; block < 3000; block += 1000)
        for (size_t pos = 0; pos < 1000; pos += 256)
        {
            const size_t n = std::min ((size_t) 256, 1000 - pos);
            Stereo piece ({ input.left.begin() + (long) (block + pos), input.left.begin() + (long) (block + pos + n) },
                          { input.right.begin() + (long) (block + pos), input.right.begin() + (long) (block + pos + n) });
            const auto out = pieces.run (piece, (int) n);
            std::copy (out.left.begin(), out.left.end(), b.left.begin() + (long) (block + pos));
            std::copy (out.right.begin(), out.right.end(), b.right.begin() + (long) (block + pos));
        }

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// The block meters are the largest chunk peak and the energy-weighted RMS of
// the whole block.
TEST (Engine, BlockMetersAggregateTheChunks)
{
    EngineRig rig (48000.0, 256);
    rig.allBandsOff();
    rig.settle();

    // One loud chunk of four: peak 0.8, energy 0.64 / 4 of the block.
    Stereo input (1024, 0.0f);
    // Alternating signs keep every sample at magnitude 0.8, so in this chunk peak and RMS are
    // equal.
    for (size_t i = 0; i < 256; ++i)
        input.left[i] = input.right[i] = (i % 2 == 0 ? 0.8f : -0.8f);
    rig.run (input, 1024);

    auto& engine = rig.processor.engine;
    // The peak is -1.94 dB. The RMS is sqrt (0.16) = 0.4, or -7.96 dB, while averaging the four
    // chunk RMS values would give 0.2, or -13.98 dB.
    EXPECT_NEAR (engine.inputPeakDb.load(), toDb (0.8), 1.0e-3);
    EXPECT_NEAR (engine.inputRmsDb.load(), toDb (std::sqrt (0.64 / 4.0)), 1.0e-3);
    EXPECT_GT (engine.outputPeakDb.load(), -20.0f);

    rig.run (Stereo (0));
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // A direct call, so that the engine certainly gets a block without samples. The meters then
    // have to fall to their -100 dB floor instead of holding the last reading or dividing by zero.
    rig.processor.processBlock (empty, midi);
    EXPECT_EQ (engine.inputPeakDb.load(), -100.0f);
    EXPECT_EQ (engine.outputRmsDb.load(), -100.0f);
}

// The 2 kHz tone lies between the default crossovers at 1000 and 3500 Hz, in band 3. At amplitude
// 0.5 it peaks at -6.02 dB with an RMS of -9.03 dB, some 31 dB over that band's threshold.
TEST (Engine, MetersReadTheSignalAndTheBands)
{
    EngineRig rig;
    rig.setBand (3, "thresh", -40.0f);
    rig.setBand (0, "on", 0.0f);
    rig.settle();
    rig.run (Stereo::same (makeSine (2000.0, 48000.0, 24000, 0.5f)));

    auto& engine = rig.processor.engine;
    EXPECT_NEAR (engine.inputPeakDb.load(), toDb (0.5), 0.01);
    EXPECT_NEAR (engine.inputRmsDb.load(), toDb (0.5 / std::sqrt (2.0)), 0.05);
    EXPECT_LT (engine.bandGainDb[3].load(), -10.0f); // the band holding the tone
    EXPECT_EQ (engine.bandGainDb[0].load(), 0.0f); // a band that is off
    EXPECT_LT (engine.outputRmsDb.load(), engine.inputRmsDb.load() - 5.0f);
    EXPECT_GT (engine.postFifo.getNumReady(), 0);
    EXPECT_GT (engine.preFifo.getNumReady(), 0);
}

//==============================================================================
TEST (Engine, MonoBufferIsProcessedAsOneChannel)
{
    const auto input = noise (4096, 0.5f);
    EngineRig stereo, mono;
    // The reference gets the same samples on both sides, so a detector that looks at both channels
    // finds what it would find in one.
    const auto reference = stereo.run (Stereo::same (input.left));

    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < input.size(); pos += 512)
    {
        // Processing overwrites the buffer in place, so each round fills it again from the input.
        buffer.copyFrom (0, 0, input.left.data() + pos, 512);
        mono.processor.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (0, i), reference.left[pos + (size_t) i]) << pos + (size_t) i;
    }
}

TEST (Engine, ExtraChannelsAreLeftAlone)
{
    EngineRig rig;
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    // Each sample gets its own value, and whole numbers this small are exact in a float. A swapped
    // channel, a shift or the slightest gain would be noticed.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, (float) (c * 1000 + i));

    rig.processor.processBlock (buffer, midi);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (c, i), (float) (c * 1000 + i));
}

//==============================================================================
// Bypassed, the audio runs through the dry delay line alone: exactly the input
// delayed by the latency, continuous with what was processed before.
TEST (Engine, BypassKeepsTheLatency)
{
    EngineRig rig;
    rig.set ("lookaheadMs", 5.0f);
    const auto input = noise (9600, 0.5f);
    // One continuous noise signal cut in the middle: the first half is processed normally and the
    // second bypassed.
    const Stereo before ({ input.left.begin(), input.left.begin() + 4800 }, { input.right.begin(), input.right.begin() + 4800 });
    const Stereo during ({ input.left.begin() + 4800, input.left.end() }, { input.right.begin() + 4800, input.right.end() });

    rig.run (before);
    const auto out = rig.run (during, 0, true);

    for (size_t i = 0; i < during.size(); ++i)
    {
        // The first 240 bypassed samples come from before the switch: output 0 is input sample
        // 4560. This holds only if normal processing feeds the dry delay line as well.
        ASSERT_EQ (out.left[i], input.left[4800 + i - 240]) << i;
        ASSERT_EQ (out.right[i], input.right[4800 + i - 240]) << i;
    }
    EXPECT_EQ (rig.processor.engine.currentLatency.load(), 240);
}

// With 5 ms of lookahead the detectors see a burst 240 samples before it
// leaves: the gain is already down while the output is still silent.
TEST (Engine, LookaheadReducesGainBeforeTheBurstLeaves)
{
    // Returns the largest output sample of the burst's first millisecond out.
    auto onsetWithThreshold = [] (float thresh)
    {
        // Chunks of 64 samples are much shorter than the 240-sample lookahead, and the 0.1 ms
        // attack lets the gain fall within that head start.
        EngineRig rig (48000.0, 64);
        rig.set ("lookaheadMs", 5.0f);
        for (int b = 0; b < numBands; ++b)
        {
            rig.setBand (b, "thresh", thresh);
            rig.setBand (b, "attack", 0.1f);
        }
        rig.settle();
        rig.run (Stereo (6400));

        const auto burst = makeSine (2000.0, 48000.0, 640, 0.5f);
        const auto out = rig.run (Stereo::same (burst), 64);

        // 5 ms at 48 kHz: until sample 240 the output carries the silence from before the burst,
        // whatever the gain is doing.
        for (size_t i = 0; i < 240; ++i)
            EXPECT_EQ (out.left[i], 0.0f) << i;

        float onset = 0.0f;
        // 48 samples are the first millisecond of the burst at the output.
        for (size_t i = 240; i < 288; ++i)
            onset = std::max (onset, std::abs (out.left[i]));
        return onset;
    };

    // The same burst with a 0 dB threshold is the yardstick. The compressed onset has to be at
    // least 10 % lower, about 0.9 dB, yet not silent.
    const float compressed = onsetWithThreshold (-40.0f);
    const float untouched = onsetWithThreshold (0.0f);
    EXPECT_GT (compressed, 0.0f);
    EXPECT_LT (compressed, 0.9f * untouched);
}

// The detector reacts within the chunk the burst comes in with, long before
// the burst reaches the output.
TEST (Engine, LookaheadMeterMovesBeforeTheOutput)
{
    EngineRig rig (48000.0, 64);
    rig.set ("lookaheadMs", 5.0f);
    rig.setBand (3, "thresh", -40.0f);
    rig.setBand (3, "attack", 0.1f);
    rig.settle();
    rig.run (Stereo (6400));

    // The burst is one chunk of 64 samples, which still sits in the 240-sample delay when the run
    // ends. The output must therefore be zero while the band's gain has already dropped.
    const auto out = rig.run (Stereo::same (makeSine (2000.0, 48000.0, 64, 0.5f)));
    for (float x : out.left)
        ASSERT_EQ (x, 0.0f);
    EXPECT_LT (rig.processor.engine.bandGainDb[3].load(), -3.0f);
}

// With a mono input and a stereo output the right channel of the buffer carries no input. It is
// filled with 0.9 here, and the bypass has to replace that with the delayed left channel.
TEST (Engine, BypassCopiesAMonoInputToBothSides)
{
    EngineRig rig;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (rig.processor.setBusesLayout (layout));
    rig.set ("lookaheadMs", 1.0f);
    rig.run (Stereo (512));

    const auto input = noise (1024, 0.5f);
    const auto out = rig.run (Stereo (input.left, std::vector<float> (1024, 0.9f)), 0, true);
    // 1 ms is 48 samples; those before it still come from the silent run above.
    for (size_t i = 48; i < 1024; ++i)
    {
        ASSERT_EQ (out.left[i], input.left[i - 48]) << i;
        ASSERT_EQ (out.right[i], input.left[i - 48]) << i;
    }
}

// Crossovers follow a change along a 50 ms ramp, one coefficient update per
// chunk at the value one ramp step past the chunk's start.
TEST (Engine, CrossoversGlideOncePerChunk)
{
    EngineRig rig (48000.0, 480);
    rig.settle();
    auto& engine = rig.processor.engine;
    EXPECT_FLOAT_EQ (engine.getCrossoverFrequency (2), 1000.0f);

    rig.set (xoverParameterId (2), 2000.0f);
    // 50 ms are 2400 samples, so the ramp rises by about 0.417 Hz per sample. Chunk 0 reads
    // 1000.42 Hz and chunk 4, at step 1921, reads 1800.42 Hz.
    const float step = 1000.0f / 2400.0f;
    for (int chunk = 0; chunk < 5; ++chunk)
    {
        rig.run (Stereo (480));
        EXPECT_NEAR (engine.getCrossoverFrequency (2), 1000.0f + step * (float) (480 * chunk + 1), 0.01f) << chunk;
    }

    // The five chunks used up all 2400 ramp steps, so the sixth has to sit on the target itself,
    // and the neighbouring crossover must not have moved.
    rig.run (Stereo (480));
    EXPECT_FLOAT_EQ (engine.getCrossoverFrequency (2), 2000.0f);
    EXPECT_FLOAT_EQ (engine.getCrossoverFrequency (1), 350.0f);
}

//==============================================================================
// Crossovers asked for anywhere up to 20 kHz stay stable at every rate.
TEST (Engine, StableAtEveryCrossoverSettingAndRate)
{
    for (double rate : { 22050.0, 32000.0, 44100.0, 88200.0, 192000.0 })
        for (float top : { 9000.0f, 11000.0f, 16000.0f, 20000.0f })
        {
            EngineRig rig (rate, 256);
            // The crossovers are packed 100 Hz apart below the top one: 9000 Hz gives 8600, 8700,
            // 8800, 8900 and 9000. At a rate of 22050 Hz the upper settings lie beyond half the
            // sample rate, where an unlimited filter coefficient would turn unstable.
            for (int i = 0; i < numCrossovers; ++i)
                rig.set (xoverParameterId (i), top - 100.0f * (float) (numCrossovers - 1 - i));

            const auto out = rig.run (noise ((size_t) rate / 4, 1.0f));
            ASSERT_TRUE (allFinite (out)) << rate << " " << top;

            float largest = 0.0f;
            for (float x : out.left)
                largest = std::max (largest, std::abs (x));
            // Full-scale noise may grow somewhat through the filters. The bound catches a filter
            // that is running away before its output becomes infinite.
            ASSERT_LT (largest, 8.0f) << rate << " " << top;
        }
}

//==============================================================================
// Before the first prepare the engine outputs silence and touches nothing.
TEST (Engine, UnpreparedOutputsSilence)
{
    // The engine is used on its own, without a processor that would prepare it. The third channel
    // shows that silence is written to the first two only.
    DspEngine engine;
    EngineSettings settings;
    juce::AudioBuffer<float> buffer (3, 700);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 700);

    engine.processChunked (buffer, settings);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 700), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 700), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 700), 0.5f);

    // The call before cleared this channel, so it is filled again; otherwise the bypass check
    // would pass without any work done.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 700);
    engine.processBypassed (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 700), 0.0f);

    EXPECT_EQ (engine.inputPeakDb.load(), -100.0f);
    EXPECT_EQ (engine.currentLatency.load(), 0);
    EXPECT_FALSE (engine.latencyChanged.load());
    EXPECT_EQ (engine.postFifo.getNumReady(), 0);

    // The same rule seen from the host's side: a processor that was never prepared has to clear
    // the whole buffer.
    VelmoraAudioProcessor processor;
    juce::AudioBuffer<float> host (2, 64);
    juce::FloatVectorOperations::fill (host.getWritePointer (0), 0.5f, 64);
    juce::MidiBuffer midi;
    processor.processBlock (host, midi);
    EXPECT_EQ (host.getMagnitude (0, 64), 0.0f);
}

// A reset is carried out along with audio. If a chunk without samples used up the request, the
// reset would be lost, so the flag has to stay set until the 64-sample run.
TEST (Engine, EmptyChunkLeavesAResetPending)
{
    EngineRig rig;
    auto& engine = rig.processor.engine;
    engine.requestReset();

    EngineSettings settings;
    juce::AudioBuffer<float> empty (2, 0);
    engine.process (empty, settings);
    EXPECT_TRUE (engine.resetRequest.load());

    rig.run (Stereo (64));
    EXPECT_FALSE (engine.resetRequest.load());
}

//==============================================================================
struct AllocationCase
{
    double rate;
    // The host block may be shorter than, equal to or longer than the prepared one. Rows with a
    // longer one run several chunks: 1000 over 64 gives fifteen full chunks and one of 40.
    int preparedBlock, hostBlock;
    float lookaheadMs;
    int harmInMode = 0, harmOs = 0;
    bool lowLatency = false;
};

class EngineAllocations : public ::testing::TestWithParam<AllocationCase>
{
};

// An allocation can block the audio thread, so the count has to be zero for normal, reset,
// crossfading and bypassed blocks alike.
TEST_P (EngineAllocations, ProcessBlockAllocatesNothing)
{
    const auto& c = GetParam();
    EngineRig rig (c.rate, c.preparedBlock);
    // The settings bring as many processing paths into use as one rig can hold: lookahead, a
    // partial mix, both harmonics stages, a solo, a band switched off, another detector, a
    // detector filter and an upward band.
    rig.set ("lookaheadMs", c.lookaheadMs);
    rig.set ("mix", 0.7f);
    rig.set ("harmIn", 0.8f);
    rig.set ("harmInMode", (float) c.harmInMode);
    rig.set ("harmOs", (float) c.harmOs);
    rig.set ("lowLatency", c.lowLatency ? 1.0f : 0.0f);
    rig.set ("harmOut", 0.6f);
    rig.setBand (1, "solo", 1.0f);
    rig.setBand (2, "on", 0.0f);
    rig.setBand (3, "detector", 0.0f);
    rig.setBand (4, "detHpfHz", 120.0f);
    rig.setBand (5, "mode", 1.0f);

    const auto input = noise ((size_t) c.hostBlock * 8, 0.5f);
    juce::AudioBuffer<float> buffer (2, c.hostBlock);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;

    for (int block = 0; block < 8; ++block)
    {
        buffer.copyFrom (0, 0, input.left.data() + block * c.hostBlock, c.hostBlock);
        buffer.copyFrom (1, 0, input.right.data() + block * c.hostBlock, c.hostBlock);

        // The eight blocks follow a script: block 2 flips the harmonics mode and turns the exciter
        // off, block 4 resets, block 5 brings both back and block 6 is bypassed.
        if (block == 4)
            rig.processor.engine.requestReset();

        // Switching the harmonics mode and the exciter midway runs the crossfades too.
        if (block == 2 || block == 5)
        {
            rig.set ("harmInMode", (float) (block == 2 ? 1 - c.harmInMode : c.harmInMode));
            rig.set ("harmOut", block == 2 ? 0.0f : 1.0f);
        }

        // Created after the buffer copies and parameter changes, so only the processing call is
        // counted. The count is read right after it, before anything else can add to it.
        ScopedAllocationCounter counter;
        if (block == 6)
            rig.processor.processBlockBypassed (buffer, midi);
        else
            rig.processor.processBlock (buffer, midi);
        allocations += counter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (Table,
                          EngineAllocations,
                          ::testing::Values (AllocationCase { 44100.0, 512, 512, 0.0f },
                                             AllocationCase { 44100.0, 64, 1000, 10.0f, 1, 2 },
                                             AllocationCase { 48000.0, 32, 32, 5.0f, 1, 1 },
                                             AllocationCase { 48000.0, 1024, 4096, 10.0f, 1, 2 },
                                             AllocationCase { 48000.0, 512, 512, 10.0f, 1, 2, true },
                                             AllocationCase { 48000.0, 512, 700, 0.0f, 1, 0 },
                                             AllocationCase { 48000.0, 256, 256, 5.0f, 0, 2 },
                                             AllocationCase { 96000.0, 256, 100, 2.5f, 1, 1, true },
                                             AllocationCase { 192000.0, 2048, 2048, 10.0f, 1, 2 }));

// Tests the counter itself: one that noticed nothing would let the allocation suite pass whatever
// the engine does. The malloc and the new count once each and the two releases not at all, which
// makes 2.
TEST (AllocationCounter, SeesAllocations)
{
    // Kept where the optimiser cannot drop the allocations.
    static void* volatile sink = nullptr;
    ScopedAllocationCounter counter;
    sink = std::malloc (16);
    std::free (sink);
    sink = new int (1);
    delete static_cast<int*> (sink);
    EXPECT_EQ (counter.getCount(), 2u);
}
} // namespace
} // namespace velmora::dsp
