/*
 * Tests how the two key trays of the plug-in editor turn parameters, pointer state and enablement
 * into pictures on screen. The fixture owns a processor and its editor; a test sets parameters,
 * then reads the result as patch lists from buildTrayPatches, as the integer from
 * computeTrayState, or as pixels of a tray snapshot. Patches are flattened to text so a whole tray
 * compares with a list of expected lines, while the pixel tests map art units to tray pixels
 * through getTrayOrigin and uiScale. Later tests take the art away, damage it or empty its caches,
 * and check what the tray draws meanwhile.
 */
#include "art_store/Store.h"
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/PresetTestSupport.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <ProductArtResources.h>

namespace
{
using namespace velmora::test;
using tarvel::family::art::ArtRegion;
using tarvel::family::art::Store;
using Patch = VelmoraAudioProcessorEditor::TrayPatch;

// Expected values in the tests are written in exactly this form, x y width height with single
// spaces, so a change to the format breaks every table that holds a rectangle.
juce::String describe (juce::Rectangle<float> r)
{
    return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " + juce::String (r.getHeight());
}

/** One patch as a line: state, lights, lifts and the cell it fills. */
juce::String describe (const Patch& patch)
{
    // This takes a copy, because the appends below change the string in place and the patch is
    // const.
    auto text = patch.stateStem;
    // The tint is printed as eight hex digits with alpha first, so 0xffff2010 reads as ffff2010.
    for (const auto& layer : patch.layers)
        text << " +" << layer.stem << "#" << juce::String::toHexString ((int) layer.tint.colour);
    // A lift is a rounded area of the key with a gain: the tests expect gains above 1 for a
    // hovered key and below 1 for a pressed or dimmed one.
    for (const auto& lift : patch.lifts)
        text << " lift(" << describe ({ lift.x, lift.y, lift.width, lift.height }) << " r" << juce::String (lift.radius) << " g" << juce::String (lift.gain) << ")";
    return text << " @" << describe (patch.area);
}

// One line per patch, in tray order. Returning std::string lets a failed EXPECT_EQ print a
// readable difference of the lines.
std::string describe (const std::vector<Patch>& patches)
{
    juce::StringArray lines;
    for (const auto& patch : patches)
        lines.add (describe (patch));
    return lines.joinIntoString ("\n").toStdString();
}

// Joins with the same separator as describe does for a patch list, so the two sides can be
// compared directly.
std::string lines (const juce::StringArray& expected)
{
    return expected.joinIntoString ("\n").toStdString();
}

/** The product's pictures with the lit ON key's masters damaged. */
const char* damagedLookup (const char* name, int& size)
{
    // The data opens with the PNG signature but holds no valid chunk after it, so the lookup
    // succeeds and the failure comes only when the picture is decoded.
    static const char damaged[] = "\x89PNG\r\n\x1a\n damaged beyond this point";
    if (juce::String (name).startsWith ("bandkeys_m1_"))
    {
        // The array is static, so the returned pointer stays valid after the call, and sizeof
        // counts its bytes including the closing zero.
        size = (int) sizeof (damaged);
        return damaged;
    }
    // Names without that prefix get the real data, which is what lets the damage test expect the
    // neighbouring keys to be unchanged.
    return ProductArtResources::getNamedResource (name, size);
}

/** Pixels of an area that something was drawn on (dimmed keys included). */
int coveredPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    // The limit is 80 of 255, so faint edge pixels are not counted as covered.
    return countPixels (image, area, [] (juce::Colour c) { return c.getAlpha() > 80; });
}

// GoogleTest builds a new fixture for each test, so parameters, the selected band and tray caches
// start afresh. The art Store is reached through getInstance and is not part of the fixture.
class KeyTraysTest : public ::testing::Test
{
public:
    KeyTraysTest()
        : editor (processor)
    {
        // A fixed light colour makes the tints in the expected strings predictable and gives the
        // pixel tests a strong red to look for.
        editor.getVlmLookAndFeel().lightColour = juce::Colour (0xffff2010);
    }

