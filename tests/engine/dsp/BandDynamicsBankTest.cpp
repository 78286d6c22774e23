/*
 * The tests check a bank that runs six compressor bands side by side in SIMD lanes, from its maths
 * up to whole runs. The lane versions of exp, log and tanh are measured against the standard
 * library, then the bank is run beside six scalar bands on the same audio and compared within a
 * tolerance. The SSE and AVX2 forms must agree bit for bit, and a hash over the kernel's output
 * and state pins the exact arithmetic. simd::allowAvx2 is shared by the whole process, so tests
 * that change it set it back to true.
 */
#include "engine/dsp/BandDynamicsBank.h"
#include "engine/dsp/LaneMath.h"
#include "engine/dsp/SimdDispatch.h"
#include "support/PinnedBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace velmora::dsp
{
namespace
{
constexpr double rate = 48000.0;

/** Applies f lane by lane to a run of inputs and returns the results. */
template <typename Function>
std::vector<float> onLanes (const std::vector<float>& x, Function f)
{
    // Values after the last whole group of lanes would stay 0, so callers pass lengths that divide
    // evenly, such as 400000 / 8 = 50000 groups.
    std::vector<float> y (x.size());
    for (size_t i = 0; i + lanes::width <= x.size(); i += lanes::width)
        lanes::store (y.data() + i, f (lanes::load (x.data() + i)));
    return y;
}

// Both ends are included, so count must be at least 2 for the division by count - 1. Logarithmic
// spacing needs ends that are non-zero and of the same sign.
std::vector<float> spread (double from, double to, int count, bool logarithmic)
{
    std::vector<float> x ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const double t = (double) i / (count - 1);
        x[(size_t) i] = (float) (logarithmic ? from * std::pow (to / from, t) : from + (to - from) * t);
    }
    return x;
}

//==============================================================================
TEST (LaneMath, ExpLogAndTanhAreAccurateToFloatRoundingOverTheRangesUsed)
{
    // exp: the gain target (e^(0.115 dB) for -96..66 dB) and tanh's e^(-2x).
    {
        const auto x = spread (-40.0, 12.0, 400000, false);
        const auto y = onLanes (x, [] (lanes::F8 v) { return lanes::exp (v); });
        double worst = 0.0;
        // The reference is computed in double, so its own rounding is far below the float error
        // being measured.
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, std::abs ((double) y[i] - std::exp ((double) x[i])) / std::exp ((double) x[i]));
        EXPECT_LT (worst, 2.5e-7) << "exp";
        RecordProperty ("expWorstRelativeError", std::to_string (worst));
        std::cout << "exp: worst relative error " << worst << " over -40 .. 12\n";
    }

    // The rounded exp: what std::exp in float gives, but for values within a hair of a midpoint.
    {
        // 400008 values are 12500 groups of 32 and one group of 8 left over, so both the
        // four-vector loop and the single-vector loop run.
        const auto x = spread (-12.0, 8.0, 400008, false);

        // Four values of eight lanes at a time, or one; lanes 6 and 7 are not computed.
        std::vector<float> y (x.size());
        size_t i = 0;
        for (; i + 4 * lanes::width <= x.size(); i += 4 * lanes::width)
        {
            lanes::F8 v[4];
            for (int q = 0; q < 4; ++q)
                v[q] = lanes::load (x.data() + i + (size_t) q * lanes::width);
            // The vectors are replaced in place by their results.
            lanes::expRoundedSix (v);
            for (int q = 0; q < 4; ++q)
                lanes::store (y.data() + i + (size_t) q * lanes::width, v[q]);
        }
        for (; i + lanes::width <= x.size(); i += lanes::width)
        {
            lanes::F8 v[1] = { lanes::load (x.data() + i) };
            lanes::expRoundedSix (v);
            lanes::store (y.data() + i, v[0]);
        }

        int differing = 0, checked = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // i % 8 is the lane a value went through. Skipping lanes 6 and 7 leaves 6 * 50001 =
            // 300006 values checked, and so a limit of 300 differences.
            if (i % lanes::width >= 6)
                continue;
            ++checked;
            const float expected = std::exp (x[i]);
            if (y[i] != expected)
            {
                ++differing;
                // The gap to the next float above expected is one unit in the last place, so a
                // differing result may be the neighbouring float but nothing further off.
                EXPECT_LE (std::abs (y[i] - expected), std::nextafter (expected, INFINITY) - expected) << x[i];
            }
        }
        EXPECT_LT (differing, checked / 1000) << "rounded exp";
        std::cout << "rounded exp: " << differing << " of " << checked << " differ from std::exp by one unit\n";
    }

    // log: the follower level, 1e-6 (its floor) up to far above full scale.
    {
        const auto x = spread (1.0e-6, 1.0e6, 400000, true);
        const auto y = onLanes (x, [] (lanes::F8 v) { return lanes::log (v); });
        double worstAbsolute = 0.0, worstRelative = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double exact = std::log ((double) x[i]);
            const double error = std::abs ((double) y[i] - exact);
            worstAbsolute = std::max (worstAbsolute, error);
            // Near x = 1 the logarithm passes through zero, where a tiny absolute error is a huge
            // relative one. The absolute limit covers those values.
            if (std::abs (exact) > 1.0e-3)
                worstRelative = std::max (worstRelative, error / std::abs (exact));
        }
        EXPECT_LT (worstAbsolute, 2.0e-6) << "log, absolute (the dB it gives are 8.7 times that)";
        EXPECT_LT (worstRelative, 2.5e-7) << "log, relative";
        std::cout << "log: worst absolute error " << worstAbsolute << ", relative " << worstRelative << " over 1e-6 .. 1e6\n";
    }

    // tanh: the driven detector, for levels 0 .. 30.
    {
        auto x = spread (1.0e-7, 30.0, 400000, true);
        // A whole group of zeros goes in front, so the other values keep their grouping. The loop
        // below starts after it, because a relative error at tanh (0) would divide by zero.
        x.insert (x.begin(), lanes::width, 0.0f);
        const auto y = onLanes (x, [] (lanes::F8 v) { return lanes::tanhNonNegative (v); });
        double worst = 0.0;
        for (size_t i = lanes::width; i < x.size(); ++i)
            worst = std::max (worst, std::abs ((double) y[i] - std::tanh ((double) x[i])) / std::tanh ((double) x[i]));
        EXPECT_EQ (y[0], 0.0f);
        EXPECT_LT (worst, 5.0e-7) << "tanh";
        std::cout << "tanh: worst relative error " << worst << " over 0 .. 30\n";
    }
}

