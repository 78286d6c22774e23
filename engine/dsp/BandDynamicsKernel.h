#pragma once

// What the bank hands the six bands' dynamics kernel. The kernel itself is
// BandDynamicsPass.h, compiled once per instruction set.

namespace velmora::dsp
{
/** The bands' settings and state lane by lane (a band a lane, lanes 6 and 7
    idle); masks hold every bit set for true. */
struct alignas (32) BandLanes
{
    static constexpr int lanes = 8;
    static constexpr int bands = 6;
    float on[lanes], hpfOn[lanes], hpfCoeff[lanes], blend[lanes], drive[lanes], driveOn[lanes], driveScale[lanes], driveNorm[lanes],
        driveWet[lanes], attackCoeff[lanes], releaseCoeff[lanes], flatBelow[lanes], flatAbove[lanes], thresh[lanes], upward[lanes], cap[lanes],
        negRange[lanes], slope[lanes], knee[lanes], hardKnee[lanes], halfKnee[lanes], twoKnee[lanes], makeup[lanes];
    float meanSquare[lanes], envelope[lanes], gain[lanes], hpfX1L[lanes], hpfY1L[lanes], hpfX1R[lanes], hpfY1R[lanes];
    float meter[lanes];
    float rmsCoeff, gainSmoothCoeff;
};

/** One chunk for the kernel. The ring holds frames of eight left lanes then
    eight right lanes. */
struct BandKernelCall
{
    float* const* left;
    float* const* right;
    int numSamples, lookahead;
    float* ring;
    int ringSize, writeIndex;
    bool stereo, drive;
};

namespace kernels
{
/** Run a chunk; return the ring's new write index. */
int runBandsSse (BandLanes& k, const BandKernelCall& call) noexcept;
int runBandsAvx2 (BandLanes& k, const BandKernelCall& call) noexcept;
} // namespace kernels
} // namespace velmora::dsp
