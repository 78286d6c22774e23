// The crossover network's per-sample pass, written once for every instruction
// set. Each form's source includes this file inside its own anonymous
// namespace after defining `Ops`, so the pass compiled with AVX2 flags has
// internal linkage and can never be merged with one compiled without them.
// Include <type_traits> and the form's intrinsics before it; it includes
// nothing itself.
//
// `Ops` gives a four-lane type `Q` and an eight-lane type `W` (two groups of
// four) with plain IEEE add, subtract and multiply per lane, so every form
// computes the same bits as scalar code for the same expressions. Two things
// make the pass fast where `W` is one register:
// - two four-lane groups that do not depend on each other share one `W`: at
//   crossover k the shared first section runs beside the all-pass of bands
//   1-2, and the second sections beside the all-pass of bands 3-4;
// - the five crossovers run skewed: in step t crossover k works on sample
//   t - k, so within a step they do not wait for each other.
//
// No include guard: each form's source includes it once, in its own namespace.

#define VELMORA_CROSSOVER_INLINE __attribute__ ((always_inline))

using Q = Ops::Q;
using W = Ops::W;

struct Coeffs
{
    W g, h, gPlusR2, r2;
};

struct SectionOut
{
    W yH, yB, yL;
};

// One state-variable section of juce::dsp::LinkwitzRileyFilter, operation for
// operation, on eight lanes of state held in registers.
inline SectionOut runSection (W x, W& s1, W& s2, const Coeffs& c) noexcept
{
    SectionOut out;
    out.yH = Ops::mul (Ops::sub (Ops::sub (x, Ops::mul (c.gPlusR2, s1)), s2), c.h);
    out.yB = Ops::add (Ops::mul (c.g, out.yH), s1);
    s1 = Ops::add (Ops::mul (c.g, out.yH), out.yB);
    out.yL = Ops::add (Ops::mul (c.g, out.yB), s2);
    s2 = Ops::add (Ops::mul (c.g, out.yB), out.yL);
    return out;
}

// The all-pass output of a section: yL - R2 yB + yH, as JUCE evaluates it.
inline W allpassOf (const SectionOut& s, const Coeffs& c) noexcept
{
    return Ops::add (Ops::sub (s.yL, Ops::mul (c.r2, s.yB)), s.yH);
}

// One crossover's state: lanes 0-3 the first section, 4-7 bands 1-2's
// all-pass; and lanes 0-3 the second sections, 4-7 bands 3-4's all-pass.
struct Pairs
{
    W firstA1, firstA2, secondB1, secondB2;
};

// What one sample carries from crossover to crossover.
struct Chain
{
    Q remainderAndDry, bands12, bands34, low;
};

template <int k>
inline void runCrossover (Chain& w, Pairs& p, const Coeffs& c) noexcept
{
    // The first section beside bands 1-2's all-pass (which exists from crossover 1).
    const auto a = runSection (Ops::join (w.remainderAndDry, w.bands12), p.firstA1, p.firstA2, c);
    const auto aOut = allpassOf (a, c);

    // LP k's second section takes yL, HP k's takes yH; beside them bands 3-4's all-pass (from crossover 3).
    const auto b = runSection (Ops::join (Ops::lowHalves (Ops::lowOf (a.yL), Ops::lowOf (a.yH)), w.bands34), p.secondB1, p.secondB2, c);
    const auto split = Ops::lowOf (b.yL);
    w.low = split;

    if constexpr (k >= 1)
        w.bands12 = Ops::highOf (aOut);

    if constexpr (k >= 3)
        w.bands34 = Ops::highOf (allpassOf (b, c));

    // The new band enters the all-pass lanes of the bands below it.
    if constexpr (k == 0)
        w.bands12 = Ops::lowHalves (split, Ops::zero());
    else if constexpr (k == 1)
        w.bands12 = Ops::lowHalves (w.bands12, split);
    else if constexpr (k == 2)
        w.bands34 = Ops::lowHalves (split, Ops::zero());
    else if constexpr (k == 3)
        w.bands34 = Ops::lowHalves (w.bands34, split);

    // Lanes 0-1: the high-pass remainder; 2-3: the dry signal.
    w.remainderAndDry = Ops::highHalves (Ops::lowOf (b.yH), Ops::lowOf (aOut));
}

inline W broadcastWide (float x) noexcept
{
    return Ops::join (Ops::broadcast (x), Ops::broadcast (x));
}

// Denormal-range values become 0, as JUCE's filters do after each block; the
// comparisons are false for NaN, which becomes 0 too.
inline void storeSnapped (float* p, Q a) noexcept
{
    Ops::store (p, Ops::snapped (a));
}

