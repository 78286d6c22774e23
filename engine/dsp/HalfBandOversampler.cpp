/*
 * Raises mono or stereo audio to two or four times its rate and brings it back, using half-band
 * filters built from two parallel chains of allpass sections. Both channels and both chains run
 * together in four lanes, with SSE or with a plain array. processSamplesUp() chains the stages and
 * returns a view of the last stage's buffer; the caller works on it there, and
 * processSamplesDown() then reads that same buffer, not its argument. prepare() must come first,
 * since without stages neither call processes anything. Filter memory carries over from block to
 * block until reset().
 */
#include "engine/dsp/HalfBandOversampler.h"

#include <array>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMORA_SSE 1
#else
#define VELMORA_SSE 0
#endif

namespace velmora::dsp
{
namespace
{
/** Four lanes: channel 0 and 1 of a filter's direct path, then of its delayed path. */
#if VELMORA_SSE
using Lanes = __m128;

inline Lanes lanes (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
inline Lanes mul (Lanes a, Lanes b) noexcept { return _mm_mul_ps (a, b); }
inline Lanes add (Lanes a, Lanes b) noexcept { return _mm_add_ps (a, b); }
inline Lanes sub (Lanes a, Lanes b) noexcept { return _mm_sub_ps (a, b); }
// m has to come from mask(): this version picks bit by bit and relies on lanes of all ones or all
// zeros, while the array version tests for non-zero.
inline Lanes choose (Lanes m, Lanes ifSet, Lanes ifClear) noexcept
{
    return _mm_or_ps (_mm_and_ps (m, ifSet), _mm_andnot_ps (m, ifClear));
}
inline Lanes mask (bool a, bool b, bool c, bool d) noexcept
{
    return _mm_castsi128_ps (_mm_setr_epi32 (a ? -1 : 0, b ? -1 : 0, c ? -1 : 0, d ? -1 : 0));
}

// Sets to zero every lane within 1e-8 of it, as JUCE's snapToZero does.
inline Lanes snapToZero (Lanes v) noexcept
{
    // NaN fails both comparisons, so it is zeroed too, while infinities stay.
    const auto outside = _mm_or_ps (_mm_cmplt_ps (v, _mm_set1_ps (-1.0e-8f)), _mm_cmpgt_ps (v, _mm_set1_ps (1.0e-8f)));
    return _mm_and_ps (v, outside);
}

inline void store (Lanes v, float* out) noexcept { _mm_storeu_ps (out, v); }
#else
struct Lanes
{
    float v[4];
};

inline Lanes lanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }

template <typename Op>
inline Lanes each (Lanes a, Lanes b, Op op) noexcept
{
    return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
}

inline Lanes mul (Lanes a, Lanes b) noexcept
{
    return each (a, b, [] (float x, float y)
                 { return x * y; });
}
inline Lanes add (Lanes a, Lanes b) noexcept
{
    return each (a, b, [] (float x, float y)
                 { return x + y; });
}
inline Lanes sub (Lanes a, Lanes b) noexcept
{
    return each (a, b, [] (float x, float y)
                 { return x - y; });
}
inline Lanes choose (Lanes m, Lanes ifSet, Lanes ifClear) noexcept
{
    Lanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = m.v[i] != 0.0f ? ifSet.v[i] : ifClear.v[i];
    return r;
}
inline Lanes mask (bool a, bool b, bool c, bool d) noexcept
{
    return lanes (a ? 1.0f : 0.0f, b ? 1.0f : 0.0f, c ? 1.0f : 0.0f, d ? 1.0f : 0.0f);
}
inline Lanes snapToZero (Lanes v) noexcept
{
    for (auto& x : v.v)
        if (! (x < -1.0e-8f || x > 1.0e-8f))
            x = 0.0f;
    return v;
}
inline void store (Lanes v, float* out) noexcept
{
    for (int i = 0; i < 4; ++i)
        out[i] = v.v[i];
}
#endif

/** The allpass sections of one polyphase half-band filter. Both paths share
    the section index; where the delayed path has fewer sections its lanes
    pass the extra one unchanged. */
struct PolyphaseFilter
{
    // Flattens the JUCE design into one coefficient list, direct path first, then pairs the two
    // paths section by section in the lanes. The order matters, because the delayed path's
    // coefficients are looked up at an offset of directSections.
    void design (float transitionWidth, float stopbandDb)
    {
        auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);

        // The coefficient order and the split between the paths are JUCE's own.
        std::vector<float> coefficients;
        for (auto* c : structure.directPath)
            coefficients.push_back (c->coefficients[0]);
        // Element 0 of the delayed path is the plain one-sample delay, not an allpass section; the
        // interleaving in processUp() and delayDown in processDown() supply that delay instead.
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        const int total = (int) coefficients.size();
        const int delayedSections = total / 2;
        const int directSections = total - delayedSections;

        // JUCE's maximum-quality designs need at most four sections a path.
        sections = juce::jlimit (1, maxSections, directSections);
        jassert (directSections <= maxSections);

