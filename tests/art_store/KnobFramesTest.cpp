/*
 * Tests how the store composes whole knob frames from the masters and caches them. A frame is
 * asked for by set, knob size, frame number, appearance, target size in pixels and a dim flag, and
 * comes back as a shared image. Equal pixel data pointers stand for a cache hit throughout, and
 * the patch cache's byte count shows whether something was added. Tests that depend on what is
 * cached clear the caches first.
 */
#include "art_store/Store.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <FamilyArtResources.h>

namespace
{
using namespace tarvel::family::art;

Store& store() { return *Store::getInstance(); }

const KnobAppearance orange { 0xffff7d57, 1.0f, 0.0f, 1.0f };

TEST (KnobFrames, EveryKnobAtBothScalesIsComposedOnceAndShared)
{
    store().clearCaches();
    for (const int px : { 48, 60, 72, 84 })
        for (const int target : { px * 2, px * 3 })
        {
            SCOPED_TRACE (juce::String (px) + " at " + juce::String (target));
            const auto frame = store().getKnobFrame ("family", px, 10, orange, target, false);
            ASSERT_TRUE (frame.isValid());
            EXPECT_EQ (frame.getWidth(), target);
            EXPECT_EQ (frame.getFormat(), juce::Image::ARGB);
            // The same request again must give the very same buffer, which shows that nothing was
            // composed a second time.
            EXPECT_EQ (store().getKnobFrame ("family", px, 10, orange, target, false).getPixelData(), frame.getPixelData());
        }
}

TEST (KnobFrames, FrameIndexTargetAndKeysAsTheRulesSay)
{
    const auto& knob = store().findSet ("family")->knobs.at (48);
    const auto first = store().getKnobFrame ("family", 48, 0, orange, 96, false);
    const auto last = store().getKnobFrame ("family", 48, knob.frames - 1, orange, 96, false);

    // Frame numbers outside the range are clamped, not refused: -5 gives frame 0 and 999 gives the
    // last one, frames - 1.
    EXPECT_EQ (store().getKnobFrame ("family", 48, -5, orange, 96, false).getPixelData(), first.getPixelData());
    EXPECT_EQ (store().getKnobFrame ("family", 48, 999, orange, 96, false).getPixelData(), last.getPixelData());
    // A target of one pixel is too small for a frame, and a size the family lacks has nothing to
    // fall back on; both give a null image.
    EXPECT_FALSE (store().getKnobFrame ("family", 48, 0, orange, 1, false).isValid());
    EXPECT_FALSE (store().getKnobFrame ("family", 50, 0, orange, 96, false).isValid());

    // The keys round the appearance to thousandths.
    auto nearly = orange;
    // 1.0004 is 1000.4 thousandths and rounds to 1000, the same key as 1.0.
    nearly.intensity = 1.0004f;
    EXPECT_EQ (store().getKnobFrame ("family", 48, 0, nearly, 96, false).getPixelData(), first.getPixelData());

    // The pointer moves: the first and last frames differ where it sits.
    int differing = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            differing += first.getPixelAt (x, y) != last.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 50);

    // Dimmed frames differ from the normal ones.
    const auto dim = store().getKnobFrame ("family", 48, 0, orange, 96, true);
    // Compares buffers, not colours: the dim frame is a separate image from the normal one.
    EXPECT_NE (dim.getPixelData(), first.getPixelData());
}

TEST (KnobFrames, TheScaleSwitchesToTheLargeMastersAbove2Point001)
{
    store().clearCaches();
    // The scale is the target divided by the knob's frame side, which is 72 for this knob and not
    // its 48 px. 144 / 72 is exactly 2.0 and stays with the small masters; 145 / 72 is about 2.014
    // and passes the 2.001 limit.
    store().getKnobFrame ("family", 48, 0, orange, 144, false);
    EXPECT_TRUE (store().isMasterCached ("family|knob48_body_x2"));
    EXPECT_FALSE (store().isMasterCached ("family|knob48_body_x36"));
    store().getKnobFrame ("family", 48, 0, orange, 145, false);
    EXPECT_TRUE (store().isMasterCached ("family|knob48_body_x36"));
}