//==============================================================================
/** Six scalar bands and the bank, fed the same audio. */
struct Pair
{
    explicit Pair (double sampleRate = rate)
    {
        bank.prepare (sampleRate);
        for (auto& b : scalar)
            b.prepare (sampleRate);
        // Both channels exist even in mono runs, where the second is filled with silence.
        for (auto& b : bankBuffers)
            b.setSize (2, chunk);
        for (auto& b : scalarBuffers)
            b.setSize (2, chunk);
    }

    static constexpr int chunk = 256;

    BandDynamicsBank bank;
    BandDynamics scalar[numBands];
    juce::AudioBuffer<float> bankBuffers[numBands], scalarBuffers[numBands];
};

// A row gives base values: compareRun shifts ratio, threshold and the high-pass by band, and sets
// attack and release itself.
struct Row
{
    const char* name;
    bool upward;
    float knee, range, ratio, thresh, makeup;
    int detector; // 0 RMS, 1 peak, 2 a blend between
    float hpf, drive;
    int lookahead, dspVersion;
};

/** Noise, or bursts of noise and silence, scaled per band. */
float signal (std::mt19937& random, bool bursts, int band, int i)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float level = 0.05f + 0.3f * (float) band;
    // With bursts, 700 loud samples are followed by 1400 quiet ones, which gives attack and
    // release time to act in turn.
    const bool loud = ! bursts || ((i / 700) % 3) == 0;
    return noise (random) * level * (loud ? 1.0f : 0.003f);
}