    /** A pointer event over a selector, at a point given in the art units of a tray. */
    void hoverAt (VelmoraAudioProcessorEditor::KeyTrays& tray, juce::Component& selector, juce::Point<float> art, bool down = false)
    {
        // Art units become tray pixels by scaling and then adding the tray's origin; trayPixel
        // does the same and rounds the result.
        const auto inTray = editor.getTrayOrigin (tray) + art * uiScale();
        // A mouse event carries its position relative to its event component, here the selector,
        // so the point has to leave the tray's coordinates first.
        const auto position = selector.getLocalPoint (&tray, inTray);
        // A press is the left button's, as a real one that works a key.
        const juce::ModifierKeys buttons (down ? juce::ModifierKeys::leftButtonModifier : 0);
        // The same position serves as the current point and the point of the press, with one click
        // and no drag, so the event reads as a plain move or press.
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), position, buttons, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &selector, &selector, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
        if (down)
            tray.mouseDown (e);
        else
            tray.mouseMove (e);
    }

    // The smaller of the two ratios to 1120 by 800 decides, held between 0.72 and 1.35. At 1120 by
    // 800 the scale is 1, so one art unit is one pixel.
    float uiScale() const { return juce::jlimit (0.72f, 1.35f, juce::jmin (editor.getHeight() / 800.0f, editor.getWidth() / 1120.0f)); }

    juce::Point<int> trayPixel (VelmoraAudioProcessorEditor::KeyTrays& tray, juce::Point<float> art)
    {
        return (editor.getTrayOrigin (tray) + art * uiScale()).roundToInt();
    }

    // The processor is declared before the editor because members are built in order and destroyed
    // in reverse: the editor is constructed from the processor and must go first.
    VelmoraAudioProcessor processor;
    VelmoraAudioProcessorEditor editor;
};

//==============================================================================
TEST_F (KeyTraysTest, KeysSplitTheirRegionIntoCellsAlongARowOrAColumn)
{
    // This has to be an ASSERT, as the loop below dereferences the result of the same lookup.
    ASSERT_NE (findTrayRegion ("bandkeys"), nullptr);
    EXPECT_EQ (findTrayRegion ("nothing"), nullptr);

    // Neighbouring cells meet halfway between their keys and the outer ones run to the region's
    // edge. The first two band keys span x 943 to 985 and 990 to 1032, so their border is 987.5.
    // Cells leave no gap: 57.5 + 47 + 60.5 gives the region's width of 165. A lone key, as in
    // comp, gets the whole region.
    const struct
    {
        const char* region;
        std::vector<juce::String> cells;
    } table[] = {
        { "bandkeys", { "930 455 57.5 45", "987.5 455 47 45", "1034.5 455 60.5 45" } },
        { "detect", { "930 500 80 54.5", "930 554.5 80 55.5" } },
        { "os", { "355 675 52 50", "407 675 42 50", "449 675 51 50" } },
        { "comp", { "500 675 75 50" } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.region);
        const auto cells = computeKeyCells (*findTrayRegion (row.region));
        std::vector<juce::String> shown;
        for (const auto& cell : cells)
            shown.push_back (describe (cell));
        EXPECT_EQ (shown, row.cells);
    }

    // A region with a size but no keys must yield no cells, not one cell of the full rectangle.
    ArtRegion none;
    none.rect = { 0, 0, 10, 10 };
    EXPECT_TRUE (computeKeyCells (none).empty());
}

//==============================================================================
TEST_F (KeyTraysTest, BandKeysShowTheShownBandsSwitchesLitInTheLightColour)
{
    setPlain (processor, "band3_on", 1.0f);
    setPlain (processor, "band3_solo", 0.0f);
    setPlain (processor, "band3_mute", 1.0f);
    setPlain (processor, "band3_detector", 1.0f);
    setPlain (processor, "band3_mode", 0.0f);
    ASSERT_TRUE (editor.selectBand (2));
    // Set again after the band is selected, so the expected tints hold whatever the selection does
    // to the look and feel.
    editor.getVlmLookAndFeel().lightColour = juce::Colour (0xffff2010);

    // The number after m is a bit mask of the keys shown down, 1 shifted by the key's index, and
    // the number after l is the index of the lit key. MUTE is key 2, hence bandkeys_m4 with
    // bandkeys_l2. Each key is a patch of its own, so two band keys that are on give m1 and m4,
    // not one m5.
    const juce::StringArray expected {
        "bandkeys_m1 +bandkeys_l0#ffff2010 @930 455 57.5 45",
        "bandkeys_m0 @987.5 455 47 45",
        "bandkeys_m4 +bandkeys_l2#ffff2010 @1034.5 455 60.5 45",
        "detect_m0 @930 500 80 54.5",
        "detect_m2 +detect_l1#ffff2010 @930 554.5 80 55.5",
        "bmode_m1 +bmode_l0#ffff2010 @1010 500 90 54.5",
        "bmode_m0 @1010 554.5 90 55.5",
    };
    EXPECT_EQ (describe (editor.buildTrayPatches (editor.getBandTray(), true)), lines (expected));

    // 2 + on 8 + mute 32 + detector 64; the globals are off.
    setPlain (processor, "harmInMode", 0.0f);
    setPlain (processor, "harmComp", 0.0f);
    setPlain (processor, "harmOs", 0.0f);
    setPlain (processor, "lowLatency", 0.0f);
    EXPECT_EQ (editor.computeTrayState(), 106);
}