TEST (KnobFrames, AFrameBuiltWhileAMasterWasMissingIsNeverCached)
{
    store().clearCaches();
    {
        ArtProbeScope probe;
        // With the caches empty, the probe refuses to decode the masters, so the frame cannot be
        // composed.
        EXPECT_FALSE (store().getKnobFrame ("family", 60, 3, orange, 120, false).isValid());
        EXPECT_TRUE (probe.getMissingKey().isNotEmpty());
    }
    // A cached failure would be handed out again after the probe. With nothing stored, the same
    // request below composes the frame properly.
    EXPECT_EQ (store().getPatchCacheBytes(), 0);
    EXPECT_TRUE (store().getKnobFrame ("family", 60, 3, orange, 120, false).isValid());
}

// A set of the test's own: the family masters under a contract whose 48 px knob has no dim stems.
const char* lookupWithoutDim (const char* name, int& size)
{
    // Built on the first call and kept, because the lookup returns a pointer into this string that
    // must stay valid after it returns.
    static const auto contract = []
    {
        int familySize = 0;
        const auto* data = FamilyArtResources::getNamedResource ("contract_json", familySize);
        auto root = juce::JSON::parse (juce::String::fromUTF8 (data, familySize));
        // The object is shared by reference, so removing the property here also changes what root
        // writes out below.
        root["knobs"]["knob48"].getDynamicObject()->removeProperty ("dim");
        return juce::JSON::toString (root).toStdString();
    }();

    if (juce::String (name) == "contract_json")
    {
        size = (int) contract.size();
        return contract.data();
    }
    return FamilyArtResources::getNamedResource (name, size);
}

TEST (KnobFrames, DimWithoutDimStemsIsTheNormalFrame)
{
    // Needs a name of its own, since the family name is already taken by the real table. Apart
    // from the contract, the lookup passes names on to the real resources.
    store().registerSet ("knob-test-undimmed", { FamilyArtResources::namedResourceList, FamilyArtResources::originalFilenames, FamilyArtResources::namedResourceListSize, lookupWithoutDim });
    const auto plain = store().getKnobFrame ("knob-test-undimmed", 48, 5, orange, 96, false);
    const auto dim = store().getKnobFrame ("knob-test-undimmed", 48, 5, orange, 96, true);
    ASSERT_TRUE (plain.isValid());
    EXPECT_EQ (dim.getPixelData(), plain.getPixelData()) << "cached under the |knob key";
}

TEST (KnobFrames, QueuedKnobJobsFillTheCacheOnTheWorkers)
{
    store().clearCaches();
    for (int frame = 0; frame < 4; ++frame)
        store().prepareKnob ("family", 72, frame, orange, 150);

    // The jobs run on workers, so the queue must be empty before the bytes are measured; otherwise
    // a late job could change the count between the two readings.
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([]
                                                     { return store().getQueuedKeyCount() == 0; },
                                                     5000));
    const auto before = store().getPatchCacheBytes();
    EXPECT_GT (before, 0);
    // Frame 2 with the same tint and target is one of the four queued above. Composing it again
    // would add bytes to the cache.
    store().getKnobFrame ("family", 72, 2, orange, 150, false);
    EXPECT_EQ (store().getPatchCacheBytes(), before) << "already composed by the job";
}

TEST (KnobFrames, AContactSheetOfEveryKnob)
{
    const KnobAppearance tints[] { orange, { 0xff43a6e0, 0.8f, 0.2f, 0.6f } };
    juce::Image sheet (juce::Image::ARGB, 2300, 1000, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff14161c));
    int y = 10;

    for (const int px : { 48, 60, 72, 84 })
    {
        const auto frames = store().findSet ("family")->knobs.at (px).frames;
        int x = 10;
        // Twelve pictures to a row: two tints, two target sizes, and the first, middle and last
        // frame.
        for (const auto& tint : tints)
            for (const int target : { px * 2, juce::roundToInt (px * 2.8f) })
                for (const int frame : { 0, frames / 2, frames - 1 })
                {
                    g.drawImageAt (store().getKnobFrame ("family", px, frame, tint, target, false), x, y);
                    x += target + 6;
                }
        // The larger of the two targets sets the row height, so the next knob size starts clear of
        // it.
        y += juce::roundToInt (px * 2.8f) + 10;
    }

    EXPECT_TRUE (velmora::test::writePng (sheet, "knob-frames"));
}
} // namespace