        for (int k = 0; k < sections; ++k)
        {
            const float d = coefficients[(size_t) k];
            const bool delayedHasIt = k < delayedSections;
            const float e = delayedHasIt ? coefficients[(size_t) (directSections + k)] : 0.0f;
            alpha[k] = lanes (d, d, e, e);
            // A coefficient of 0 does not make a section transparent: it would output its state,
            // which is the previous input. The mask therefore routes the delayed lanes around the
            // extra section.
            keep[k] = mask (false, false, ! delayedHasIt, ! delayedHasIt);
        }

        // Only the direct path can have one section more than the delayed one.
        delayedHasLast = delayedSections == directSections;

        reset();
    }

    void reset() noexcept
    {
        for (int k = 0; k < sections; ++k)
            state[k] = lanes (0.0f, 0.0f, 0.0f, 0.0f);
    }

    /** Filters a block: read (i) gives the lanes of input sample i, write (i, lanes)
        takes the output. The state lives in registers for the whole block. */
    template <typename Read, typename Write>
    void run (int n, Read&& read, Write&& write) noexcept
    {
        const bool lastPassesDelayed = sections > 0 && ! delayedHasLast;

        // Turns the section count and the uneven split into template arguments, so the inner loop
        // has fixed bounds. Five coefficients split into three direct and two delayed, which gives
        // 3 * 2 + 1 = 7.
        switch (sections * 2 + (lastPassesDelayed ? 1 : 0))
        {
            case 2:
                runSections<1, false> (n, read, write);
                break;
            case 3:
                runSections<1, true> (n, read, write);
                break;
            case 4:
                runSections<2, false> (n, read, write);
                break;
            case 5:
                runSections<2, true> (n, read, write);
                break;
            case 6:
                runSections<3, false> (n, read, write);
                break;
            case 7:
                runSections<3, true> (n, read, write);
                break;
            case 8:
                runSections<4, false> (n, read, write);
                break;
            case 9:
                runSections<4, true> (n, read, write);
                break;
            default:
                runSections<maxSections, true> (n, read, write);
                break;
        }
    }

    template <int count, bool lastPassesDelayed, typename Read, typename Write>
    void runSections (int n, Read& read, Write& write) noexcept
    {
        Lanes a[(size_t) count], s[(size_t) count];

        for (int k = 0; k < count; ++k)
        {
            a[k] = alpha[k];
            s[k] = state[k];
        }

        const Lanes lastKeep = keep[count - 1];

        for (int i = 0; i < n; ++i)
        {
            Lanes x = read (i);

            for (int k = 0; k < count; ++k)
            {
                // First-order allpass with one state value, which must be updated from the new
                // output. With a coefficient of 0.5 and a zero state, an input of 1 gives 0.5 and
                // leaves 0.75, which is the next output if a 0 follows.
                const auto output = add (mul (a[k], x), s[k]);
                s[k] = sub (x, mul (a[k], output));
                x = (lastPassesDelayed && k == count - 1) ? choose (lastKeep, x, output) : output;
            }

            write (i, x);
        }

        for (int k = 0; k < count; ++k)
            state[k] = s[k];
    }

    // Called once after each block so that decaying feedback does not linger in denormal numbers,
    // which are slow on many processors.
    void snapStateToZero() noexcept
    {
        for (int k = 0; k < sections; ++k)
            state[k] = snapToZero (state[k]);
    }

    static constexpr int maxSections = 4;
    Lanes alpha[maxSections], keep[maxSections], state[maxSections];
    int sections = 0;
    bool delayedHasLast = true;
};
} // namespace

struct HalfBandOversampler::Stage
{
    PolyphaseFilter up, down;
    juce::AudioBuffer<float> buffer; // two channels at this stage's output rate
    float delayDown[2] = {};

    /** n samples of each channel in, 2n samples of each into buffer. */
    void processUp (const float* in0, const float* in1, int n) noexcept
    {
        float* out0 = buffer.getWritePointer (0);
        float* out1 = buffer.getWritePointer (1);

        // Each input sample feeds both paths and their outputs interleave, direct at 2i and
        // delayed at 2i + 1: input sample 3 fills output samples 6 and 7.
        up.run (
            n,
            [=] (int i)
            { return lanes (in0[i], in1[i], in0[i], in1[i]); },
            [=] (int i, Lanes x)
            {
                float v[4];
                store (x, v);
                out0[2 * i] = v[0];
                out1[2 * i] = v[1];
                out0[2 * i + 1] = v[2];
                out1[2 * i + 1] = v[3];
            });

        up.snapStateToZero();
    }

    /** 2n samples of each channel from buffer, n samples into the outputs (out1 may be null). */
    void processDown (float* out0, float* out1, int n) noexcept
    {
        const float* in0 = buffer.getReadPointer (0);
        const float* in1 = buffer.getReadPointer (1);
        float d0 = delayDown[0], d1 = delayDown[1];

        down.run (
            n,
            [=] (int i)
            { return lanes (in0[2 * i], in1[2 * i], in0[2 * i + 1], in1[2 * i + 1]); },
            [&] (int i, Lanes x)
            {
                float v[4];
                store (x, v);
                // The direct output is averaged with the delayed path's output from the previous
                // pair, held in d0 and d1 and carried across blocks by delayDown. The 0.5 brings
                // the sum of two unity-gain paths back to unity.
                const float left = (d0 + v[0]) * 0.5f;
                const float right = (d1 + v[1]) * 0.5f;
                d0 = v[2];
                d1 = v[3];

                out0[i] = left;

                if (out1 != nullptr)
                    out1[i] = right;
            });

        delayDown[0] = d0;
        delayDown[1] = d1;
        down.snapStateToZero();
    }

