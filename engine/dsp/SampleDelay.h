#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace velmora::dsp
{
/**
    A whole-sample delay for up to two channels: each sample written comes
    out again the set number of samples later, as juce::dsp::DelayLine
    without interpolation gives it, but with a power-of-two ring copied in
    and out a block at a time. A change of delay reads the history at the
    new distance.

    Only prepare() allocates.
*/
class SampleDelay
{
public:
    /** Holds up to maxDelay samples of delay, then clears. A delay set
        before is kept within the new maximum. */
    void prepare (int maxDelay)
    {
        maximum = std::max (0, maxDelay);
        delay = std::min (delay, maximum);
        int size = 1;
        while (size < maximum + 1)
            size *= 2;
        mask = size - 1;
        for (auto& ring : rings)
            ring.assign ((size_t) size, 0.0f);
        reset();
    }

    void reset() noexcept
    {
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
        writeIndex = {};
    }

    int getMaximumDelay() const noexcept { return maximum; }

    /** The delay in samples, clamped to 0 .. the maximum. */
    void setDelay (int samples) noexcept { delay = std::clamp (samples, 0, maximum); }
    int getDelay() const noexcept { return delay; }

    /** Writes n samples of a channel (0 or 1) and gives back, for each, the
        one written delay samples before it; in and out may be the same. */
    void process (int channel, const float* in, float* out, int n) noexcept
    {
        float* ring = rings[(size_t) channel].data();
        auto& w = writeIndex[(size_t) channel];
        const int size = mask + 1;

        // A piece no longer than the ring minus the delay writes over no
        // sample that it has still to read.
        for (int done = 0; done < n;)
        {
            const int len = std::min (n - done, size - delay);
            copyIntoRing (ring, w, in + done, len);
            copyFromRing (ring, (w - delay) & mask, out + done, len);
            w = (w + len) & mask;
            done += len;
        }
    }

private:
    void copyIntoRing (float* ring, int at, const float* from, int len) const noexcept
    {
        const int first = std::min (len, mask + 1 - at);
        std::memmove (ring + at, from, sizeof (float) * (size_t) first);
        if (len > first)
            std::memmove (ring, from + first, sizeof (float) * (size_t) (len - first));
    }

    void copyFromRing (const float* ring, int at, float* to, int len) const noexcept
    {
        const int first = std::min (len, mask + 1 - at);
        std::memmove (to, ring + at, sizeof (float) * (size_t) first);
        if (len > first)
            std::memmove (to + first, ring, sizeof (float) * (size_t) (len - first));
    }

    std::array<std::vector<float>, 2> rings;
    std::array<int, 2> writeIndex {};
    int maximum = 0, mask = 0, delay = 0;
};
} // namespace velmora::dsp
