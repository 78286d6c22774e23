/*
 * Drives SpectrumCrossoverDisplay against a real VelmoraAudioProcessor and checks its geometry,
 * its spectrum analysis, its gain readouts and the pixels it paints. Most tests write samples
 * straight into the engine's PRE and POST rings, or gains into bandGainDb, and then call
 * updateFromProcessor, which drains the rings and moves the display's smoothed values on. Results
 * are read back through the display's counters and getters, or by comparing painted images. The
 * dirty-area tests put the same display on a recording peer, where update comes first, then a look
 * at the marked area, then the paint that clears it. Two tests run audio through processBlock
 * instead, so that the whole path from input to picture is covered.
 */
#include "editor/spectrum/SpectrumCrossoverDisplay.h"
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/PresetTestSupport.h"
#include "support/RecordingPeer.h"
#include "support/Snapshot.h"
#include "ui_kit/glass/GlassFonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace
{
using namespace velmora::test;

/** A display on a processor whose rings the test fills itself. */
class SpectrumDisplayTest : public ::testing::Test
{
public:
    // A rate above zero prepares the processor in the usual way. Zero leaves it unprepared, so
    // that getSampleRate() stays at 0 for the test that needs this. googletest builds fixtures
    // without arguments, so other rates come in through derived classes.
    explicit SpectrumDisplayTest (double rate = 48000.0)
    {
        if (rate > 0.0)
        {
            processor.setPlayConfigDetails (2, 2, rate, 512);
            processor.prepareToPlay (rate, 512);
        }
        else
        {
            // Without prepareToPlay the rings are sized by hand here. 16384 samples leave room for
            // the largest push of feedSine, 8192 samples, on top of which nothing piles up because
            // the display is updated after each push.
            processor.engine.preFifo.setCapacity (16384);
            processor.engine.postFifo.setCapacity (16384);
        }

        // The display keeps working on the processor it is given, so the processor must be set up
        // first. The margins and the size fix the pixel numbers used throughout: 1120 less 52 on
        // either side gives a plot 1016 wide.
        display = std::make_unique<SpectrumCrossoverDisplay> (processor);
        display->setPlotMargins (52, 52, 152);
        display->setSize (1120, 560);
    }

    ~SpectrumDisplayTest() override
    {
        // The display goes before the processor's resources are released, so nothing can read the
        // engine through it afterwards.
        display.reset();
        processor.releaseResources();
    }

    /** Pushes n samples of a sine (continuing its phase) into the PRE ring and
        updates the display after every ring's worth. */
    void feedSine (double frequency, float amplitude, int n, double rate = 48000.0)
    {
        // Long signals are cut into pushes of at most 8192 samples with an update after each one,
        // because a ring written without being drained would run full. The rate must be the one
        // the processor runs at, or the tone lands in another band than the caller expects. An
        // amplitude of zero pushes plain silence.
        std::vector<float> chunk;
        while (n > 0)
        {
            const auto count = std::min (n, 8192);
            chunk.resize ((size_t) count);
            for (auto& sample : chunk)
            {
                sample = amplitude * (float) std::sin (phase);
                // The phase lives in the fixture and is carried on across chunks and calls.
                // Starting again at zero would put a step into the signal, and its click would
                // spread over many bands.
                phase += 2.0 * juce::MathConstants<double>::pi * frequency / rate;
            }
            processor.engine.preFifo.push (chunk.data(), count);
            display->updateFromProcessor (16.0f);
            n -= count;
        }
    }

    /** Enough of a steady sine for every band to settle. */
    void settleOn (double frequency)
    {
        // The first analysis needs 4096 samples and each later one 2048 more, so this makes 61
        // analyses. A band that falls by 15 percent of its gap per analysis has then covered all
        // but about 0.005 percent of it.
        feedSine (frequency, 1.0f, 4096 + 60 * 2048);
    }

    // One of the 192 logarithmic bands of the PRE curve, in dB. These are not transform bins: 64
    // bands make a decade, starting at 20 Hz, so 996 Hz falls at 64 * log10 (996 / 20) = 108.6, in
    // band 108.
    float bin (int index) const { return display->getPreTap().bins[(size_t) index]; }

    /** Paints the display into an image with a transform of the given scale. */
    juce::Image paintAt (float scale)
    {
        // The image grows with the scale, so a scale of 2 paints the 1120 by 560 display into 2240
        // by 1120 pixels, as a high-density screen would. It starts out transparent.
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) display->getWidth() * scale), juce::roundToInt ((float) display->getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        display->paintEntireComponent (g, false);
        return image;
    }

    // Declared before the display and therefore destroyed after it, which keeps the display's
    // reference to it valid.
    VelmoraAudioProcessor processor;
    std::unique_ptr<SpectrumCrossoverDisplay> display;
    // Radians reached by the last sine sample, shared by the feeding helpers and the tests that
    // build their own blocks.
    double phase = 0.0;
};