// Runs 24 chunks of 256 samples, 6144 in all, through both forms. Settings are given again for
// each chunk, while filter, envelope and delay state carry over, so a difference in state can
// build up and show.
void compareRun (const Row& row, bool stereo, bool bursts, bool avx2, double sampleRate)
{
    simd::allowAvx2 (avx2);
    Pair p (sampleRate);
    std::mt19937 random (1234);
    const int channels = stereo ? 2 : 1;
    double worstGain = 0.0, worstOutput = 0.0;

    for (int c = 0; c < 24; ++c)
    {
        for (int b = 0; b < numBands; ++b)
        {
            BandSettings s;
            s.upward = row.upward;
            s.knee = row.knee;
            s.range = row.range;
            // Every band gets its own values, such as attacks from 1 to 36 and releases from 40 to
            // 490, so lanes that were mixed up would not pass unnoticed.
            s.ratio = row.ratio + (float) b;
            s.thresh = row.thresh - 3.0f * (float) b;
            s.makeup = row.makeup;
            s.attack = 1.0f + 7.0f * (float) b;
            s.release = 40.0f + 90.0f * (float) b;
            // Band 2 never has the detector high-pass, so the lanes mix bands with and without it.
            s.detHpfHz = b == 2 ? 0.0f : row.hpf;
            // The blended detector moves at each chunk, from 0.3 to 0.35 and on, so a setting also
            // changes while the state is running.
            const float blend = row.detector == 2 ? 0.3f + 0.05f * (float) c : (float) row.detector;

            // Band 4 switches off for a while: only delayed, detector kept.
            const bool on = ! (b == 4 && c >= 8 && c < 14);
            if (on)
            {
                p.bank.setBand (b, s, blend, row.drive, row.lookahead, row.dspVersion);
                p.scalar[b].setParameters (s, blend, row.drive, row.lookahead, row.dspVersion);
            }
            else
            {
                p.bank.setBandOff (b);
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < Pair::chunk; ++i)
                {
                    // Each sample is drawn once and written to both sets of buffers. Drawing
                    // separately for each would advance the generator and give them different
                    // audio.
                    const float x = ch < channels ? signal (random, bursts, b, c * Pair::chunk + i) : 0.0f;
                    p.bankBuffers[b].setSample (ch, i, x);
                    p.scalarBuffers[b].setSample (ch, i, x);
                }
        }

        float meters[numBands];
        // The bank takes all six bands in one call, in place, while the scalar bands below run one
        // after another.
        p.bank.process (p.bankBuffers, channels, Pair::chunk, row.lookahead, meters);

        for (int b = 0; b < numBands; ++b)
        {
            const bool on = ! (b == 4 && c >= 8 && c < 14);
            const float meter = on ? p.scalar[b].processChunk (p.scalarBuffers[b], channels, Pair::chunk) : 0.0f;
            // The delay must keep running while the band is off. When the band returns at chunk
            // 14, both forms then continue from the same delayed audio.
            if (! on)
                p.scalar[b].processDelayOnly (p.scalarBuffers[b], channels, Pair::chunk, row.lookahead);

            EXPECT_NEAR (meters[b], meter, 1.0e-3f) << row.name << " band " << b << " chunk " << c;

            const double g = p.scalar[b].getGain(), gb = p.bank.getGain (b);
            // The error is relative to the scalar gain, and the small floor avoids a division by
            // zero.
            worstGain = std::max (worstGain, std::abs (g - gb) / std::max (std::abs (g), 1.0e-30));

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < Pair::chunk; ++i)
                {
                    const double a = p.scalarBuffers[b].getSample (ch, i), e = p.bankBuffers[b].getSample (ch, i);
                    const double scale = std::max (std::abs (a), std::abs (e));
                    // Where both samples are silent there is no scale to divide by, so they are
                    // left out.
                    if (scale > 1.0e-30)
                        worstOutput = std::max (worstOutput, std::abs (a - e) / scale);
                }
        }
    }

    EXPECT_LT (worstGain, 1.0e-5) << row.name << (stereo ? " stereo" : " mono") << (bursts ? " bursts" : " noise") << " at " << sampleRate;
    EXPECT_LT (worstOutput, 1.0e-5) << row.name << (stereo ? " stereo" : " mono") << (bursts ? " bursts" : " noise") << " at " << sampleRate;
    // A failed EXPECT does not leave the function, so this line is still reached and later tests
    // find AVX2 allowed again.
    simd::allowAvx2 (true);
}

