/*
 * Checks the byte accounting and eviction order of LruImageCache with small blank images whose
 * cost can be worked out by hand. A cache is built with a budget in bytes, and the puts, gets and
 * removals then run in a fixed order, because a get changes which entry goes next.
 */
#include "art_store/LruImageCache.h"

#include <gtest/gtest.h>

namespace
{
using tarvel::family::art::LruImageCache;

juce::Image image (int w, int h, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    return juce::Image (format, w, h, true, juce::SoftwareImageType());
}

TEST (LruImageCache, CostsByPixelFormat)
{
    EXPECT_EQ (LruImageCache::costOf (image (1024, 1024)), 4194304);
    EXPECT_EQ (LruImageCache::costOf (image (1024, 1024, juce::Image::RGB)), 3145728);
    // A single-channel pixel is charged four bytes like an ARGB one: 10 x 10 x 4 = 400.
    EXPECT_EQ (LruImageCache::costOf (image (10, 10, juce::Image::SingleChannel)), 400);
    EXPECT_EQ (LruImageCache::costOf ({}), 0);
}

TEST (LruImageCache, PutKeepsWhatIsThereAndEvictsTheLeastRecentlyUsed)
{
    LruImageCache cache (100);
    const auto a = image (2, 2), b = image (2, 2), c = image (4, 4);

    cache.put ("a", a);
    cache.put ("b", b);
    cache.put ("a", image (3, 3)); // present: kept as it was
    EXPECT_EQ (cache.get ("a").getWidth(), 2);
    EXPECT_EQ (cache.getTotalBytes(), 32);

    // "a" was just used, so "b" goes first when room is needed.
    cache.put ("c", c);
    // 16 + 16 + 64 = 96 fits in 100. The 16 bytes of "d" would make 112, so 16 must go.
    EXPECT_EQ (cache.getTotalBytes(), 96);
    cache.put ("d", image (2, 2));
    EXPECT_FALSE (cache.contains ("b"));
    EXPECT_TRUE (cache.contains ("a"));
    EXPECT_TRUE (cache.contains ("c"));
    EXPECT_EQ (cache.getTotalBytes(), 96);

    cache.remove ("c");
    cache.remove ("missing");
    EXPECT_EQ (cache.getTotalBytes(), 32);
    cache.clear();
    EXPECT_EQ (cache.getTotalBytes(), 0);
    EXPECT_EQ (cache.size(), 0u);
}

TEST (LruImageCache, AnImageLargerThanTheBudgetStaysAloneUntilTheNextPut)
{
    LruImageCache cache (10);
    const auto first = image (2, 2);
    cache.put ("first", first);
    EXPECT_TRUE (cache.contains ("first")) << "16 bytes over a 10-byte budget";

    // This copy shares the pixels by reference count, so they outlive the eviction below.
    const auto handedOut = cache.get ("first");
    cache.put ("second", image (2, 2));
    EXPECT_FALSE (cache.contains ("first"));
    EXPECT_TRUE (cache.contains ("second"));
    EXPECT_EQ (cache.getTotalBytes(), 16);

    // What was handed out stays valid.
    EXPECT_TRUE (handedOut.isValid());
    EXPECT_EQ (handedOut.getPixelData(), first.getPixelData());
}
} // namespace