//==============================================================================
TEST_F (SpectrumDisplayTest, GeometryOfThePlot)
{
    const auto plot = display->getPlotBounds();
    EXPECT_EQ (plot, juce::Rectangle<float> (52.0f, 0.0f, 1016.0f, 390.0f));
    // The frequency axis is logarithmic, so the geometric mean of its ends, about 632 Hz, sits in
    // the middle of the plot at x = 560.
    EXPECT_NEAR (display->frequencyToX (std::sqrt (20.0f * 20000.0f)), plot.getCentreX(), 1.0e-3f);
    EXPECT_NEAR (display->xToFrequency (plot.getCentreX()), std::sqrt (20.0f * 20000.0f), 0.01f);
    // Frequencies outside 20 Hz to 20 kHz are held at the plot's edges.
    EXPECT_FLOAT_EQ (display->frequencyToX (5.0f), plot.getX());
    EXPECT_FLOAT_EQ (display->frequencyToX (40000.0f), plot.getRight());
    // 0 dB at 65 and -80 dB at 390 leave about 4.06 pixels to a decibel on a linear axis, which
    // puts the top of the plot at +16 dB.
    EXPECT_NEAR (display->levelToY (0.0f), 65.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (display->levelToY (-80.0f), plot.getBottom());
    EXPECT_NEAR (display->yToLevel (65.0f), 0.0f, 1.0e-4f);

    // A crossover keeps 5 percent away from its neighbours, in whole hertz rounded inwards. The
    // figures fit neighbours at 350 and 3500 Hz: 350 * 1.05 = 367.5 becomes 368, and 3500 * 0.95 =
    // 3325.
    const auto [lower, upper] = display->getCrossoverLimits (2);
    EXPECT_EQ (lower, 368.0f);
    EXPECT_EQ (upper, 3325.0f);

    // The second argument picks the button, 0 for solo and 1 for mute.
    const auto solo = display->getSoloMuteButtonBounds (0, 0);
    const auto mute = display->getSoloMuteButtonBounds (0, 1);
    EXPECT_FLOAT_EQ (mute.getX() - solo.getRight(), 3.0f);
    EXPECT_EQ (solo.getY(), 19.0f);
    EXPECT_EQ (solo.getHeight(), 15.0f);
}

TEST_F (SpectrumDisplayTest, CrossoversEdgesAndLimitsFollowTheValuesAsSet)
{
    // The engine pushes close crossovers apart for its own split; the display
    // works with the values as set, which is what its limits keep apart.
    const struct
    {
        // The five crossovers in hertz, not necessarily ascending, followed by the index of the
        // one whose limits are checked. In the second case the upper limit is 124 * 0.95 = 117.8,
        // cut down to 117. The first and last crossovers have the ends of the axis, 20 and 20000,
        // as their outer limits.
        std::array<float, 5> set;
        int limitsOf;
        float lower, upper;
    } cases[] = {
        { { 1000, 500, 3500, 3000, 10000 }, 1, 1050, 3325 },
        { { 120, 124, 1000, 3500, 10000 }, 0, 20, 117 },
        { { 120, 124, 1000, 3500, 10000 }, 1, 126, 950 },
        { { 120, 350, 1000, 3500, 10000 }, 4, 3675, 20000 },
    };

    for (const auto& c : cases)
    {
        for (int i = 0; i < 5; ++i)
            setPlain (processor, "xover" + juce::String (i + 1), c.set[(size_t) i]);

        // Read straight after setting, with no update in between, so the getters must follow the
        // parameters themselves and not values taken over once a frame.
        const auto shown = display->getCrossoverFrequencies();
        for (size_t i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (shown[i], c.set[i]) << "crossover " << i + 1;

        for (int b = 0; b < 6; ++b)
        {
            // Neighbouring bands share a crossover as their common edge. Nothing is sorted, so
            // with 1000 and 500 set in the first case band 2 runs from 1000 down to 500, and
            // callers must cope with a lower edge above the upper one.
            const auto [lower, upper] = display->getBandEdges (b);
            EXPECT_FLOAT_EQ (lower, b == 0 ? 20.0f : c.set[(size_t) b - 1]) << "band " << b + 1;
            EXPECT_FLOAT_EQ (upper, b == 5 ? 20000.0f : c.set[(size_t) b]) << "band " << b + 1;
        }

        const auto [lower, upper] = display->getCrossoverLimits (c.limitsOf);
        EXPECT_EQ (lower, c.lower) << "crossover " << c.limitsOf + 1;
        EXPECT_EQ (upper, c.upper) << "crossover " << c.limitsOf + 1;
    }
}

TEST_F (SpectrumDisplayTest, SelectingABandClampsAndTellsOnlyOnAChange)
{
    std::vector<int> told;
    display->onBandSelected = [&told] (int b)
    { told.push_back (b); };

    display->selectBand (9);
    EXPECT_EQ (display->getSelectedBand(), 5);
    // Counted after the first selection, so that of the next two calls only the move to band 0 may
    // add a repaint. Choosing band 5 again must neither repaint nor call back.
    const auto repaints = display->getRepaintCount();
    display->selectBand (5);
    // Clamped to band 0, just as 9 was clamped to band 5. The callback gets the clamped index, not
    // the one asked for.
    display->selectBand (-3);
    EXPECT_EQ (display->getSelectedBand(), 0);
    EXPECT_EQ (told, (std::vector<int> { 5, 0 }));
    EXPECT_EQ (display->getRepaintCount(), repaints + 1);
}

//==============================================================================
TEST_F (SpectrumDisplayTest, ASineAtABinCentreSettlesWhereTheWindowPutsIt)
{
    // Exactly on a transform bin, 85 * 48000 / 4096, the tone leaks only into the bins right
    // beside it, which makes the expected levels exact enough to write down.
    settleOn (996.09375); // bin 85 at 48 kHz
    EXPECT_NEAR (bin (108), 5.97f, 0.05f);
    // Band 109 sits 5.79 dB below the peak. That fits a Hann window, whose neighbouring bin is
    // 6.02 dB down, with about 0.23 dB given back by the upward tilt from one band to the next.
    // One band further out on either side there is only the floor.
    EXPECT_NEAR (bin (109), 0.18f, 0.05f);
    EXPECT_NEAR (bin (107), -60.0f, 0.05f);
    EXPECT_NEAR (bin (110), -60.0f, 0.05f);
    for (const auto& value : display->getPostTap().bins)
        EXPECT_EQ (value, -60.0f) << "nothing reached the POST ring";
}

TEST_F (SpectrumDisplayTest, HighFrequenciesAreTiltedUp)
{
    // Transform bin 683, in band 166. The same amplitude reads 13.54 dB higher than at 996 Hz,
    // three octaves below, so the tilt comes to about 4.5 dB per octave.
    settleOn (8003.9);
    EXPECT_NEAR (bin (166), 19.51f, 0.05f);
}

TEST_F (SpectrumDisplayTest, RisingBandsCloseSeventyPercentOfTheGapPerFrame)
{
    constexpr float settled = 5.97f;
    // Just enough for one analysis. Each feed of 2048 at the end of the loop adds one more, so
    // pass k sees the band after exactly k analyses.
    feedSine (996.09375, 1.0f, 4096);
    ASSERT_EQ (display->getAnalysedFrameCount(), 1);

    for (int k = 1; k <= 4; ++k)
    {
        // The gap from the floor to the settled level is 65.97 dB and 30 percent of it remains
        // after each analysis: 5.97 - 19.79 = -13.82 dB after the first, about 0.03 dB after the
        // second.
        EXPECT_NEAR (bin (108), settled - (settled + 60.0f) * std::pow (0.3f, (float) k), 0.05f) << "frame " << k;
        feedSine (996.09375, 1.0f, 2048);
    }
}

TEST_F (SpectrumDisplayTest, FramesAreAnalysedEvery2048SamplesOnceThereAre4096)
{
    const struct
    {
        // The samples are those added by this feed, while the frames count from the start. What is
        // left is the input still waiting in the tap, including the 2048 samples that the next
        // window shares with the last one.
        int samples, frames, left;
    } cases[] = { { 3000, 0, 3000 }, { 1096, 1, 2048 }, { 16383 - 4096, 6, 4095 } };

    // Fed one after another: 3000, then 4096 in all, then 16383 in all.
    for (const auto& c : cases)
    {
        // In the last feed 2048 + 12287 = 14335 samples are waiting. Five more windows use up
        // 10240 and leave 4095, one short of a seventh analysis.
        feedSine (440.0, 0.5f, c.samples);
        EXPECT_EQ (display->getAnalysedFrameCount(), c.frames);
        EXPECT_EQ (display->getPreTap().samples.size(), (size_t) c.left);
    }
}

TEST_F (SpectrumDisplayTest, SilenceFallsFifteenPercentPerFrameAndStopsAtTheFloor)
{
    settleOn (996.09375);
    // The tap still holds 2048 samples of the sine when this starts. Afterwards it holds 2048
    // zeros, so that every feed in the loop below completes a window of nothing but silence.
    feedSine (0.0, 0.0f, 4096); // the frames that still hold some of the sine
    auto expected = bin (108);

    for (int k = 0; k < 60; ++k)
    {
        feedSine (0.0, 0.0f, 2048);
        // The expected level is carried on by itself and not reread from the display, so a small
        // error in the rate would add up over the 60 frames. From 5.97 dB the first step down is
        // 9.90, to -3.93.
        expected += (-60.0f - expected) * 0.15f;
        EXPECT_NEAR (bin (108), expected, 0.01f) << "frame " << k;
    }

    for (int i = 0; i < 192; ++i)
        EXPECT_GE (bin (i), -60.0f);
}

TEST_F (SpectrumDisplayTest, ASilentFrameTakesNoTransformAndFallsExactlyAsTheTransformWould)
{
    settleOn (996.09375);
    feedSine (0.0, 0.0f, 4096); // the frames that still hold some of the sine
    // Analysed frames count every window taken from the input, transformed frames only those that
    // went through the Fourier transform. Silence must raise the first and leave the second alone.
    const auto transformed = display->getTransformedFrameCount();

    // Silence: the fresh level of every band is the floor, so each falls by
    // fifteen percent of its height above it, to the bit.
    for (int k = 0; k < 40; ++k)
    {
        // The whole spectrum is copied and moved on with the same float arithmetic as the
        // display's, which is what allows an exact comparison. Rewriting the formula on one side,
        // even to a mathematically equal one, could change the last bit.
        auto expected = display->getPreTap().bins;
        for (auto& b : expected)
            b += (SpectrumCrossoverDisplay::floorDb - b) * 0.15f;

        const auto analysed = display->getAnalysedFrameCount();
        feedSine (0.0, 0.0f, 2048);
        ASSERT_EQ (display->getAnalysedFrameCount(), analysed + 1);
        for (int i = 0; i < 192; ++i)
            ASSERT_EQ (bin (i), expected[(size_t) i]) << "frame " << k << ", band " << i;
    }
    EXPECT_EQ (display->getTransformedFrameCount(), transformed);

    // One sample that is not zero, and the frame is analysed in full.
    const float click = 1.0e-3f;
    // The click follows 2048 zeros already waiting and is followed by 2047 more, so it lands in
    // the middle of the next window. Together they make one hop, hence a single transform.
    processor.engine.preFifo.push (&click, 1);
    feedSine (0.0, 0.0f, 2047);
    // feedSine has already updated the display, and this further update finds less than a full
    // window. It must not add a transform.
    display->updateFromProcessor (16.0f);
    EXPECT_EQ (display->getTransformedFrameCount(), transformed + 1);
    EXPECT_GT (bin (100), SpectrumCrossoverDisplay::floorDb);
}

TEST_F (SpectrumDisplayTest, ABlockOfNanAndInfinityLeavesEveryBandFinite)
{
    settleOn (996.09375);
    // Every third sample is infinite and the rest are NaN. With the 2048 good samples still
    // waiting this makes two windows, one half bad and one entirely bad. The levels are smoothed
    // from frame to frame, so a NaN let in once would stay in the band for good.
    std::vector<float> bad (4096, std::numeric_limits<float>::quiet_NaN());
    for (size_t i = 0; i < bad.size(); i += 3)
        bad[i] = std::numeric_limits<float>::infinity();
    processor.engine.preFifo.push (bad.data(), (int) bad.size());
    display->updateFromProcessor (16.0f);

    for (int i = 0; i < 192; ++i)
        EXPECT_TRUE (std::isfinite (bin (i))) << i;
}

TEST_F (SpectrumDisplayTest, OneNanInAGoodBlockCostsTheToneNothing)
{
    // A single bad sample must not poison the whole transform of its block.
    settleOn (996.09375);
    const auto settled = bin (108);
    // A band stuck at the floor would also pass the comparison at the end, so the tone must be up
    // first.
    ASSERT_GT (settled, 0.0f);

    std::vector<float> block (4096);
    // The block goes on from the fixture's phase. The tone is unbroken and the NaN is the only
    // thing wrong with it.
    for (auto& sample : block)
    {
        sample = (float) std::sin (phase);
        phase += 2.0 * juce::MathConstants<double>::pi * 996.09375 / 48000.0;
    }
    // This position falls into both windows the block completes: at 2048 + 1500 in the first,
    // which begins with the samples left over, and at 1500 in the second.
    block[1500] = std::numeric_limits<float>::quiet_NaN();
    processor.engine.preFifo.push (block.data(), (int) block.size());
    display->updateFromProcessor (16.0f);

    EXPECT_NEAR (bin (108), settled, 0.5f);
}

//==============================================================================
/** A tone through a processor that changes nothing, host blocks at a time,
    with the display drained once a frame as the editor does. */
struct PrePostCase
{
    // Sample rate in hertz.
    double rate;
    // Samples handed to each call of processBlock.
    int block;
};

// Found by googletest through the argument's namespace, so a failing case prints its rate and
// block size in place of raw bytes.
void PrintTo (const PrePostCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, blocks of " << c.block;
}

// Stands apart from SpectrumDisplayTest because the rate and block size come from the parameter.
// The test builds its own processor and display.
class SpectrumPrePost : public ::testing::TestWithParam<PrePostCase>
{
};

TEST_P (SpectrumPrePost, ANeutralSettingShowsTheSameSpectrumBeforeAndAfter)
{
    const auto [rate, blockSize] = GetParam();
    VelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    // With all six bands switched off the compressor leaves the signal alone, so PRE and POST
    // should show the same curve.
    for (int b = 0; b < 6; ++b)
        processor.setParameterFromPlainValue (velmora::bandParameterId (b, "on"), 0.0f);

    SpectrumCrossoverDisplay display (processor);
    display.setSize (1120, 560);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Frames come about every 16.7 ms, never exactly.
    juce::Random frameJitter (43);
    // (A structured binding cannot be captured before C++20: copy the rate.)
    const auto nextFrame = [&frameJitter, frameRate = rate]
    { return frameRate * (0.014 + 0.006 * frameJitter.nextDouble()); };
    auto frameSamples = nextFrame();
    const auto toneHz = 1234.5;
    double phase = 0.0, sinceFrame = 0.0;
    std::size_t audioThreadAllocations = 0;

    for (int done = 0; done < (int) (1.5 * rate); done += blockSize)
    {
        // processBlock works in place and leaves its output in the buffer, so the tone is written
        // afresh for each block.
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = 0.5f * (float) std::sin (phase);
            phase += 2.0 * juce::MathConstants<double>::pi * toneHz / rate;
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }

        {
            // The braces keep the count to processBlock alone. Filling the buffer and updating the
            // display are outside it and may allocate.
            const ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            audioThreadAllocations += counter.getCount();
        }

        sinceFrame += blockSize;
        if (sinceFrame >= frameSamples)
        {
            // The remainder is carried over, so the frames keep their average pace. One update per
            // block is enough, as the longest block, 512 samples at 44.1 kHz, lasts 11.6 ms and
            // the shortest frame 14 ms.
            sinceFrame -= frameSamples;
            display.updateFromProcessor ((float) (1000.0 * frameSamples / rate));
            frameSamples = nextFrame();
        }
    }

    EXPECT_EQ (audioThreadAllocations, 0u);

    const auto& pre = display.getPreTap().bins;
    const auto& post = display.getPostTap().bins;
    // The tone's place among the 192 bands of three decades: 64 * log10 (1234.5 / 20) = 114.6. The
    // peak is then sought in bands 110 to 118.
    const auto toneBin = 192.0 * std::log10 (toneHz / 20.0) / 3.0;
    const auto peakNear = [toneBin] (const std::array<float, 192>& bins)
    {
        auto peak = -60.0f;
        for (int i = (int) toneBin - 4; i <= (int) toneBin + 4; ++i)
            peak = std::max (peak, bins[(size_t) i]);
        return peak;
    };
    // The floor: the mean of the bands more than two octaves from the tone.
    const auto floorOf = [toneBin] (const std::array<float, 192>& bins)
    {
        // Two octaves are 64 * log10 (4) = 38.5 bands. That leaves bands 0 to 76 and 154 to 191
        // for the mean, clear of the tone's own skirt.
        const auto twoOctaves = 192.0 / 3.0 * std::log10 (4.0);
        double sum = 0.0;
        int count = 0;
        for (int i = 0; i < 192; ++i)
            if (std::abs (i - toneBin) > twoOctaves)
            {
                sum += bins[(size_t) i];
                ++count;
            }
        return (float) (sum / count);
    };

    // Makes sure the tone arrived at all, since two empty spectra would agree perfectly.
    ASSERT_GT (peakNear (pre), -20.0f);
    EXPECT_NEAR (peakNear (post), peakNear (pre), 0.5f) << "tone";
    EXPECT_NEAR (floorOf (post), floorOf (pre), 3.0f) << "floor";
}

// Three rates by three block sizes. Test names may hold only letters, digits and underscores, so
// the rate is rounded to whole kilohertz: 44100 with 32 becomes 44k_32.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks,
                          SpectrumPrePost,
                          ::testing::Values (PrePostCase { 44100.0, 32 }, PrePostCase { 44100.0, 64 }, PrePostCase { 44100.0, 512 }, PrePostCase { 96000.0, 32 }, PrePostCase { 96000.0, 64 }, PrePostCase { 96000.0, 512 }, PrePostCase { 192000.0, 32 }, PrePostCase { 192000.0, 64 }, PrePostCase { 192000.0, 512 }),
                          [] (const auto& info)
                          { return juce::String (juce::roundToInt (info.param.rate / 1000.0)).toStdString() + "k_" + std::to_string (info.param.block); });