const Row rows[] = {
    { "downward hard knee peak", false, 0.0f, 60.0f, 4.0f, -24.0f, 0.0f, 1, 0.0f, 0.0f, 0, 2 },
    { "downward soft knee RMS", false, 12.0f, 60.0f, 3.0f, -30.0f, 2.0f, 0, 0.0f, 0.0f, 0, 2 },
    { "downward blend, narrow range", false, 6.0f, 6.0f, 8.0f, -36.0f, -3.0f, 2, 0.0f, 0.0f, 0, 2 },
    { "downward with lookahead", false, 3.0f, 60.0f, 2.0f, -20.0f, 0.0f, 1, 0.0f, 0.0f, 240, 2 },
    { "downward detector high-pass", false, 0.0f, 30.0f, 4.0f, -26.0f, 0.0f, 1, 180.0f, 0.0f, 48, 2 },
    { "downward driven detector", false, 6.0f, 60.0f, 4.0f, -24.0f, 0.0f, 1, 0.0f, 2.0f, 0, 2 },
    { "downward half-wet drive", false, 0.0f, 60.0f, 4.0f, -24.0f, 0.0f, 0, 0.0f, 0.2f, 0, 2 },
    { "version 1 drive", false, 0.0f, 60.0f, 4.0f, -24.0f, 0.0f, 2, 60.0f, 0.5f, 0, 1 },
    { "upward hard knee", true, 0.0f, 60.0f, 3.0f, -20.0f, 0.0f, 1, 0.0f, 0.0f, 0, 2 },
    { "upward soft knee, small range", true, 12.0f, 12.0f, 2.0f, -40.0f, 1.0f, 0, 0.0f, 0.0f, 96, 2 },
    { "upward blend with drive and high-pass", true, 6.0f, 40.0f, 6.0f, -30.0f, 0.0f, 2, 120.0f, 1.0f, 10, 2 },
    { "no range", false, 0.0f, 0.0f, 20.0f, -60.0f, 6.0f, 1, 0.0f, 0.0f, 0, 2 },
};

// At higher rates the gain smoothing's pole is nearer 1, where small
// differences in its input would add up most.
TEST (BandDynamicsBank, FollowsTheScalarBandsForEverySetting)
{
    // For each instruction set, three rates, twelve rows, two channel layouts and two signals make
    // 144 runs. The names printed on failure include all of these except the instruction set.
    for (const auto avx2 : { false, true })
    {
        if (avx2 && ! simd::cpuHasAvx2())
            continue;

        for (const auto sampleRate : { 48000.0, 96000.0, 192000.0 })
            for (const auto& row : rows)
                for (const auto stereo : { true, false })
                    for (const auto bursts : { false, true })
                        compareRun (row, stereo, bursts, avx2, sampleRate);
    }
}

TEST (BandDynamicsBank, TheSseAndAvx2FormsComputeTheSameBits)
{
    if (! simd::cpuHasAvx2())
        GTEST_SKIP() << "this CPU has no AVX2";

    // The first entry is the run without AVX2, the second the run with it. Each run starts with a
    // new Pair and the same seed, so the input and starting state are identical.
    std::vector<float> outputs[2];
    for (const auto avx2 : { false, true })
    {
        simd::allowAvx2 (avx2);
        Pair p;
        std::mt19937 random (99);
        for (int c = 0; c < 12; ++c)
        {
            for (int b = 0; b < numBands; ++b)
            {
                BandSettings s;
                s.knee = 6.0f;
                s.upward = b % 2 == 1;
                s.thresh = -30.0f + (float) b;
                // Drive comes on at chunk 6, so the bank goes from undriven to driven with its
                // state kept.
                p.bank.setBand (b, s, 0.5f, c > 5 ? 1.5f : 0.0f, 64, 2);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < Pair::chunk; ++i)
                        p.bankBuffers[b].setSample (ch, i, signal (random, true, b, c * Pair::chunk + i));
            }
            float meters[numBands];
            p.bank.process (p.bankBuffers, 2, Pair::chunk, 64, meters);
            auto& out = outputs[avx2 ? 1 : 0];
            for (int b = 0; b < numBands; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    out.insert (out.end(), p.bankBuffers[b].getReadPointer (ch), p.bankBuffers[b].getReadPointer (ch) + Pair::chunk);

                // A last-bit difference in the follower often rounds away in
                // the gain applied to the audio; the state shows it.
                out.insert (out.end(), { p.bank.getEnvelope (b), p.bank.getGain (b), meters[b] });
            }
        }
    }
    simd::allowAvx2 (true);

    // The sizes must match before memcmp reads both arrays. Each band adds 2 * 256 + 3 = 515
    // values per chunk, and 515 * 6 * 12 makes 37080.
    ASSERT_EQ (outputs[0].size(), outputs[1].size());
    // Comparing bytes is stricter than comparing floats: it tells 0.0 from -0.0.
    EXPECT_EQ (std::memcmp (outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof (float)), 0);
}