// Sample i of two neighbouring bands from the lanes that carry them: 0-1 the
// left and right of the lower band (bandL[0], bandR[0]), 2-3 those of the
// band above it. `out` is the pass's aligned scratch.
VELMORA_CROSSOVER_INLINE inline void storeBandPair (float* out, const Q& pair, float* const* bandL, float* const* bandR, int i) noexcept
{
    Ops::store (out, pair);
    bandL[0][i] = out[0];
    bandL[1][i] = out[2];
    if (bandR[0] != nullptr)
    {
        bandR[0][i] = out[1];
        bandR[1][i] = out[3];
    }
}

void crossoverPass (const CrossoverKernelState& state, const float* inL, const float* inR, float* dryL, float* dryR, float* const* bandL, float* const* bandR, int numSamples) noexcept
{
    constexpr int crossovers = CrossoverKernelState::crossovers;
    Coeffs c[crossovers];
    Pairs p[crossovers];

    for (int k = 0; k < crossovers; ++k)
    {
        const float* coeff = state.coefficients + 3 * k;
        c[k] = { broadcastWide (coeff[0]), broadcastWide (coeff[2]), broadcastWide (coeff[1] + coeff[0]), broadcastWide (coeff[1]) };

        const float* s = state.stages + CrossoverKernelState::floatsPerStage * k;
        p[k].firstA1 = Ops::join (Ops::load (s + 0), Ops::load (s + 8));
        p[k].firstA2 = Ops::join (Ops::load (s + 4), Ops::load (s + 12));
        p[k].secondB1 = Ops::join (Ops::load (s + 24), Ops::load (s + 16));
        p[k].secondB2 = Ops::join (Ops::load (s + 28), Ops::load (s + 20));
    }

    Chain pipe[crossovers];
    alignas (16) float out[4];

    const auto writeOut = [&] (const Chain& w, int i) VELMORA_CROSSOVER_INLINE
    {
        storeBandPair (out, w.bands12, bandL, bandR, i);
        storeBandPair (out, w.bands34, bandL + 2, bandR + 2, i);

        // After the last crossover the remainder is HP5, band 6.
        Ops::store (out, w.remainderAndDry);
        bandL[5][i] = out[0];
        if (bandR[5] != nullptr)
            bandR[5][i] = out[1];
        if (dryL != nullptr)
            dryL[i] = out[2];
        if (dryR != nullptr)
            dryR[i] = out[3];

        Ops::store (out, w.low);
        bandL[4][i] = out[0];
        if (bandR[4] != nullptr)
            bandR[4][i] = out[1];
    };

    const auto stage = [&] (auto crossover, int t, auto checked) VELMORA_CROSSOVER_INLINE
    {
        constexpr int k = decltype (crossover)::value;
        const int i = t - k;
        if constexpr (decltype (checked)::value)
            if (i < 0 || i >= numSamples)
                return;

        Chain w;
        if constexpr (k == 0)
        {
            w.remainderAndDry = Ops::make (inL[i], inR != nullptr ? inR[i] : 0.0f, dryL != nullptr ? dryL[i] : 0.0f, dryR != nullptr ? dryR[i] : 0.0f);
            w.bands12 = w.bands34 = w.low = Ops::zero();
        }
        else
        {
            w = pipe[k];
        }

        runCrossover<k> (w, p[k], c[k]);

        if constexpr (k == crossovers - 1)
            writeOut (w, i);
        else
            pipe[k + 1] = w;
    };

    // Later crossovers first, so each takes what the one before it left in the previous step.
    const auto step = [&] (int t, auto checked) VELMORA_CROSSOVER_INLINE
    {
        stage (std::integral_constant<int, 4>(), t, checked);
        stage (std::integral_constant<int, 3>(), t, checked);
        stage (std::integral_constant<int, 2>(), t, checked);
        stage (std::integral_constant<int, 1>(), t, checked);
        stage (std::integral_constant<int, 0>(), t, checked);
    };

    const int lastStep = numSamples + crossovers - 1;
    const int warmUp = crossovers - 1 < lastStep ? crossovers - 1 : lastStep;
    int t = 0;
    for (; t < warmUp; ++t)
        step (t, std::true_type());
    for (; t < numSamples; ++t)
        step (t, std::false_type());
    for (; t < lastStep; ++t)
        step (t, std::true_type());

    // As JUCE's filters do after each block: no denormals left in the state.
    for (int k = 0; k < crossovers; ++k)
    {
        float* s = state.stages + CrossoverKernelState::floatsPerStage * k;
        storeSnapped (s + 0, Ops::lowOf (p[k].firstA1));
        storeSnapped (s + 4, Ops::lowOf (p[k].firstA2));
        storeSnapped (s + 8, Ops::highOf (p[k].firstA1));
        storeSnapped (s + 12, Ops::highOf (p[k].firstA2));
        storeSnapped (s + 16, Ops::highOf (p[k].secondB1));
        storeSnapped (s + 20, Ops::highOf (p[k].secondB2));
        storeSnapped (s + 24, Ops::lowOf (p[k].secondB1));
        storeSnapped (s + 28, Ops::lowOf (p[k].secondB2));
    }
}

#undef VELMORA_CROSSOVER_INLINE