// The same fixture on a processor that was not prepared, with rings sized by the base constructor.
class UnpreparedSpectrumDisplayTest : public SpectrumDisplayTest
{
public:
    UnpreparedSpectrumDisplayTest()
        : SpectrumDisplayTest (0.0) {}
};

TEST_F (UnpreparedSpectrumDisplayTest, ASampleRateOfZeroReadsAs48k)
{
    // The case is only tested while the processor really reports zero. The tone is made for 48 kHz
    // and must come out in the band and at the level seen on a prepared processor.
    ASSERT_EQ (processor.getSampleRate(), 0.0);
    settleOn (996.09375);
    EXPECT_NEAR (bin (108), 5.97f, 0.05f);
}

// The same fixture at a rate whose highest frequency, 11025 Hz, lies well inside the display's 20
// kHz axis.
class LowRateSpectrumDisplayTest : public SpectrumDisplayTest
{
public:
    LowRateSpectrumDisplayTest()
        : SpectrumDisplayTest (22050.0) {}
};

TEST_F (LowRateSpectrumDisplayTest, ALowRateReadsNoBinOutOfRange)
{
    // The rate is passed on so the sine really is 9 kHz here. Bands from 176 up begin above 11025
    // Hz and have no transform bin of their own, so their index must be held at the last one.
    feedSine (9000.0, 1.0f, 4096 + 20 * 2048, 22050.0);
    for (int i = 0; i < 192; ++i)
        EXPECT_TRUE (std::isfinite (bin (i)) && bin (i) >= -60.0f) << i;
    // The top bands share the highest transform bin.
    EXPECT_EQ (bin (190), bin (191));
}