TEST_F (KeyTraysTest, TheTrayStateHasOneBitOrFieldPerShownSetting)
{
    // The bits start at 8 because the lowest three hold the band index, 0 to 5. harmOs has three
    // values and takes a two-bit field, so 1 gives 512 and 2 gives 1024.
    const struct
    {
        const char* id;
        float value;
        int bits;
    } table[] = {
        { "band1_on", 1.0f, 8 }, { "band1_solo", 1.0f, 16 }, { "band1_mute", 1.0f, 32 }, { "band1_detector", 1.0f, 64 }, { "band1_mode", 1.0f, 128 },
        { "harmInMode", 1.0f, 256 }, { "harmOs", 1.0f, 512 }, { "harmOs", 2.0f, 1024 }, { "harmComp", 1.0f, 2048 }, { "lowLatency", 1.0f, 4096 },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.id) + " " + juce::String (row.value));
        // Clearing every setting before each row keeps the previous row's bit out of the sum. The
        // check for 0 that follows also shows that the first band's index adds nothing.
        for (const auto& other : table)
            setPlain (processor, other.id, 0.0f);
        EXPECT_EQ (editor.computeTrayState(), 0);
        setPlain (processor, row.id, row.value);
        EXPECT_EQ (editor.computeTrayState(), row.bits);
    }

    // Another band's switches do not count; the shown band's index does.
    for (const auto& other : table)
        setPlain (processor, other.id, 0.0f);
    setPlain (processor, "band1_on", 1.0f);
    // The other four switches of the band are cleared so only its solo can add a bit. selectBand
    // counts from 0 and the ids from 1, so index 5 goes with band6 and the sum is 5 + 16 = 21.
    for (const auto* field : { "on", "mute", "detector", "mode" })
        setPlain (processor, velmora::bandParameterId (5, field), 0.0f);
    setPlain (processor, "band6_solo", 1.0f);
    ASSERT_TRUE (editor.selectBand (5));
    EXPECT_EQ (editor.computeTrayState(), 5 + 16);
}