    void reset() noexcept
    {
        up.reset();
        down.reset();
        buffer.clear();
        delayDown[0] = delayDown[1] = 0.0f;
    }
};

// Both are defined here because Stage is a complete type at this point, and destroying the stages
// needs that.
HalfBandOversampler::HalfBandOversampler() = default;
HalfBandOversampler::~HalfBandOversampler() = default;

// Allocates and may design filters, so it belongs outside the audio callback and must not overlap
// with processing. The stage count is held to 1 or 2, giving a factor of 2 or 4.
void HalfBandOversampler::prepare (int numStages, int newMaxBlockSize)
{
    numStages = juce::jlimit (1, 2, numStages);
    factor = 1 << numStages;
    maxBlockSize = juce::jmax (1, newMaxBlockSize);

    // The filters depend on the stage count alone: a host that prepares again,
    // at any rate or block size, only gets new buffers.
    const bool designed = (int) stages.size() == numStages;

    if (! designed)
    {
        stages.clear();
        stages.resize ((size_t) numStages);
    }

    int length = maxBlockSize;

    for (int n = 0; n < numStages; ++n)
    {
        auto& stage = stages[(size_t) n];

        if (! designed)
        {
            // JUCE's maximum-quality settings, stage by stage.
            const float widthScale = n == 0 ? 0.5f : 1.0f;
            // The first stage gets widths of 0.05 up and 0.06 down with -90 and -75 dB, the second
            // 0.10 and 0.12 with -80 and -65 dB. The second can be laxer because its input already
            // leaves the upper half of its band nearly empty.
            stage.up.design (0.10f * widthScale, -90.0f + 10.0f * (float) n);
            stage.down.design (0.12f * widthScale, -75.0f + 10.0f * (float) n);
        }

        // Each buffer holds its stage's output: a block of 512 needs 1024 samples in the first
        // stage and 2048 in the second.
        length *= 2;
        stage.buffer.setSize (2, length, false, true, false);
    }

    // The latency is the JUCE class's, from the same filters; designing that
    // class's filters costs more than ours, so it is done once per stage count.
    static const std::array<float, 2> latencies = []
    {
        std::array<float, 2> result {};
        for (size_t count = 1; count <= result.size(); ++count)
            result[count - 1] = juce::dsp::Oversampling<float> (2, count, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
                                    .getLatencyInSamples();
        return result;
    }();
    latency = latencies[(size_t) numStages - 1];

    // Needed even when the filters were kept, since they still hold the memory of earlier audio.
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}

// The returned block points into the last stage's buffer, so its contents last only until the next
// call here or to prepare(). Samples beyond maxBlockSize and channels beyond the second are left
// out, and empty input gives an empty block.
juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int channels = juce::jmin (2, (int) input.getNumChannels());
    int n = juce::jmin (maxBlockSize, (int) input.getNumSamples());

    if (stages.empty() || channels < 1 || n < 1)
        return {};

    const float* in0 = input.getChannelPointer (0);
    // Mono fills both channel lanes with the same samples, so the right lanes' memory follows the
    // left.
    const float* in1 = channels > 1 ? input.getChannelPointer (1) : in0;
    stages[0].processUp (in0, in1, n);

    for (size_t s = 1; s < stages.size(); ++s)
    {
        // With two stages and 100 samples in, the second stage takes 200 and the returned block
        // has 400.
        n *= 2;
        const auto& previous = stages[s - 1].buffer;
        stages[s].processUp (previous.getReadPointer (0), previous.getReadPointer (1), n);
    }

    auto& last = stages.back().buffer;
    return juce::dsp::AudioBlock<float> (last.getArrayOfWritePointers(), (size_t) channels, (size_t) (n * 2));
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int channels = juce::jmin (2, (int) output.getNumChannels());
    const int n = juce::jmin (maxBlockSize, (int) output.getNumSamples());

    if (stages.empty() || channels < 1 || n < 1)
        return;

    // Runs from the highest rate down, each stage overwriting the buffer of the one before it: for
    // n = 100 and two stages, 200 samples are written here and 100 go to the output below. n comes
    // from the output block, so it has to match the length given to the preceding
    // processSamplesUp().
    for (size_t s = stages.size() - 1; s > 0; --s)
    {
        auto& target = stages[s - 1].buffer;
        stages[s].processDown (target.getWritePointer (0), target.getWritePointer (1), n << s);
    }

    stages[0].processDown (output.getChannelPointer (0), channels > 1 ? output.getChannelPointer (1) : nullptr, n);
}
} // namespace velmora::dsp