//==============================================================================
TEST_F (SpectrumDisplayTest, GainReadoutsAfterSettling)
{
    const struct
    {
        // The gain in dB as the engine reports it, negative for a reduction. The text shows one
        // decimal and a plus sign for a boost, and 0.04 rounds to a zero without a sign.
        float gainChange;
        const char* text;
    } cases[] = { { -3.26f, "-3.3" }, { 0.04f, "0.0" }, { 1.5f, "+1.5" }, { 0.0f, "0.0" } };

    for (const auto& c : cases)
    {
        // The cases share one display, so each starts from the gain the one before left. 200
        // updates are plenty for the slower, falling direction, which keeps 88 percent of the gap
        // each time.
        processor.engine.bandGainDb[2].store (c.gainChange);
        for (int i = 0; i < 200; ++i)
            display->updateFromProcessor (16.0f);

        EXPECT_EQ (display->getGainLabelText (2), c.text) << c.gainChange;
        // The display turns the sign round: reductions are positive here, so -3.26 dB from the
        // engine settles at 3.26.
        EXPECT_NEAR (display->getBandGainChange (2), -c.gainChange, 1.0e-3f);
        EXPECT_FALSE (display->getGainLabelOutline (2).path.isEmpty());
    }
}

TEST_F (SpectrumDisplayTest, ReductionsRiseFasterThanTheyFall)
{
    processor.engine.bandGainDb[0].store (-10.0f);
    display->updateFromProcessor (16.0f);
    // One update covers 45 percent of the way up, 4.5 of 10 dB. On the way down it covers only 12
    // percent, which leaves 3.96 dB.
    EXPECT_NEAR (display->getBandGainChange (0), 4.5f, 1.0e-4f);
    processor.engine.bandGainDb[0].store (0.0f);
    display->updateFromProcessor (16.0f);
    EXPECT_NEAR (display->getBandGainChange (0), 4.5f - 4.5f * 0.12f, 1.0e-4f);
}

/** The display on a window of the test's own, which keeps what each frame
    marks dirty and paints only that. */
class SpectrumDirtyAreaTest : public SpectrumDisplayTest
{
public:
    // The base constructor has already made a plain display on the same processor. It is replaced
    // here by one whose window is a RecordingPeer, so the inherited tests' helpers work on the
    // recorded one.
    SpectrumDirtyAreaTest()
    {
        auto shown = std::make_unique<OnRecordingPeer<SpectrumCrossoverDisplay>> (processor);
        shown->setPlotMargins (52, 52, 152);
        shown->setSize (1120, 560);
        shown->addToDesktop (0);
        shown->setVisible (true);
        // The peer is fetched after addToDesktop, the call that gives a component its window, and
        // while the variable still has the derived type. Moving the pointer does not move the
        // component, so the peer stays valid.
        peer = &shown->getRecordingPeer();
        display = std::move (shown);
        // Clears the marks left by showing the window, so a test starts with nothing dirty.
        paint();
    }

    /** Paints what was marked dirty; true when something was. */
    bool paint()
    {
        // Asked before painting, because painting empties the list.
        const auto any = ! peer->dirty.isEmpty();
        peer->performAnyPendingRepaintsNow();
        return any;
    }

    /** One frame: a block of a sine into both rings, the frame's update, and
        what it marked dirty painted. */
    juce::RectangleList<int> frame (double frequency, float amplitude, int samples = 800)
    {
        // The default of 800 samples is one sixtieth of a second at 48 kHz. An analysis takes 2048
        // new ones, so some frames bring a new spectrum and others do not.
        std::vector<float> chunk ((size_t) samples);
        for (auto& sample : chunk)
        {
            sample = amplitude * (float) std::sin (phase);
            phase += 2.0 * juce::MathConstants<double>::pi * frequency / 48000.0;
        }
        processor.engine.preFifo.push (chunk.data(), samples);
        processor.engine.postFifo.push (chunk.data(), samples);
        display->updateFromProcessor (16.0f);
        // Copied before the paint that clears it, so the caller gets what this frame marked.
        auto marked = peer->dirty;
        paint();
        return marked;
    }

    // Belongs to the display's window and is valid only as long as the display lives.
    RecordingPeer* peer = nullptr;
};

TEST_F (SpectrumDirtyAreaTest, AFrameWithNothingNewMarksNothingEvenUnderARestingPointer)
{
    // Of these 32000 samples 14 analyses use up 28672. The 3328 left are too few for another, so
    // the updates below have nothing to analyse.
    for (int i = 0; i < 40; ++i)
        frame (1000.0, 0.1f);

    // The rings run dry: nothing is analysed and nothing moves.
    display->setHoverTarget ({ SpectrumCrossoverDisplay::band, 2 });
    for (int i = 0; i < 120; ++i)
    {
        // No paint comes between the change of hover target and the first of these updates, so the
        // hover over a band must mark nothing either.
        display->updateFromProcessor (16.0f);
        EXPECT_TRUE (peer->dirty.isEmpty()) << "frame " << i << ": " << peer->dirty.getBounds().toString();
        paint();
    }

    // A setting that moves repaints the whole display once.
    setPlain (processor, "band3_thresh", -30.0f);
    display->updateFromProcessor (16.0f);
    EXPECT_EQ (peer->dirty.getBounds(), display->getLocalBounds());
    paint();
    display->updateFromProcessor (16.0f);
    EXPECT_TRUE (peer->dirty.isEmpty());
}