TEST_F (KeyTraysTest, HoverAndPressBrightenOrDarkenTheKeyUnderThePointer)
{
    setPlain (processor, "band1_detector", 0.0f);
    auto& tray = editor.getBandTray();
    auto& detect = *editor.getBandGroup (0).detect;

    // A key reacts within its face plus 2 units on each side, near edges included and far edges
    // excluded. RMS spans 946 to 1001 by 515 to 551, so it starts at 944, 513 and ends before y
    // 553, while PEAK below starts at 556. A point at y 554 thus hits neither, though it lies in
    // the first cell, which ends at 554.5.
    const struct
    {
        juce::Point<float> at;
        const char* region;
        int key;
    } table[] = {
        { { 944.0f, 513.0f }, "detect", 0 }, // the 2-unit margin's corner counts
        { { 943.9f, 530.0f }, "", -1 }, // just outside the margin
        { { 960.0f, 554.0f }, "", -1 }, // between the keys, in the first cell
        { { 960.0f, 556.0f }, "detect", 1 }, // the second cell reaches the margin
        { { 1030.0f, 520.0f }, "bmode", 0 },
        { { 1080.0f, 596.0f }, "", -1 }, // the far margin is exclusive
        { { 1077.9f, 595.9f }, "bmode", 1 },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.at.x) + ", " + juce::String (row.at.y));
        // The event names the detector selector in each row, yet points over the MODE keys must
        // find bmode: the position decides, not the component.
        hoverAt (tray, detect, row.at);
        EXPECT_EQ (tray.hoveredRegion, row.region);
        EXPECT_EQ (tray.hoveredKey, row.key);
    }

    // Patch 3 is the first detector key, since patches 0 to 2 are the band keys; patch 4 is the
    // second. The hover lift lies 2.6 units inside the face, so 946 becomes 948.6 and the width 55
    // becomes 49.8, while pressed and dimmed lifts lie 1 unit inside.
    hoverAt (tray, detect, { 960.0f, 530.0f });
    EXPECT_EQ (describe (editor.buildTrayPatches (tray, true)[3]), "detect_m1 +detect_l0#ffff2010 lift(948.6 517.6 49.8 30.8 r1.4 g1.45) @930 500 80 54.5");
    EXPECT_EQ (describe (editor.buildTrayPatches (tray, false)[3]), "detect_m1 +detect_l0#ffff2010 @930 500 80 54.5") << "preloading hovers nothing";

    // The detector parameter is still 0, so PEAK is pressed without being chosen. It takes the m2
    // picture but no light layer, because light follows the setting and not the finger.
    hoverAt (tray, detect, { 960.0f, 570.0f }, true);
    EXPECT_TRUE (tray.pressed);
    EXPECT_EQ (describe (editor.buildTrayPatches (tray, true)[4]), "detect_m2 lift(947 559 53 34 r2.2 g0.6) @930 554.5 80 55.5")
        << "a pressed key shows its down picture, unlit";

    // No mouseUp comes first, so leaving must by itself drop both the hover and the pressed
    // picture.
    tray.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &detect, &detect,
                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (tray.hoveredKey, -1);
    EXPECT_EQ (describe (editor.buildTrayPatches (tray, true)[4]), "detect_m0 @930 554.5 80 55.5");

    // A disabled selector's keys are dimmed, hovered or not, and never lit.
    hoverAt (tray, detect, { 960.0f, 530.0f });
    // The pointer still rests on the first key here, yet its gain is a dimming one and not the
    // hover's 1.45. The chosen key keeps its down picture with gain 0.65, and the other one gets
    // 0.3.
    detect.setEnabled (false);
    const auto patches = editor.buildTrayPatches (tray, true);
    EXPECT_EQ (describe (patches[3]), "detect_m1 lift(947 516 53 34 r2.2 g0.65) @930 500 80 54.5");
    EXPECT_EQ (describe (patches[4]), "detect_m0 lift(947 559 53 34 r2.2 g0.3) @930 554.5 80 55.5");
}

TEST_F (KeyTraysTest, TheButtonKeysFollowTheirButtonsPointerState)
{
    setPlain (processor, "band1_solo", 0.0f);
    auto& solo = *editor.getBandGroup (0).solo;

    // The button's own state is set directly and no pointer event reaches the tray, so the lift
    // can only come from the button.
    solo.setState (juce::Button::buttonOver);
    EXPECT_EQ (describe (editor.buildTrayPatches (editor.getBandTray(), true)[1]), "bandkeys_m0 lift(992.6 470.6 36.8 13.8 r1.4 g1.45) @987.5 455 47 45");
    solo.setState (juce::Button::buttonDown);
    EXPECT_EQ (describe (editor.buildTrayPatches (editor.getBandTray(), true)[1]), "bandkeys_m2 lift(991 469 40 17 r2.2 g0.6) @987.5 455 47 45");
    EXPECT_EQ (describe (editor.buildTrayPatches (editor.getBandTray(), false)[1]), "bandkeys_m0 @987.5 455 47 45");
    // The button was held down until now; the expected patch shows neither that press nor a
    // dimming lift, unlike the keys of a disabled selector.
    solo.setEnabled (false);
    EXPECT_EQ (describe (editor.buildTrayPatches (editor.getBandTray(), true)[1]), "bandkeys_m0 @987.5 455 47 45") << "band keys never dim";
}