// The kernel on hand-set lanes (no library function between the settings and
// the lanes) and noise that is the same bits everywhere, through every
// combination of channels, drive and delay with the state carried across. Its
// bits are pinned: the forms share one source, so a change to the order of
// its arithmetic moves both alike, and comparing them with each other or
// with the scalar bands (within a tolerance) would not see it.
BandLanes pinnedLanes()
{
    // A value per band, 0 to 5; lanes 6 and 7 stay idle.
    using Values = std::initializer_list<float>;
    const auto set = [] (float* lane, Values values)
    { std::copy (values.begin(), values.end(), lane); };
    const auto setMask = [] (float* lane, std::initializer_list<bool> values)
    {
        for (const bool on : values)
        {
            // A mask lane has all bits set or none. Read as a float, the set pattern is a NaN, so
            // it is copied as bytes and never passed as a float value.
            const std::uint32_t bits = on ? 0xffffffffu : 0u;
            std::memcpy (lane++, &bits, sizeof (bits));
        }
    };

    // The empty braces zero every field, which covers the idle lanes and the filter, envelope and
    // mean-square state at the start.
    BandLanes k {};
    setMask (k.on, { true, true, true, true, true, false }); // band 5 only delayed
    setMask (k.hpfOn, { false, true, false, true, false, false });
    set (k.hpfCoeff, { 0.9766f, 0.9766f, 0.9766f, 0.9766f, 0.9766f, 0.9766f });
    set (k.blend, { 0.0f, 1.0f, 0.3f, 0.5f, 0.7f, 0.2f });
    set (k.drive, { 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f });
    setMask (k.driveOn, { true, false, true, false, true, false });
    set (k.driveScale, { 0.25f, 0.25f, 1.0f, 0.25f, 1.0f, 0.25f });
    setMask (k.driveWet, { false, false, true, false, true, false });
    set (k.driveNorm, { 0.98661429f, 0.98661429f, 0.98661429f, 0.98661429f, 0.98661429f, 0.98661429f });
    set (k.attackCoeff, { 0.99f, 0.98f, 0.97f, 0.96f, 0.95f, 0.94f });
    set (k.releaseCoeff, { 0.9995f, 0.9994f, 0.9993f, 0.9992f, 0.9991f, 0.999f });
    // Downward bands are flat below a level and upward bands above one. The unused side gets -1 or
    // 1e30, which the levels here do not reach. In band 0 the threshold of -24 dB less half the
    // knee is -27 dB, or about 0.0447.
    set (k.flatBelow, { 0.0447f, -1.0f, 0.0631f, 0.0158f, -1.0f, 0.1f });
    set (k.flatAbove, { 1.0e30f, 0.0316f, 1.0e30f, 1.0e30f, 0.2818f, 1.0e30f });
    set (k.thresh, { -24.0f, -30.0f, -18.0f, -36.0f, -12.0f, -20.0f });
    setMask (k.upward, { false, true, false, false, true, false });
    set (k.cap, { 30.0f, 12.0f, 6.0f, 30.0f, 30.0f, 30.0f });
    set (k.negRange, { -60.0f, -12.0f, -6.0f, -40.0f, -45.0f, -60.0f });
    set (k.slope, { -0.75f, -0.5f, -0.875f, -0.66666669f, -0.8f, -0.75f });
    set (k.knee, { 6.0f, 0.0f, 12.0f, 0.0f, 3.0f, 6.0f });
    setMask (k.hardKnee, { false, true, false, true, false, false });
    // This and twoKnee are the knee times 0.5 and times 2, as 6 gives 3 and 12, so a change to the
    // knee means changing all three.
    set (k.halfKnee, { 3.0f, 0.0f, 6.0f, 0.0f, 1.5f, 3.0f });
    set (k.twoKnee, { 12.0f, 0.0f, 24.0f, 0.0f, 6.0f, 12.0f });
    set (k.makeup, { 0.0f, 1.5f, -2.0f, 3.0f, 0.0f, 0.0f });
    // Gain is the one running state that starts at 1, so the audio begins unchanged and not faded
    // in from silence.
    set (k.gain, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f });
    k.rmsCoeff = 0.9979f;
    k.gainSmoothCoeff = 0.9896f;
    return k;
}