TEST_F (SpectrumDirtyAreaTest, ANewAnalysisMarksTheAreaUnderItsCurvesOnlyOncePerHop)
{
    // Brings the curves of a quiet tone up to their level first, so that later changes are small
    // and stay low in the plot.
    for (int i = 0; i < 40; ++i)
        frame (1000.0, 0.004f);

    const auto plot = display->getPlotBounds();
    int analysing = 0, quiet = 0;
    for (int i = 0; i < 30; ++i)
    {
        const auto analysedBefore = display->getAnalysedFrameCount();
        // The amplitude steps through 0.004, 0.006 and 0.008 so that successive spectra differ. 30
        // frames hold 24000 samples, which is 12 analyses and 18 frames without one.
        const auto marked = frame (1000.0, 0.004f + 0.002f * (float) (i % 3));
        if (display->getAnalysedFrameCount() == analysedBefore)
        {
            EXPECT_TRUE (marked.isEmpty()) << "no new spectrum came in frame " << i;
            ++quiet;
            continue;
        }

        if (marked.isEmpty())
            continue; // the levels came out as they were

        ++analysing;
        const auto area = marked.getBounds();
        // Three pixels are allowed around the plot, as a stroke reaches beyond the curve it
        // follows.
        EXPECT_TRUE (plot.expanded (3.0f).contains (area.toFloat())) << area.toString();
        EXPECT_LT (area.getHeight(), (int) plot.getHeight() / 2) << "a quiet curve lies low";
        EXPECT_GE (area.getBottom(), (int) plot.getBottom()) << "the fill reaches the plot's bottom";
    }
    EXPECT_GT (analysing, 5);
    EXPECT_GT (quiet, 5) << "800 samples a frame, a new spectrum every 2048";
}

TEST_F (SpectrumDirtyAreaTest, CurvesHighAboveTheFloorMarkOnlyTheRowsTheyMoveThrough)
{
    // Noise lifts every band well above the floor: below the lowest of the
    // old and new curves the fill is alike, so nothing there is marked.
    // White noise for the highs, a leaky sum of it for the lows.
    juce::Random random (5);
    std::vector<float> noise (800);
    float low = 0.0f;
    const auto plot = display->getPlotBounds();
    int analysing = 0;
    for (int i = 0; i < 60; ++i)
    {
        for (auto& sample : noise)
        {
            low = 0.995f * low + 0.05f * (random.nextFloat() * 2.0f - 1.0f);
            // After 40 frames the noise drops to 0.3, about 10.5 dB lower, so falling curves are
            // covered as well as steady ones.
            sample = (0.4f * (random.nextFloat() * 2.0f - 1.0f) + low) * (i < 40 ? 1.0f : 0.3f);
        }
        processor.engine.preFifo.push (noise.data(), (int) noise.size());
        processor.engine.postFifo.push (noise.data(), (int) noise.size());
        const auto analysed = display->getAnalysedFrameCount();
        display->updateFromProcessor (16.0f);
        // Read between the update and the paint, the only time the list holds this frame's marks.
        const auto marked = peer->dirty.getBounds();
        auto incremental = peer->image.createCopy();
        paint();
        // During the first 20 frames the curves are still climbing from the floor, where marks
        // down to the bottom are right. Frames without a new spectrum have nothing to compare.
        if (i < 20 || display->getAnalysedFrameCount() == analysed)
            continue;

        ++analysing;
        float lowest = 0.0f;
        // y grows downwards, so the largest y is the lowest point of both curves. It has to stay
        // more than 20 pixels above the bottom, or a mark ending 10 pixels above it would prove
        // nothing.
        for (const auto* tap : { &display->getPreTap(), &display->getPostTap() })
            for (const auto level : tap->bins)
                lowest = juce::jmax (lowest, display->levelToY (level));
        ASSERT_LT (lowest, plot.getBottom() - 20.0f) << "frame " << i << ": " << display->yToLevel (lowest) << " dB";
        EXPECT_LT (marked.getBottom(), (int) plot.getBottom() - 10) << "frame " << i;

        incremental = peer->image.createCopy();
        // Repaints everything and compares with the picture built up from marked areas only. A row
        // that changed without being marked would show up as a difference.
        display->repaint();
        paint();
        ASSERT_TRUE (samePixels (incremental, peer->image)) << "frame " << i;
    }
    EXPECT_GT (analysing, 10);
}

TEST_F (SpectrumDirtyAreaTest, PaintingOnlyWhatWasMarkedLeavesTheSamePictureAsAFullRepaint)
{
    const struct
    {
        // Tones at different heights and places, each with a gain that is spread over the bands:
        // -9 dB gives band 1 a gain of -1.5 and band 6 the full -9. The steps include a boost, a
        // jump in level and silence.
        double frequency;
        float amplitude, bandGain;
    } steps[] = { { 80.0, 0.5f, -9.0f }, { 300.0, 0.05f, -2.0f }, { 2000.0, 0.9f, 0.0f }, { 9000.0, 0.2f, -14.0f }, { 50.0, 0.002f, 3.0f }, { 700.0, 0.0f, 0.0f } };

    for (const auto& step : steps)
    {
        for (int b = 0; b < 6; ++b)
            processor.engine.bandGainDb[(size_t) b].store (step.bandGain * (float) (b + 1) / 6.0f);

        // Seven frames bring 5600 samples, so at least two new spectra come in during each step.
        for (int i = 0; i < 7; ++i)
        {
            frame (step.frequency, step.amplitude);

            const auto incremental = peer->image.createCopy();
            // The full repaint also gives the next frame a correct picture to start from, so a
            // failure belongs to the frame it is reported for.
            display->repaint();
            paint();
            const auto& full = peer->image;

            ASSERT_TRUE (samePixels (incremental, full)) << step.frequency << " Hz, frame " << i;
        }
    }
}

/** The display painted whole into an opaque image at a scale, as the window's own pixels are. */
juce::Image paintWhole (juce::Component& c, float scale)
{
    // Opaque and in software, unlike paintAt's image, so its pixels can be compared one by one
    // with those the recording peer keeps.
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) c.getWidth() * scale), juce::roundToInt ((float) c.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, false);
    return image;
}

