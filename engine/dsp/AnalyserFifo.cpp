/*
 * Passes float samples from a writer to a reader through a ring whose positions are kept by
 * juce::AbstractFifo. Both sides ask it for up to two slot ranges, copy in order, then commit what
 * they moved.
 */
#include "engine/dsp/AnalyserFifo.h"

#include <algorithm>

namespace velmora::dsp
{
AnalyserFifo::AnalyserFifo() = default;

void AnalyserFifo::push (const float* data, int n) noexcept
{
    // Without storage (before the first prepare) the ring takes nothing:
    // the index pair already claims slots that do not exist yet.
    if (n <= 0 || static_cast<int> (samples.size()) != fifo.getTotalSize())
        return;

    // A push that reaches the end of the storage splits in two: 4 samples at slot 6 of an empty
    // 8-slot ring fill slots 6 and 7, then 0 and 1.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (n, start1, size1, start2, size2);

    if (size1 > 0)
        std::copy (data, data + size1, samples.begin() + start1);
    if (size2 > 0)
        std::copy (data + size1, data + size1 + size2, samples.begin() + start2);

    // Commits after the copies, so the reader cannot be offered slots still being filled.
    fifo.finishedWrite (size1 + size2);
}

void AnalyserFifo::setCapacity (int capacity)
{
    jassert (capacity > 1);
    fifo.reset();
    fifo.setTotalSize (capacity);
    samples.assign (static_cast<size_t> (capacity), 0.0f);
    fifo.reset();
}

int AnalyserFifo::read (float* dest, int maxSamples) noexcept
{
    if (maxSamples <= 0 || static_cast<int> (samples.size()) != fifo.getTotalSize())
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (maxSamples, start1, size1, start2, size2);

    if (size1 > 0)
        std::copy (samples.begin() + start1, samples.begin() + start1 + size1, dest);
    if (size2 > 0)
        std::copy (samples.begin() + start2, samples.begin() + start2 + size2, dest + size1);

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}
} // namespace velmora::dsp