std::string kernelFingerprint (int (*kernel) (BandLanes&, const BandKernelCall&))
{
    // 203 is 25 * 8 + 3, so a length that is not a whole number of eights is covered, and it is
    // more than three times the ring, so the delay wraps within a pass.
    constexpr int length = 203, ringSize = 64;
    auto k = pinnedLanes();
    std::vector<float> ring (2 * BandLanes::lanes * ringSize, 0.0f);
    std::vector<float> samples[2][BandLanes::bands];
    float* left[BandLanes::bands];
    float* right[BandLanes::bands];
    for (int b = 0; b < BandLanes::bands; ++b)
    {
        for (auto& channel : samples)
            channel[b].resize (length);
        left[b] = samples[0][b].data();
        right[b] = samples[1][b].data();
    }

    test::FixedNoise noise (2024);
    test::BitHash hash;
    int writeIndex = 0;
    // The three flags repeat every 8 passes and the level every 3, so 24 passes give each of the
    // eight combinations one quiet pass and two loud ones.
    for (int pass = 0; pass < 24; ++pass)
    {
        const bool stereo = (pass & 1) != 0, drive = (pass & 2) != 0;
        const int lookahead = (pass & 4) != 0 ? 20 : 0;

        // Loud and quiet stretches, so attack, release and both ends of each curve run.
        const float level = (pass % 3 == 0) ? 0.002f : 0.9f;
        for (int b = 0; b < BandLanes::bands; ++b)
            for (auto& channel : samples)
                for (auto& x : channel[b])
                    x = noise.next() * level * (0.25f + 0.15f * (float) b);

        // Meters start afresh for each pass, while the rest of k is left alone to carry its state
        // across.
        std::fill (std::begin (k.meter), std::end (k.meter), 0.0f);
        // The kernel returns its new position in the ring, which must be handed back on the next
        // call or the delayed samples would be read from the wrong place.
        writeIndex = kernel (k, { left, right, length, lookahead, ring.data(), ringSize, writeIndex, stereo, drive });

        // In a mono pass only the left samples are hashed.
        for (int b = 0; b < BandLanes::bands; ++b)
            for (int c = 0; c < (stereo ? 2 : 1); ++c)
                hash.addValues (samples[c][b].data(), samples[c][b].size());
        hash.addValues (k.meter, BandLanes::bands);
        hash.addValues (&writeIndex, 1);
    }
    // State is hashed at the end, as a difference there might not yet have reached the audio.
    for (const float* state : { k.meanSquare, k.envelope, k.gain, k.hpfX1L, k.hpfY1L, k.hpfX1R, k.hpfY1R })
        hash.addValues (state, BandLanes::bands);
    return hash.text();
}

TEST (BandDynamicsKernel, EachFormComputesThePinnedBitsOnAFixedInput)
{
    // Both forms are held to one string, so they are also held to each other. A change to the
    // kernel's arithmetic, to pinnedLanes or to the noise changes it, even where the sound stays
    // the same.
    constexpr const char* pinned = "0x50ef2632cefd37d9ull";
    EXPECT_EQ (kernelFingerprint (kernels::runBandsSse), pinned) << "SSE";
    if (simd::cpuHasAvx2())
        EXPECT_EQ (kernelFingerprint (kernels::runBandsAvx2), pinned) << "AVX2";
}

TEST (BandDynamicsBank, ANonFiniteDetectorResetsOnlyItsBand)
{
    BandDynamicsBank bank;
    bank.prepare (rate);
    juce::AudioBuffer<float> buffers[numBands];
    for (int b = 0; b < numBands; ++b)
    {
        buffers[b].setSize (2, 64);
        BandSettings s;
        s.thresh = -40.0f;
        bank.setBand (b, s, 1.0f, 0.0f, 0, 2);
        // The largest float is itself finite, but its square overflows to infinity, which upsets
        // the detector of band 2 alone. The other bands get a steady 0.5, about -6 dB and far
        // above the -40 dB threshold.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                buffers[b].setSample (ch, i, b == 2 ? std::numeric_limits<float>::max() : 0.5f);
    }

    float meters[numBands];
    bank.process (buffers, 2, 64, 0, meters);
    // Envelope 0 and gain 1 are neutral values, so the band can recover on later audio. Its
    // neighbours share the same vectors, and their envelope and reduced gain show that the reset
    // was confined to one lane.
    EXPECT_EQ (bank.getEnvelope (2), 0.0f) << "reset";
    EXPECT_EQ (bank.getGain (2), 1.0f);
    EXPECT_GT (bank.getEnvelope (1), 0.05f) << "the others run on";
    EXPECT_LT (bank.getGain (1), 1.0f);
}
} // namespace
} // namespace velmora::dsp