TEST_F (KeyTraysTest, TheEngineTrayDimsWhatTheHarmonicsModeSwitchesOff)
{
    // The rows separate two causes. With harmInMode at 0, both os and comp are dimmed; with it at
    // 1, low latency dims os alone; with low latency off as well, both are live and lit. harmOs
    // and harmComp stay at 1 throughout, so each change comes from the row's two values.
    const struct
    {
        float audible, lowLatency;
        juce::StringArray expected;
    } table[] = {
        { 0.0f, 0.0f, { "emode_m1 +emode_l0#ffff2010 @170 675 94 50", "emode_m0 @264 675 91 50",
                        "os_m0 lift(368 691 36 23 r2.2 g0.3) @355 675 52 50", "os_m2 lift(410 691 36 23 r2.2 g0.65) @407 675 42 50",
                        "os_m0 lift(452 691 36 23 r2.2 g0.3) @449 675 51 50", "comp_m1 lift(510 691 54 23 r2.2 g0.65) @500 675 75 50" } },
        { 1.0f, 1.0f, { "emode_m0 @170 675 94 50", "emode_m2 +emode_l1#ffff2010 @264 675 91 50",
                        "os_m0 lift(368 691 36 23 r2.2 g0.3) @355 675 52 50", "os_m2 lift(410 691 36 23 r2.2 g0.65) @407 675 42 50",
                        "os_m0 lift(452 691 36 23 r2.2 g0.3) @449 675 51 50", "comp_m1 +comp_l0#ffff2010 @500 675 75 50" } },
        { 1.0f, 0.0f, { "emode_m0 @170 675 94 50", "emode_m2 +emode_l1#ffff2010 @264 675 91 50", "os_m0 @355 675 52 50",
                        "os_m2 +os_l1#ffff2010 @407 675 42 50", "os_m0 @449 675 51 50", "comp_m1 +comp_l0#ffff2010 @500 675 75 50" } },
    };

    setPlain (processor, "harmOs", 1.0f);
    setPlain (processor, "harmComp", 1.0f);
    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.audible) + " " + juce::String (row.lowLatency));
        setPlain (processor, "harmInMode", row.audible);
        setPlain (processor, "lowLatency", row.lowLatency);
        EXPECT_EQ (describe (editor.buildTrayPatches (editor.getEngineTray(), true)), lines (row.expected));
    }
}

//==============================================================================
TEST_F (KeyTraysTest, TraysPaintTheirKeysLitAndCacheTheComposite)
{
    setPlain (processor, "band1_on", 0.0f);
    auto& tray = editor.getBandTray();
    ASSERT_FALSE (tray.getBounds().isEmpty());
    const auto onKey = trayPixel (tray, { 964.0f, 477.0f });
    ASSERT_TRUE (tray.getLocalBounds().contains (onKey));

    const auto off = tray.createComponentSnapshot (tray.getLocalBounds());
    EXPECT_TRUE (tray.getCache().key.startsWith ("1120x800|bandkeys_m0@930 455 57.5 45|bandkeys_m0@987.5"));
    // Copying a juce::Image shares its pixels, and holding this copy keeps them alive. A rebuilt
    // composite therefore cannot land at the same address, which makes the identity check below
    // meaningful.
    const auto offCache = tray.getCache().image;
    ASSERT_TRUE (offCache.isValid());
    EXPECT_EQ (offCache.getBounds().getWidth(), 1100 - 930) << "from the band keys to the end of the MODE cells";
    EXPECT_EQ (offCache.getBounds().getHeight(), 610 - 455);

    tray.createComponentSnapshot (tray.getLocalBounds());
    EXPECT_EQ (tray.getCache().image.getPixelData(), offCache.getPixelData()) << "the same keys reuse the composite";

    // The setting changes one stem in the key, from m0 to m1, and adds the light layer with its
    // tint, so the cached composite no longer matches and is rebuilt.
    setPlain (processor, "band1_on", 1.0f);
    const auto on = tray.createComponentSnapshot (tray.getLocalBounds());
    EXPECT_TRUE (tray.getCache().key.startsWith ("1120x800|bandkeys_m1@930 455 57.5 45|bandkeys_l0|ffff2010:1000:0:1000|bandkeys_m0"));

    // Grey gives 0 and the test's light colour 255 - 16 = 239, so a result above 60 marks a
    // clearly tinted pixel whatever its brightness.
    const auto redness = [] (juce::Colour c) { return (int) c.getRed() - (int) c.getBlue(); };
    // The face glows around the label, not on its letters: look at the whole key.
    const auto area = juce::Rectangle<int> (trayPixel (tray, { 943.0f, 468.0f }), trayPixel (tray, { 985.0f, 487.0f }));
    EXPECT_GT (countPixels (on, area, [&] (juce::Colour c) { return redness (c) > 60; }), countPixels (off, area, [&] (juce::Colour c) { return redness (c) > 60; }) + 40)
        << "the lit key glows in the light colour";

    // The captions sit above the selector keys.
    const auto caption = trayPixel (tray, { 941.0f, 491.0f });
    EXPECT_GT (brightestIn (on, { caption.x, caption.y, 65, 15 }), 0.3f);
    writePng (on, "key-tray-band");
}