TEST_F (SpectrumDirtyAreaTest, TheCurveLayerIsDrawnAgainOnlyForNewCurvesOrANewLookAndMatchesAFreshOne)
{
    for (int i = 0; i < 20; ++i)
        frame (1000.0, 0.3f);

    // Each step ends with the window's picture, painted frame by frame from
    // the layer, checked against a layer drawn afresh: a paint at another
    // scale and back draws it all again.
    const auto checkAgainstFresh = [this] (const char* what)
    {
        const auto incremental = peer->image.createCopy();
        // The layer is kept for one scale. Painting at 2 replaces it, and painting at 1 again has
        // to draw it from nothing, which the count confirms.
        paintWhole (*display, 2.0f);
        const auto renders = display->getCurveLayerRenderCount();
        const auto fresh = paintWhole (*display, 1.0f);
        // An ASSERT in a lambda leaves only the lambda, and the test goes on with its next step.
        ASSERT_EQ (display->getCurveLayerRenderCount(), renders + 1) << what;
        ASSERT_TRUE (samePixels (incremental, fresh)) << what;
        display->repaint();
        paint();
    };

    // Loud then quiet: the new curves lie far below the old ones, whose area
    // must be drawn again too.
    const struct
    {
        double frequency;
        float amplitude;
    } signals[] = { { 200.0, 0.9f }, { 5000.0, 0.001f }, { 60.0, 0.5f }, { 12000.0, 0.0f } };

    for (const auto& signal : signals)
    {
        // The count may stay the same even after an analysis, when the curves come out unchanged,
        // so only the upper bound of one drawing is checked there.
        for (int i = 0; i < 6; ++i)
        {
            const auto renders = display->getCurveLayerRenderCount();
            const auto analysed = display->getAnalysedFrameCount();
            frame (signal.frequency, signal.amplitude);
            if (display->getAnalysedFrameCount() == analysed)
                EXPECT_EQ (display->getCurveLayerRenderCount(), renders) << "no new spectrum, no new curves";
            else
                EXPECT_LE (display->getCurveLayerRenderCount(), renders + 1);
        }
        checkAgainstFresh ("after new curves");
    }

    // Gain bars and readouts move over the curves without drawing them again.
    for (int b = 0; b < 6; ++b)
        processor.engine.bandGainDb[(size_t) b].store (-3.0f * (float) (b + 1));
    // Taken after checkAgainstFresh, which draws the layer itself and raises the count. No samples
    // are pushed in the loop below, so a change in the count could only come from the bars.
    const auto renders = display->getCurveLayerRenderCount();
    const auto before = peer->image.createCopy();
    for (int i = 0; i < 10; ++i)
    {
        display->updateFromProcessor (16.0f);
        paint();
    }
    EXPECT_EQ (display->getCurveLayerRenderCount(), renders);
    EXPECT_FALSE (samePixels (before, peer->image)) << "the bars moved";
    checkAgainstFresh ("after the bars moved");

    // A new look draws it all again, once.
    display->setRevealLevel (0.6f);
    display->updateFromProcessor (16.0f);
    paint();
    checkAgainstFresh ("half revealed");
    display->setRevealLevel (1.0f);
    display->setAccentColour (juce::Colour (0xff9b8cff), false);
    display->updateFromProcessor (16.0f);
    // Read after the update and before the paint, because the layer is drawn while painting. The
    // return to full reveal and the new accent fall into the same paint and must cost one drawing
    // between them.
    const auto beforeAccent = display->getCurveLayerRenderCount();
    paint();
    EXPECT_EQ (display->getCurveLayerRenderCount(), beforeAccent + 1);
    paint();
    EXPECT_EQ (display->getCurveLayerRenderCount(), beforeAccent + 1) << "nothing new";
    checkAgainstFresh ("a new accent");
}

TEST_F (SpectrumDirtyAreaTest, ThinAreasRepaintedAloneShowWhatAFullPaintShowsThere)
{
    // Every kind of mark on the display: bars both ways, a band off, a hovered
    // threshold and crossover, the curves.
    for (int b = 0; b < 6; ++b)
        processor.engine.bandGainDb[(size_t) b].store (b % 2 == 0 ? -4.0f * (float) (b + 1) : 2.5f);
    setPlain (processor, "band4_on", 0.0f);
    for (int i = 0; i < 40; ++i)
        frame (700.0, 0.4f);
    display->setHoverTarget ({ SpectrumCrossoverDisplay::threshold, 1 });
    display->repaint();
    paint();
    display->setHoverTarget ({ SpectrumCrossoverDisplay::crossover, 2 });
    display->repaint();
    paint();
    const auto full = peer->image.createCopy();

    // Rows, then columns, each a pixel thin: each may cut through the edge
    // of a line or a glyph, which must still be drawn there. (The renderer
    // ends a shape 1/256 of a pixel short at a clip's right edge, so in a
    // column each of the shapes over a pixel may leave it a level off.)
    const auto w = display->getWidth(), h = display->getHeight();
    for (const auto rows : { true, false })
    {
        {
            // Magenta shows up wherever a strip is not painted in full. The block ends the
            // Graphics object before the peer paints into the same image.
            juce::Graphics g (peer->image);
            g.fillAll (juce::Colours::magenta);
        }
        juce::RectangleList<int> thin;
        // Every third row or column, kept as separate rectangles and painted one by one, so the
        // clip is a single pixel wide each time.
        for (int p = 0; p < (rows ? h : w); p += 3)
            thin.addWithoutMerging (rows ? juce::Rectangle<int> (0, p, w, 1) : juce::Rectangle<int> (p, 0, 1, h));
        for (const auto& r : thin)
        {
            display->repaint (r);
            paint();
        }

        // Only the strips are compared, as the rest of the image is still magenta. Rows must match
        // exactly, columns to within 3 levels.
        int wrong = 0;
        for (const auto& r : thin)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    wrong += closeTo (peer->image.getPixelAt (x, y), full.getPixelAt (x, y), rows ? 0 : 3) ? 0 : 1;
        EXPECT_EQ (wrong, 0) << (rows ? "rows" : "columns");
    }
    display->setHoverTarget ({});
}

TEST_F (SpectrumDisplayTest, TheBackgroundRendersOncePerSizeScaleAccentOrCrossoverMove)
{
    // The first paint renders the background and the second takes it from the cache. The pairs
    // below repeat this for each reason to render again.
    paintAt (1.0f);
    EXPECT_EQ (display->getRenderCount(), 1);
    paintAt (1.0f);
    EXPECT_EQ (display->getRenderCount(), 1);

    paintAt (2.0f);
    EXPECT_EQ (display->getRenderCount(), 2) << "a new scale";
    paintAt (2.0f);

    display->setSize (900, 500);
    paintAt (2.0f);
    EXPECT_EQ (display->getRenderCount(), 3) << "a new size";

    display->setAccentColour (juce::Colour (0xff43a6e0), false);
    paintAt (2.0f);
    EXPECT_EQ (display->getRenderCount(), 4) << "a new accent";
    // Setting the colour it already has must not throw the cached background away.
    display->setAccentColour (juce::Colour (0xff43a6e0), false);
    paintAt (2.0f);
    EXPECT_EQ (display->getRenderCount(), 4);

    // A crossover moved from outside: rendered again after 12 frames of it.
    setPlain (processor, "xover2", 500.0f);
    // The change reaches the display through the message loop, so the test lets it run until the
    // crossover counts as moving, for 2 seconds at most. While it moves, the cached background is
    // not yet marked as out of date; the 12 updates bring that about.
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return display->isLiveCrossover(); },
                                      2000));
    for (int i = 0; i < 12; ++i)
        display->updateFromProcessor (16.0f);
    EXPECT_TRUE (display->isBackgroundDirty());
    paintAt (2.0f);
    EXPECT_EQ (display->getRenderCount(), 5);
}

TEST_F (SpectrumDisplayTest, AccentCrossfadeRunsFor280Milliseconds)
{
    paintAt (1.0f);
    display->setAccentColour (juce::Colour (0xff5bc48e), true);
    EXPECT_EQ (display->getCrossfadeProgress(), 0.0f);
    // Half of the 280 ms.
    display->updateFromProcessor (140.0f);
    EXPECT_NEAR (display->getCrossfadeProgress(), 0.5f, 1.0e-5f);
    // A negative frame time, as from a clock set back, must not turn the fade round.
    display->updateFromProcessor (-40.0f);
    EXPECT_NEAR (display->getCrossfadeProgress(), 0.5f, 1.0e-5f);
    // 340 ms in all, so progress is held at 1 and does not run past it.
    display->updateFromProcessor (200.0f);
    EXPECT_EQ (display->getCrossfadeProgress(), 1.0f);

    // A resize ends a running crossfade.
    display->setAccentColour (juce::Colour (0xffe5533a), true);
    display->setSize (1000, 560);
    EXPECT_EQ (display->getCrossfadeProgress(), 1.0f);

    // With no width there is nothing to cache, and the old image must go instead of being kept at
    // the wrong size.
    display->setSize (0, 560);
    EXPECT_FALSE (display->getCachedBackground().isValid());
}

//==============================================================================
TEST_F (SpectrumDisplayTest, PaintsAtPhysicalResolution)
{
    display->setSize (1016, 560);
    paintAt (2.0f);
    // The cache covers the whole component in the screen's own pixels, 1016 * 2 by 560 * 2, so
    // that it need not be scaled when drawn.
    EXPECT_EQ (display->getCachedBackground().getWidth(), 2032);
    EXPECT_EQ (display->getCachedBackground().getHeight(), 1120);
}

