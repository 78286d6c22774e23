#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace velmora::dsp
{
/**
    A single-producer, single-consumer ring of mono float samples, carrying
    audio from the audio thread to the spectrum display.

    The writer never blocks and never allocates: when the reader falls behind,
    the tail of a push is dropped and nothing already queued is overwritten.
    A ring of capacity N holds at most N - 1 samples.
*/
class AnalyserFifo
{
public:
    static constexpr int initialCapacity = 16384;

    AnalyserFifo();

    /** Audio thread only: queues what fits of n samples and drops the rest. */
    void push (const float* data, int n) noexcept;

    /** Empties the ring and gives it N slots of storage. Only while the
        processor is being prepared, never while a reader drains the ring. */
    void setCapacity (int capacity);

    /** Reader thread only: moves up to maxSamples of the oldest queued samples
        into dest and returns how many were moved. */
    int read (float* dest, int maxSamples) noexcept;

    /** Number of samples waiting to be read. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** The ring's size N (it holds at most N - 1 samples). */
    int getCapacity() const noexcept { return fifo.getTotalSize(); }

    /** The underlying index pair, for readers that use the read protocol directly. */
    juce::AbstractFifo& getFifo() noexcept { return fifo; }

    /** The ring's storage, one float per slot. */
    const std::vector<float>& getSamples() const noexcept { return samples; }

private:
    juce::AbstractFifo fifo { initialCapacity };
    std::vector<float> samples;

    JUCE_DECLARE_NON_COPYABLE (AnalyserFifo)
};
} // namespace velmora::dsp