/** WCAG relative luminance of an sRGB colour. */
double relativeLuminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v)
    {
        const auto x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

/** The WCAG contrast between a key's label and its face, read from the drawn
    key: the label is the darkest of the face's middle, the face its typical
    pixel there. */
double labelContrast (const juce::Image& image, juce::Rectangle<int> key)
{
    // Trims the rounded rim and its shading. A key of 42 by 19 pixels loses 4 on each side and
    // leaves 34 by 11, or 374 samples.
    const auto middle = key.reduced (juce::jmax (2, key.getWidth() / 10), juce::jmax (2, key.getHeight() / 4));
    std::vector<double> levels;
    for (int y = middle.getY(); y < middle.getBottom(); ++y)
        for (int x = middle.getX(); x < middle.getRight(); ++x)
            levels.push_back (relativeLuminance (image.getPixelAt (x, y)));
    // Too few samples for percentiles, or none to index at all. The result 0 lies below any real
    // contrast, which is at least 1, so the caller's check fails instead of passing by chance.
    if (levels.size() < 20)
        return 0.0;
    std::sort (levels.begin(), levels.end());
    // Percentiles are steadier than the extremes, which one stray pixel could set. With 374
    // samples the label is read at index 7 and the face at 261; multiplying before dividing keeps
    // the integer arithmetic from rounding to 0.
    const auto label = levels[levels.size() * 2 / 100], face = levels[levels.size() * 70 / 100];
    return (juce::jmax (label, face) + 0.05) / (juce::jmin (label, face) + 0.05);
}

TEST_F (KeyTraysTest, LitKeyLabelsStandOutFromTheirFacesInEveryBandColour)
{
    // This lights the first key of emode, the one measured as DET below. The settings in the loop
    // likewise light the other three measured keys.
    setPlain (processor, "harmInMode", 0.0f);
    for (int band = 0; band < 6; ++band)
    {
        const auto n = juce::String (band + 1);
        setPlain (processor, "band" + n + "_on", 1.0f);
        setPlain (processor, "band" + n + "_detector", 1.0f);
        setPlain (processor, "band" + n + "_mode", 0.0f);
        // The fixture's fixed light colour is not put back afterwards, so the labels are judged in
        // the colour in force once this band is shown.
        editor.selectBand (band);
        editor.refreshBandStatus();

        const auto keyArea = [this] (VelmoraAudioProcessorEditor::KeyTrays& tray, const char* region, int key)
        {
            // The result is dereferenced at once, so the name must be a known tray region and the
            // index one of its keys.
            const auto* r = findTrayRegionOrDesign (region);
            const auto k = r->keys[(size_t) key];
            const auto topLeft = trayPixel (tray, k.getPosition());
            const auto bottomRight = trayPixel (tray, k.getBottomRight());
            return juce::Rectangle<int> (topLeft, bottomRight);
        };

        const auto bandTray = editor.getBandTray().createComponentSnapshot (editor.getBandTray().getLocalBounds());
        const auto engineTray = editor.getEngineTray().createComponentSnapshot (editor.getEngineTray().getLocalBounds());
        writePng (bandTray, "key-contrast-band" + n);
        const struct
        {
            const char* label;
            double contrast;
        } keys[] = {
            { "ON", labelContrast (bandTray, keyArea (editor.getBandTray(), "bandkeys", 0)) },
            { "PEAK", labelContrast (bandTray, keyArea (editor.getBandTray(), "detect", 1)) },
            { "DOWN", labelContrast (bandTray, keyArea (editor.getBandTray(), "bmode", 0)) },
            { "DET", labelContrast (engineTray, keyArea (editor.getEngineTray(), "emode", 0)) },
        };
        for (const auto& k : keys)
        {
            // 4.5 is the WCAG AA minimum for text of normal size.
            EXPECT_GE (k.contrast, 4.5) << "band " << n << ", lit " << k.label;
        }
    }
}

TEST_F (KeyTraysTest, WithoutTheirArtSetTheKeysAreDrawnWithTheirLabels)
{
    setPlain (processor, "band1_on", 1.0f);
    setPlain (processor, "harmInMode", 0.0f);
    for (auto* tray : { &editor.getBandTray(), &editor.getEngineTray() })
        tray->setArtSetName ("velmora-absent");
    // Lays the trays out again under the absent set, so the bounds checked below come from a
    // layout made without its art.
    editor.resized();

    for (auto* tray : { &editor.getBandTray(), &editor.getEngineTray() })
    {
        SCOPED_TRACE (tray->isBandTray ? "band" : "engine");
        ASSERT_FALSE (tray->getBounds().isEmpty());
        const auto image = tray->createComponentSnapshot (tray->getLocalBounds());
        ASSERT_TRUE (tray->getCache().image.isValid()) << "drawn keys are finished art";
        writePng (image, tray->isBandTray ? "key-tray-band-drawn" : "key-tray-engine-drawn");

        const auto patches = editor.buildTrayPatches (*tray, true);
        // The band tray has 3 band keys, 2 detector and 2 mode keys; the engine tray has 2 mode
        // keys, 3 for os and 1 for comp.
        ASSERT_EQ (patches.size(), tray->isBandTray ? 7u : 6u);
        for (const auto& patch : patches)
        {
            SCOPED_TRACE (patch.label);
            // An empty stem means the patch has no picture, so the key has to be drawn from its
            // label and key rectangle.
            EXPECT_TRUE (patch.stateStem.isEmpty());
            const auto topLeft = trayPixel (*tray, patch.key.getTopLeft()), bottomRight = trayPixel (*tray, patch.key.getBottomRight());
            // Two pixels are taken off each side to leave out the rounded corners. A key of 42 by
            // 19 leaves 38 by 15, or 570 pixels, of which more than 513 must be covered.
            const auto key = juce::Rectangle<int>::leftTopRightBottom (topLeft.x, topLeft.y, bottomRight.x, bottomRight.y).reduced (2);
            EXPECT_GT (coveredPixels (image, key), key.getWidth() * key.getHeight() * 9 / 10) << "the key's face";
            EXPECT_GT (brightestIn (image, key), 0.55f) << "its label";
        }
    }

    const auto band = editor.getBandTray().createComponentSnapshot (editor.getBandTray().getLocalBounds());
    const auto redIn = [&] (juce::Point<float> art)
    {
        // The point is the middle of a key, and the 30 by 12 box around it stays inside the face
        // of a 42 by 19 key.
        const auto at = trayPixel (editor.getBandTray(), art);
        return countPixels (band, { at.x - 15, at.y - 6, 30, 12 }, [] (juce::Colour c) { return c.getRed() > c.getBlue() + 60; });
    };
    EXPECT_GT (redIn ({ 964.0f, 477.0f }), 10) << "ON is lit in the light colour";
    EXPECT_EQ (redIn ({ 1011.0f, 477.0f }), 0) << "SOLO is not";

    // The drawn keys take the pointer as the pictures do.
    hoverAt (editor.getBandTray(), *editor.getBandGroup (0).detect, { 960.0f, 530.0f });
    EXPECT_EQ (editor.getBandTray().hoveredRegion, "detect");
}

TEST_F (KeyTraysTest, AKeyWhosePictureIsDamagedIsDrawnTheOthersKeepTheirPictures)
{
    // The set has the product's full list of names and differs only in its lookup function. It is
    // registered under its own name, so trays using another set are not affected.
    Store::getInstance()->registerSet ("velmora-damaged", { ProductArtResources::namedResourceList, ProductArtResources::originalFilenames,
                                                            ProductArtResources::namedResourceListSize, damagedLookup });
    setPlain (processor, "band1_on", 1.0f);
    auto& tray = editor.getBandTray();
    // Taken before the switch as the reference. No layout runs between the two snapshots, so they
    // can be compared pixel by pixel.
    const auto pictured = tray.createComponentSnapshot (tray.getLocalBounds());
    tray.setArtSetName ("velmora-damaged");
    const auto damaged = tray.createComponentSnapshot (tray.getLocalBounds());
    writePng (damaged, "key-tray-band-damaged");

    const auto keyArea = [&] (juce::Rectangle<float> art)
    {
        const auto topLeft = trayPixel (tray, art.getTopLeft()), bottomRight = trayPixel (tray, art.getBottomRight());
        return juce::Rectangle<int>::leftTopRightBottom (topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    };
    const auto differing = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        // Any difference in colour or alpha counts, so a result of 0 means the area is identical.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += pictured.getPixelAt (x, y) != damaged.getPixelAt (x, y) ? 1 : 0;
        return count;
    };

    // At scale 1 this key has 42 x 19 = 798 pixels, so more than 199 must differ to show that it
    // was drawn anew.
    const auto on = keyArea ({ 943, 468, 42, 19 });
    EXPECT_GT (coveredPixels (damaged, on.reduced (2)), on.reduced (2).getWidth() * on.reduced (2).getHeight() * 9 / 10);
    EXPECT_GT (differing (on), on.getWidth() * on.getHeight() / 4) << "ON is drawn, not pictured";
    EXPECT_EQ (differing (keyArea ({ 990, 468, 42, 19 })), 0) << "SOLO keeps its picture";
    EXPECT_EQ (differing (keyArea ({ 946, 515, 55, 36 })), 0) << "so does RMS";
}

TEST_F (KeyTraysTest, OnScreenMissingArtKeepsTheLastCompositeUntilTheWorkersFinish)
{
    setPlain (processor, "band1_on", 0.0f);
    // Being on the desktop is what matters here: the other snapshot tests stay off it and get
    // finished art from a single snapshot, while here missing art is left to workers.
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& tray = editor.getBandTray();

    // Art from before: the composite of the keys as they were.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          // The condition paints on each pass before it looks,
                                          // because painting is what brings the cached composite
                                          // up to date.
                                          tray.createComponentSnapshot (tray.getLocalBounds());
                                          return tray.getCache().image.isValid();
                                      },
                                      10000));
    // A copy of the key, so it keeps the old value when the tray's cache is replaced.
    const auto before = tray.getCache().key;

    // The caches are emptied after the first composite exists and before the setting changes.
    // Otherwise the m1 picture might already be loaded, and there would be no waiting state to
    // observe.
    Store::getInstance()->clearCaches();
    setPlain (processor, "band1_on", 1.0f);
    tray.createComponentSnapshot (tray.getLocalBounds());
    EXPECT_EQ (tray.getCache().key, before) << "the old keys show while the new ones are made";

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          tray.createComponentSnapshot (tray.getLocalBounds());
                                          return tray.getCache().key != before;
                                      },
                                      10000));
    EXPECT_TRUE (tray.getCache().key.startsWith ("1120x800|bandkeys_m1@"));
    editor.removeFromDesktop();
}