/** The rows of a band's column (below its readouts) where two paintings differ. */
std::pair<int, int> changedRows (const juce::Image& a, const juce::Image& b, int x, int fromY)
{
    // Both stay at -1 when the column is the same in both images, which callers use as the test
    // for no change.
    int first = -1, last = -1;
    for (int y = fromY; y < a.getHeight(); ++y)
        if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
        {
            if (first < 0)
                first = y;
            last = y;
        }
    return { first, last };
}

TEST_F (SpectrumDisplayTest, GainBarsHangFromTheTopForReductions)
{
    setPlain (processor, "band3_thresh", -60.0f); // keep the threshold line out of the bar
    const auto [lower, upper] = display->getBandEdges (2);
    // A column 14 pixels to the right of the band's centre, where the bar is looked at.
    const auto x = juce::roundToInt ((display->frequencyToX (lower) + display->frequencyToX (upper)) * 0.5f) + 14;
    const auto zeroDb = display->levelToY (0.0f);

    const auto paintWithGain = [&] (float gainChange)
    {
        processor.engine.bandGainDb[2].store (gainChange);
        // The displayed gain is smoothed, so it needs many updates to come to rest before the
        // picture is taken.
        for (int i = 0; i < 300; ++i)
            display->updateFromProcessor (16.0f);
        return paintAt (1.0f);
    };

    const auto none = paintWithGain (0.0f);
    const auto six = paintWithGain (-6.0f);
    const auto thirty = paintWithGain (-30.0f);
    const auto twentyFour = paintWithGain (-24.0f);
    const auto tiny = paintWithGain (0.1f);

    // 6 dB of 24 is 10 % of the 390-pixel plot: the moving edge 39 pixels below 0 dB.
    const auto [top, bottom] = changedRows (none, six, x, 50);
    // The search starts at row 50, below the readouts, so a change in that very row means the bar
    // comes down from above it.
    EXPECT_EQ (top, 50) << "the curtain hangs from the top";
    EXPECT_NEAR ((float) bottom, zeroDb + 39.0f, 3.0f);

    EXPECT_EQ (changedRows (thirty, twentyFour, x, 50).first, -1) << "30 dB draws as 24";
    // 24 dB is the full length of a bar, 40 percent of the plot or 156 pixels. 30 dB is held to
    // the same length, pixel for pixel. 0.1 dB would be 0.1 / 24 * 156 = 0.65 pixel.
    EXPECT_NEAR ((float) changedRows (none, twentyFour, x, 50).second, zeroDb + 156.0f, 3.0f);
    EXPECT_EQ (changedRows (none, tiny, x, 50).first, -1) << "0.65 pixel draws nothing";
}

TEST_F (SpectrumDisplayTest, AnOffBandShowsCompOffAndAFaintThreshold)
{
    setPlain (processor, "band2_thresh", -30.0f);
    setPlain (processor, "band3_thresh", -30.0f);
    const auto on = paintAt (1.0f);
    setPlain (processor, "band2_on", 0.0f);
    const auto off = paintAt (1.0f);

    const auto [lower, upper] = display->getBandEdges (1);
    const auto c = (display->frequencyToX (lower) + display->frequencyToX (upper)) * 0.5f;
    const auto plot = display->getPlotBounds();
    // Entry 1 of the exclusions belongs to band 2. It must hold the whole box of the label, so
    // that the curves are kept out from behind the text.
    EXPECT_TRUE (display->getLabelExclusions()[1].toFloat().contains ({ c - 30.0f, plot.getY() + 37.0f, 60.0f, 10.0f }));

    const auto y = juce::roundToInt (display->levelToY (-30.0f));
    const auto x = juce::roundToInt (c) + 20;
    // Taken 6 pixels above the line and subtracted from both readings, so that what remains is the
    // light of the line alone.
    const auto background = off.getPixelAt (x, y - 6).getBrightness();
    const auto lineOn = on.getPixelAt (x, y).getBrightness() - background;
    const auto lineOff = off.getPixelAt (x, y).getBrightness() - background;
    EXPECT_GT (lineOn, 0.0f);
    // The line's opacity falls from 0.55 to 0.25 when the band is off, so its contrast should
    // shrink to about 0.45 of what it was.
    EXPECT_NEAR (lineOff / lineOn, 0.25f / 0.55f, 0.15f);

    // "COMP OFF" replaces the readout: the box is lit only when the band is off.
    const auto box = juce::Rectangle<int> (juce::roundToInt (c) - 30, (int) plot.getY() + 37, 60, 10);
    const auto lit = [] (const juce::Image& image, juce::Rectangle<int> area)
    { return countPixels (image, area, [] (juce::Colour p)
                          { return p.getBrightness() > 0.35f; }); };
    EXPECT_GT (lit (off, box), lit (on, box));
    writePng (off, "spectrum-band2-off");
}

TEST_F (SpectrumDisplayTest, HalfRevealHalvesTheBackgroundAndTheFills)
{
    const auto full = paintAt (1.0f);
    display->setRevealLevel (0.5f);
    const auto half = paintAt (1.0f);

    // Reveal mixes the picture with this base colour. At one half a red of 31 over the base's 11
    // should read 21.
    const juce::Colour base (0xff0b0d11);
    const auto plot = display->getPlotBounds();
    const auto probe = juce::Point<int> ((int) plot.getX() + 300, (int) plot.getBottom() - 40);
    const auto f = full.getPixelAt (probe.x, probe.y), h = half.getPixelAt (probe.x, probe.y);
    EXPECT_NEAR ((float) h.getRed(), (float) base.getRed() + ((float) f.getRed() - (float) base.getRed()) * 0.5f, 2.0f);
    EXPECT_NEAR ((float) h.getBlue(), (float) base.getBlue() + ((float) f.getBlue() - (float) base.getBlue()) * 0.5f, 2.0f);
}

TEST_F (SpectrumDisplayTest, FillColoursMoveTowardThePostStroke)
{
    display->updateFillColours();
    const auto top = display->getFillTopColour();
    const juce::Colour from (0xff32475f), to (0xff86d4f2);
    // The top of the fill goes 28 percent of the way from one colour to the other in hue and
    // brightness. Brightness runs from 0.373 to 0.949, which gives about 0.534.
    EXPECT_NEAR (top.getHue(), from.getHue() + (to.getHue() - from.getHue()) * 0.28f, 0.002f);
    EXPECT_NEAR (top.getBrightness(), from.getBrightness() + (to.getBrightness() - from.getBrightness()) * 0.28f, 0.005f);
    EXPECT_EQ (top.getAlpha(), 255);
    EXPECT_EQ (display->getFillBottomColour(), juce::Colour (0xff141c28));
}

TEST (SpectrumColours, LightVariantsAndBandGlow)
{
    // The factor is the share of the distance to white that is kept. Red 39 at 0.8 becomes 255 -
    // 0.8 * 216 = 82, which is 0x52. Alpha passes through unchanged, as the second colour shows.
    EXPECT_EQ (SpectrumCrossoverDisplay::lightVariant (juce::Colour (0xff272c35), 0.8f), juce::Colour (0xff52565d));
    EXPECT_EQ (SpectrumCrossoverDisplay::lightVariant (juce::Colour (0x80000000), 0.5f), juce::Colour (0x807f7f7f));
    const auto glow = SpectrumCrossoverDisplay::bandGlowColour (juce::Colour (0xff43a6e0));
    EXPECT_GT (glow.getBrightness(), juce::Colour (0xff43a6e0).getBrightness());
    EXPECT_LT (glow.getSaturation(), juce::Colour (0xff43a6e0).getSaturation());
}

