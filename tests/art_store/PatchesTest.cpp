/*
 * Asks the shared Store for patches of the product art and checks their place, pixels and caching.
 * A request names a set, a crop and a window size; the set has to be registered before the Store
 * can find it by name, which is what product() does. The later tests clear the caches first, so
 * that a master is really missing, and then run the message loop until the background work has
 * drained.
 */
#include "art_store/Store.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <ProductArtResources.h>

namespace
{
using namespace tarvel::family::art;
using velmora::test::runMessageLoopUntil;
using velmora::test::samePixels;

Store& store() { return *Store::getInstance(); }

const ArtSet& product()
{
    // Registered here on the way to every use, so a test can run alone or in any order.
    store().registerSet (Store::productArtSetName, { ProductArtResources::namedResourceList, ProductArtResources::originalFilenames, ProductArtResources::namedResourceListSize, ProductArtResources::getNamedResource });
    return *store().findSet (Store::productArtSetName);
}

PatchRequest request (const char* crop, int width = 1120, int height = 800)
{
    PatchRequest r;
    r.setName = Store::productArtSetName;
    r.cropName = crop;
    r.width = width;
    r.height = height;
    return r;
}

TEST (ArtPatches, ACropAtItsOwnScaleIsCopiedPixelForPixel)
{
    const auto& set = product();
    const auto patch = store().getPatch (request ("comp_m0", 2240, 1600));
    ASSERT_TRUE (patch.image.isValid());
    // 2240 x 1600 is twice the 1120 x 800 that request() defaults to, and there the patch must lie
    // exactly on the crop's rectangle in the master at index 0.
    EXPECT_EQ (juce::Rectangle<int> (patch.x, patch.y, patch.width, patch.height), Store::getCropRect (set, "comp_m0", 0));
    EXPECT_TRUE (samePixels (patch.image, store().getMaster (set, "comp_m0", 0)));

    // At the window's own size the patch is the crop at half size.
    const auto small = store().getPatch (request ("comp_m0"));
    EXPECT_EQ (small.x, 500);
    EXPECT_EQ (small.y, 675);
    EXPECT_EQ (small.width, 75);
    EXPECT_EQ (small.height, 50);
    // The same pixel data object, not just equal pixels: the second request was served without
    // composing again.
    EXPECT_EQ (store().getPatch (request ("comp_m0")).image.getPixelData(), small.image.getPixelData()) << "cached";

    EXPECT_FALSE (store().getPatch (request ("")).image.isValid()) << "nothing to draw";
    for (const auto size : { juce::Point<int> (0, 800), juce::Point<int> (1120, 0), juce::Point<int> (-5, -5) })
    {
        const auto none = store().getPatch (request ("comp_m0", size.x, size.y));
        EXPECT_FALSE (none.image.isValid()) << size.toString();
        EXPECT_TRUE (juce::Rectangle<int> (none.x, none.y, none.width, none.height).isEmpty());
    }
    auto unknown = request ("comp_m0");
    unknown.setName = "nobody";
    EXPECT_FALSE (store().getPatch (unknown).image.isValid());
}

TEST (ArtPatches, LightsAndLiftsChangeTheKeyAndThePicture)
{
    // The returned set is not needed, but the call is: the requests below find the set by its
    // name.
    product();
    auto lit = request ("bandkeys_m0");
    lit.layers.push_back ({ "bandkeys_l0", { 0xffe5533a, 1.0f, 0.0f, 1.0f } });
    auto otherTint = lit;
    otherTint.layers[0].tint.colour = 0xff43a6e0;
    EXPECT_NE (Store::patchKey (lit), Store::patchKey (otherTint));
    const auto red = store().getPatch (lit), blue = store().getPatch (otherTint);
    ASSERT_TRUE (red.image.isValid() && blue.image.isValid());
    // Two objects show that the tints do not share a cache entry; the pixel comparison after it
    // shows that the tint reaches the picture.
    EXPECT_NE (red.image.getPixelData(), blue.image.getPixelData());
    EXPECT_FALSE (samePixels (red.image, blue.image));

    auto plain = request ("bandkeys_m0");
    auto neutral = plain;
    neutral.lifts.push_back ({ 943.0f, 468.0f, 42.0f, 19.0f, 3.0f, 1.0f, 0.0f });
    EXPECT_NE (Store::patchKey (plain), Store::patchKey (neutral)) << "a gain of 1 still enters the key";
    EXPECT_TRUE (samePixels (store().getPatch (plain).image, store().getPatch (neutral).image));

    // A darkening lift: fully inside, half on the border.
    auto dark = request ("bandkeys_m0", 2240, 1600);
    dark.lifts.push_back ({ 943.0f, 468.0f, 42.0f, 19.0f, 3.0f, 0.3f, 0.0f });
    const auto original = store().getPatch (request ("bandkeys_m0", 2240, 1600));
    const auto darker = store().getPatch (dark);
    // The middle of the lift in window units is (964, 477), doubled to (1928, 954) for this size.
    // Subtracting the patch's origin turns it into a pixel of the patch image.
    const auto inside = juce::Point<int> ((943 + 21) * 2 - darker.x, (468 + 9) * 2 - darker.y);
    EXPECT_LT (darker.image.getPixelAt (inside.x, inside.y).getBrightness(), original.image.getPixelAt (inside.x, inside.y).getBrightness() * 0.8f);
    // 8 units left of and above the lift's corner, so these pixels must be identical, not merely
    // close.
    const auto outside = juce::Point<int> (935 * 2 - darker.x, 460 * 2 - darker.y);
    EXPECT_EQ (darker.image.getPixelAt (outside.x, outside.y), original.image.getPixelAt (outside.x, outside.y));
}

TEST (ArtPatches, OnScreenAMissingMasterQueuesAJobAndTheRepaint)
{
    product();
    store().clearCaches();

    // Off screen it decodes at once.
    juce::Component offScreen;
    // Starts as true so that the check below proves the call wrote false.
    bool queued = true;
    EXPECT_TRUE (store().getPatchOrQueue (&offScreen, {}, request ("os_m1"), &queued).image.isValid());
    EXPECT_FALSE (queued);

    store().clearCaches();
    juce::Component window;
    window.setSize (100, 100);
    // Being on the desktop is what sets this component apart from the one above: the same call now
    // returns an empty patch and leaves the decoding for later.
    window.addToDesktop (0);
    const auto first = store().getPatchOrQueue (&window, { 0, 0, 10, 10 }, request ("os_m2"), &queued);
    EXPECT_FALSE (first.image.isValid());
    EXPECT_TRUE (queued);
    EXPECT_EQ (store().getPendingRepaintCount(), 1u);

    // Waits for the queue and the repaint list both to empty, for at most 5 seconds; the request
    // after it then finds its master ready.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return store().getQueuedKeyCount() == 0 && store().getPendingRepaintCount() == 0; },
                                      5000));
    EXPECT_TRUE (store().getPatchOrQueue (&window, {}, request ("os_m2"), &queued).image.isValid());
    EXPECT_FALSE (queued);
    window.removeFromDesktop();
}

TEST (ArtPatches, PreparingTheTrayArtDecodesEveryCropInTheBackground)
{
    const auto& set = product();
    store().clearCaches();
    store().prepareDeckAndCrops (1, 500);
    // A width of 1 gives nothing to prepare, so no key may be queued.
    EXPECT_EQ (store().getQueuedKeyCount(), 0u);

    store().prepareDeckAndCrops (2240, 1600);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return store().getQueuedKeyCount() == 0 && store().getDecodeRequestKeys().empty(); },
                                      10000));
    // Walks the set's own crops, so a crop added to the art is covered without a change here.
    for (const auto& [name, crop] : set.crops)
        EXPECT_TRUE (store().isMasterCached (Store::masterKey (set, juce::String (name), 0))) << name;
}
} // namespace