TEST_F (KeyTraysTest, TheFrameRepaintsBothTraysWhenTheirStateChanges)
{
    setPlain (processor, "harmComp", 0.0f);
    editor.addToDesktop (0);
    editor.setVisible (true);
    // The state is a sum of non-negative fields, so -1 matches no real state and the first frame
    // must count as a change.
    ASSERT_EQ (editor.getTrayState(), -1);

    editor.updateFrame (16.0f);
    EXPECT_EQ (editor.getTrayState(), editor.computeTrayState());

    // Setting the parameter alone leaves the stored state as it was; only the next updateFrame
    // compares and takes over the new value.
    setPlain (processor, "harmComp", 1.0f);
    const auto changed = editor.computeTrayState();
    EXPECT_NE (changed, editor.getTrayState());
    editor.updateFrame (16.0f);
    EXPECT_EQ (editor.getTrayState(), changed);
    editor.removeFromDesktop();
}

TEST_F (KeyTraysTest, TraysFollowTheUiScaleAndTheirAnchors)
{
    // Both ratios are exactly 1.35 here, 1080 / 800 and 1512 / 1120, which is also the upper limit
    // of the scale.
    editor.setSize (1512, 1080);
    ASSERT_FLOAT_EQ (uiScale(), 1.35f);
    for (auto* tray : { &editor.getBandTray(), &editor.getEngineTray() })
    {
        SCOPED_TRACE (tray->isBandTray ? "band" : "engine");
        // The casts give both branches one pointer type, which the conditional operator needs for
        // two different component classes.
        const auto anchor = tray->isBandTray ? (juce::Component*) editor.getBandGroup (0).on.get() : (juce::Component*) editor.getModeSelector();
        const auto designed = getTrayAnchor (tray->isBandTray);
        // The tray sits at whole pixels while the scaled art position may be fractional, so the
        // origin has to carry the remainder for the sum to meet the anchor within 0.01.
        const auto placed = tray->getPosition().toFloat() + editor.getTrayOrigin (*tray) + designed.getPosition() * 1.35f;
        EXPECT_NEAR (placed.x, (float) anchor->getX(), 0.01f);
        EXPECT_NEAR (placed.y, (float) anchor->getY(), 0.01f);

        tray->createComponentSnapshot (tray->getLocalBounds());
        // The editor's size leads the cache key, so a composite made at another size is never
        // taken for this one.
        EXPECT_TRUE (tray->getCache().key.startsWith ("1512x1080|"));
    }
}
} // namespace
