/*
 * The tests cover a ring buffer that carries samples from one writing thread to one reading
 * thread. A push drops what does not fit and never overwrites, so a slow reader loses the newest
 * samples. Storage exists only after setCapacity, which also empties the ring, so it has to come
 * before any push that should count. The last test runs both ends at once, and another checks the
 * sizes that the processor chooses.
 */
#include "engine/dsp/AnalyserFifo.h"
#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
std::vector<float> ramp (int n, float first = 0.0f)
{
    std::vector<float> v ((size_t) n);
    std::iota (v.begin(), v.end(), first);
    return v;
}

// One read is enough, because the buffer is as large as the ring, and the result is cut to the
// count that read returned.
std::vector<float> drain (velmora::dsp::AnalyserFifo& fifo)
{
    std::vector<float> out ((size_t) fifo.getCapacity());
    out.resize ((size_t) fifo.read (out.data(), (int) out.size()));
    return out;
}
} // namespace

TEST (AnalyserFifo, StartsWithItsCapacityButNoStorageAndTakesNothing)
{
    velmora::dsp::AnalyserFifo fifo;
    EXPECT_EQ (fifo.getCapacity(), 16384);
    EXPECT_TRUE (fifo.getSamples().empty());

    const auto data = ramp (100);
    fifo.push (data.data(), (int) data.size());
    EXPECT_EQ (fifo.getNumReady(), 0);
}

TEST (AnalyserFifo, AReaderThatNeverDrainsKeepsTheFirstNMinusOneSamples)
{
    velmora::dsp::AnalyserFifo fifo;
    // The ring keeps one slot free to tell full from empty, so a capacity of 8 holds 7 samples.
    fifo.setCapacity (8);

    const auto data = ramp (5, 1.0f);
    fifo.push (data.data(), 5);
    fifo.push (data.data(), 5); // room for 2 only: 1, 2 go in, 3..5 are dropped
    EXPECT_EQ (fifo.getNumReady(), 7);

    const auto later = ramp (3, 100.0f);
    fifo.push (later.data(), 3); // full: nothing goes in
    EXPECT_EQ (drain (fifo), (std::vector<float> { 1, 2, 3, 4, 5, 1, 2 }));
}

TEST (AnalyserFifo, APushThatWrapsContinuesAtSlotZero)
{
    velmora::dsp::AnalyserFifo fifo;
    fifo.setCapacity (8);

    const auto first = ramp (6);
    fifo.push (first.data(), 6);
    EXPECT_EQ (drain (fifo).size(), 6u);

    const auto second = ramp (5, 10.0f);
    fifo.push (second.data(), 5); // slots 6, 7, then 0, 1, 2
    EXPECT_EQ (fifo.getSamples()[6], 10.0f);
    EXPECT_EQ (fifo.getSamples()[7], 11.0f);
    EXPECT_EQ (fifo.getSamples()[0], 12.0f);
    EXPECT_EQ (fifo.getSamples()[2], 14.0f);

    int s1 = 0, n1 = 0, s2 = 0, n2 = 0;
    // Asking for one slot without finishing the write moves nothing: it only reports where the
    // next push would start.
    fifo.getFifo().prepareToWrite (1, s1, n1, s2, n2);
    EXPECT_EQ (s1, (6 + 5) - 8); // the write position after the wrap

    EXPECT_EQ (drain (fifo), second);
}

TEST (AnalyserFifo, SettingTheCapacityEmptiesTheRing)
{
    velmora::dsp::AnalyserFifo fifo;
    fifo.setCapacity (16);
    const auto data = ramp (10, 1.0f);
    fifo.push (data.data(), 10);

    fifo.setCapacity (32);
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (fifo.getCapacity(), 32);
    EXPECT_EQ (fifo.getSamples(), std::vector<float> (32, 0.0f));
}

TEST (AnalyserFifo, PrepareSizesBothRingsOfTheProcessor)
{
    // Both rings hold a quarter of a second at any rate, and eight blocks.
    struct Case
    {
        double rate;
        int blockSize, capacity;
    };
    // The capacity is the largest of 16384, rate / 4 and 8 * blockSize. 96000 / 4 gives 24000, 8 *
    // 4096 gives 32768, and at 44100 the 11025 is below the minimum.
    const Case cases[] = { { 48000.0, 64, 16384 }, { 48000.0, 512, 16384 }, { 48000.0, 4096, 32768 }, { 96000.0, 32, 24000 }, { 192000.0, 64, 48000 }, { 192000.0, 8192, 65536 }, { 44100.0, 32, 16384 } };

    for (const auto& c : cases)
    {
        VelmoraAudioProcessor processor;
        EXPECT_EQ (processor.engine.preFifo.getCapacity(), 16384);
        EXPECT_EQ (processor.engine.postFifo.getCapacity(), 16384);

        processor.prepareToPlay (c.rate, c.blockSize);
        for (auto* ring : { &processor.engine.preFifo, &processor.engine.postFifo })
        {
            EXPECT_EQ (ring->getCapacity(), c.capacity) << c.rate << " / " << c.blockSize;
            EXPECT_EQ ((int) ring->getSamples().size(), c.capacity);
        }
    }
}

TEST (AnalyserFifo, AConcurrentReaderSeesSamplesInOrderWithDropsOnly)
{
    velmora::dsp::AnalyserFifo fifo;
    fifo.setCapacity (1024);

    constexpr int total = 200000;
    std::atomic<bool> done { false };

    std::thread producer ([&]
                          {
        std::vector<float> chunk (64);
        // Samples count up from 1, and whole numbers of this size are exact in a float, so a value
        // also tells its position.
        for (int next = 1; next <= total; next += 64)
        {
            std::iota (chunk.begin(), chunk.end(), (float) next);
            fifo.push (chunk.data(), 64);
        }
        done.store (true); });

    std::vector<float> buffer (300);
    float last = 0.0f;
    int received = 0;
    bool ordered = true;

    for (;;)
    {
        // The flag is read before the ring. In the other order, the producer could push its last
        // chunk between an empty read and the flag, and the loop would end with samples left
        // behind.
        const auto finished = done.load();
        const auto n = fifo.read (buffer.data(), (int) buffer.size());
        for (int i = 0; i < n; ++i)
        {
            // Strictly rising values allow gaps from dropped samples, but no repeats, swaps or
            // stale slots.
            ordered = ordered && buffer[(size_t) i] > last;
            last = buffer[(size_t) i];
        }
        received += n;
        if (finished && n == 0)
            break;
    }
    producer.join();

    EXPECT_TRUE (ordered);
    EXPECT_GT (received, 0);
    EXPECT_LE (received, total + 63);
}