//==============================================================================
TEST_F (SpectrumDisplayTest, ShowsADeterministicSignalThroughTheProcessor)
{
    constexpr int block = 512;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (7);
    setPlain (processor, "band2_thresh", -40.0f);

    for (int n = 0; n < 200; ++n)
    {
        for (int i = 0; i < block; ++i)
        {
            // Time is counted from the first block, so both tones run on smoothly across block
            // borders.
            const auto t = (double) (n * block + i) / 48000.0;
            const auto sample = (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                         + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * t))
                                + 0.02f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        processor.processBlock (buffer, midi);
        // Four blocks are 2048 samples, one hop of the analysis.
        if (n % 4 == 0)
            display->updateFromProcessor (40.0f);
    }

    // The upper end is left out, so 62 to 72 covers bands 62 to 71. 220 Hz lies at 66.6 and 2500
    // Hz at 134.2.
    const auto loudestNear = [] (const SpectrumTap& tap, int from, int to)
    { return *std::max_element (tap.bins.begin() + from, tap.bins.begin() + to); };
    EXPECT_GT (loudestNear (display->getPreTap(), 62, 72), -20.0f) << "220 Hz";
    EXPECT_GT (loudestNear (display->getPostTap(), 62, 72), -35.0f);
    EXPECT_GT (loudestNear (display->getPreTap(), 130, 140), -20.0f) << "2500 Hz";
    EXPECT_GT (display->getBandGainChange (1), 0.5f) << "band 2 reduces";

    // The images written here are for looking at; nothing is checked in them.
    for (const auto& [w, h] : { std::pair { 1120, 572 }, std::pair { 924, 471 } })
    {
        display->setPlotMargins (52, 52, 166);
        display->setSize (w, h);
        writePng (paintAt (1.0f), "spectrum-" + juce::String (w) + "x" + juce::String (h));
    }
}
//==============================================================================
/** How many pixels of an area differ between two paintings. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

TEST_F (SpectrumDisplayTest, ThePreLineStaysOutOfTheLevelLabels)
{
    const auto quiet = paintAt (1.0f);

    // A tone on the transform's first bin fills the display's lowest bands,
    // the ones under the level labels at the plot's left edge: at this level
    // the PRE line runs through the -24 label.
    feedSine (48000.0 / 4096.0, 0.66f, 4096 + 30 * 2048);
    // Guards the set-up: the check on the labels means something only while the line passes
    // through them. At -22.7 dB it lies near y = 157, and the -24 dB mark near 162.
    ASSERT_NEAR (bin (0), -22.7f, 1.0f);
    const auto tone = paintAt (1.0f);
    writePng (tone.getClippedImage ({ 40, 100, 200, 250 }), "spectrum-pre-line-by-the-labels");
    const auto& areas = display->getLabelExclusions();
    // The first six exclusions belong to the bands' readouts and the next four to the level
    // labels.
    for (size_t j = 6; j < 10; ++j)
        EXPECT_EQ (differingPixels (quiet, tone, areas[j]), 0) << "level label " << j - 5;

    const auto plot = display->getPlotBounds().toNearestInt();
    // A strip 12 pixels wide right beside the labels. Without it the test would also pass if no
    // line were drawn at all.
    const auto beside = juce::Rectangle<int> (areas[7].getRight(), plot.getY(), 12, plot.getHeight());
    EXPECT_GT (differingPixels (quiet, tone, beside), 6) << "the line runs on beside the labels";
}

TEST_F (SpectrumDisplayTest, BandGlowsRiseFromTheTopOfEachBand)
{
    // Painting fills the cache, and at a scale of 1 its pixels have the display's own coordinates.
    paintAt (1.0f);
    const auto& background = display->getCachedBackground();
    const auto plot = display->getPlotBounds();

    // What a band's glow adds at the top of the plot over the same column lower down.
    std::array<float, 6> lift {};
    for (int b = 0; b < 6; ++b)
    {
        const auto [lower, upper] = display->getBandEdges (b);
        const auto x = juce::roundToInt ((display->frequencyToX (lower) + display->frequencyToX (upper)) * 0.5f);
        const auto top = background.getPixelAt (x, juce::roundToInt (plot.getY()) + 2);
        const auto low = background.getPixelAt (x, juce::roundToInt (plot.getY() + 0.8f * plot.getHeight()));
        // The sum of the three channels 2 pixels below the top, less the same sum at 80 percent of
        // the plot's height.
        lift[(size_t) b] = (float) (top.getRed() + top.getGreen() + top.getBlue()) - (float) (low.getRed() + low.getGreen() + low.getBlue());
    }

    // Every band's glow shows, none outshines the rest: band 3's, the
    // strongest in opacity, stays within twice the mean of the others.
    const auto others = (lift[0] + lift[1] + lift[3] + lift[4] + lift[5]) / 5.0f;
    for (int b = 0; b < 6; ++b)
        EXPECT_GT (lift[(size_t) b], 5.0f) << "band " << b + 1;
    EXPECT_LT (lift[2], 2.0f * others);
}

TEST_F (SpectrumDisplayTest, AHoveredCrossoverReadsKilohertzWithTwoDecimals)
{
    // How wide the bright text is that one painting has and another has not.
    const auto brightSpan = [] (const juce::Image& image, const juce::Image* without, juce::Rectangle<int> area)
    {
        int left = -1, right = -1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // The text is bright and nearly grey, which tells it from the coloured lines.
                // Pixels that look the same without the hover are left out, so only what the hover
                // added is measured.
                if (c.getAlpha() > 0 && c.getBrightness() > 0.55f && c.getSaturation() < 0.15f && (without == nullptr || without->getPixelAt (x, y) != c))
                {
                    left = left < 0 ? x : juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }
            }
        return left < 0 ? 0 : right - left + 1;
    };

    const auto font = orvan::glass::glassFont (10.0f, true);
    // Draws the expected text alone into an image the size of the readout's box and measures it
    // the same way, which avoids reading characters from pixels.
    const auto spanOf = [&] (const juce::String& text)
    {
        juce::Image image (juce::Image::ARGB, 70, 14, true);
        juce::Graphics g (image);
        g.setFont (font);
        g.setColour (juce::Colour (0xfff2f5f8));
        g.drawText (text, image.getBounds(), juce::Justification::centred, false);
        return brightSpan (image, nullptr, image.getBounds());
    };

    for (const auto& [hz, text, other] : { std::tuple { 2500.0f, "2.50 kHz", "2.5 kHz" }, std::tuple { 350.0f, "350 Hz", "350.0 Hz" } })
    {
        // The crossover not under test is set as well, to 350 or 1000 Hz, so that the two stay in
        // order.
        setPlain (processor, "xover3", hz < 1000.0f ? 1000.0f : hz);
        setPlain (processor, "xover2", hz < 1000.0f ? hz : 350.0f);
        const auto index = hz < 1000.0f ? 1 : 2;
        display->setHoverTarget ({});
        const auto resting = paintAt (1.0f);
        display->setHoverTarget ({ SpectrumCrossoverDisplay::crossover, index });
        const auto hovered = paintAt (1.0f);
        const auto x = display->frequencyToX (hz);
        const auto box = juce::Rectangle<float> (x - 35.0f, display->getPlotBounds().getY() + 15.0f, 70.0f, 14.0f).getSmallestIntegerContainer();

        // The right and the wrong wording must differ by more than 3 pixels in width, or the
        // tolerance of 1 below could not tell them apart.
        ASSERT_GT (std::abs (spanOf (text) - spanOf (other)), 3) << text;
        EXPECT_NEAR (brightSpan (hovered, &resting, box), spanOf (text), 1) << text;
    }
    display->setHoverTarget ({});
}

} // namespace
