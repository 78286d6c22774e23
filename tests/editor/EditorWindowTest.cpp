/*
 * Checks the editor window as a whole: its layout at fixed and random sizes, header texts,
 * painting, the drivers that make its frames, and how its controls follow the processor. Time is
 * under the tests' control: they pass made-up time stamps to onVBlank(), replace the watchdog's
 * clock, or call updateFrame() directly. State changed on the processor reaches the buttons and
 * meters only through such a frame, so the tests change, run a frame and then read. Window sizes
 * are remembered in a settings file shared between editors, which the fixture clears before and
 * after a test.
 */
#include "art_store/ArtUsers.h"
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/LockHeldElsewhere.h"
#include "support/MessageLoop.h"
#include "support/PresetTestSupport.h"
#include "support/Snapshot.h"
#include "ui_kit/SettingsTestSupport.h"
#include "ui_kit/SharedSettings.h"
#include "ui_kit/glass/GlassPainters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace velmora::test;
using Rect = juce::Rectangle<int>;

/** An editor on the desktop, with no frame run yet: the tests call the frame
    drivers themselves and never run the message loop between two calls, so
    no real vertical blank comes in between, and no news from the window
    system either (another test's window covering this one would stop its
    frames). */
class EditorWindowTest : public ::testing::Test
{
public:
    // Sizes the tests set are remembered like a user's: every test starts and
    // ends without a remembered size.
    EditorWindowTest() { forgetSizes(); }

    // The file goes last, so that anything the closing editor or its pending messages write to it
    // is removed as well. A size left behind would open the next test's editor at something other
    // than 1120 x 800.
    ~EditorWindowTest() override
    {
        editor.reset();
        runMessageLoopFor (10);
        forgetSizes();
    }

    static void forgetSizes()
    {
        const auto file = orvan::ui::detail::SharedSettingsFile::getDefaultUserFile();
        file.deleteFile();
        removeSettingsLockFile (file);
    }

    void openEditor()
    {
        // createEditor() hands over ownership of a plain juce::AudioProcessorEditor, which the
        // unique_ptr takes. The static_cast relies on this processor creating exactly this editor
        // type.
        editor.reset (static_cast<VelmoraAudioProcessorEditor*> (processor.createEditor()));
        editor->addToDesktop (0);
        editor->setTopLeftPosition (40, 40);
        editor->setVisible (true);
    }

    /** A time well after every real vertical blank seen so far. */
    static double freshTime() { return juce::Time::getMillisecondCounterHiRes() * 0.001 + 1000.0; }

    // Declared first and so destroyed last: the editor refers to the processor for as long as it
    // lives.
    VelmoraAudioProcessor processor;
    std::unique_ptr<VelmoraAudioProcessorEditor> editor;
};

//==============================================================================
struct LayoutCase
{
    int width, height;
    Rect header, options, linkAll, chip, redo, undo, copy, b, a, preset;
    Rect footer, footerCaption, strip, comp, flow, display, inputMeter, outputMeter, bar, floatingBar, status;
};

// Names the size in failure messages. Google Test looks it up by argument type, so it has to share
// a namespace with LayoutCase.
void PrintTo (const LayoutCase& c, std::ostream* out)
{
    *out << c.width << " x " << c.height;
}

class EditorLayoutTest : public EditorWindowTest,
                         public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P (EditorLayoutTest, PlacesEveryAreaAndChildAtItsScaledDesignPosition)
{
    const auto& c = GetParam();
    openEditor();
    // Sets the size directly. The two asserts stop the test if the window did not take it, since
    // every rectangle below would then differ for that one reason.
    editor->setSize (c.width, c.height);
    ASSERT_EQ (editor->getWidth(), c.width);
    ASSERT_EQ (editor->getHeight(), c.height);

    EXPECT_EQ (editor->getHeaderArea(), c.header);
    EXPECT_EQ (editor->getOptionsButton().getBounds(), c.options);
    EXPECT_EQ (editor->getLinkAllButton().getBounds(), c.linkAll);
    EXPECT_EQ (editor->getUpdateChipArea(), c.chip);
    EXPECT_EQ (editor->getRedoButton().getBounds(), c.redo);
    EXPECT_EQ (editor->getUndoButton().getBounds(), c.undo);
    EXPECT_EQ (editor->getCopyButton().getBounds(), c.copy);
    EXPECT_EQ (editor->getSlotBButton().getBounds(), c.b);
    EXPECT_EQ (editor->getSlotAButton().getBounds(), c.a);
    EXPECT_EQ (editor->getPresetBox().getBounds(), c.preset);
    EXPECT_EQ (editor->getFooterArea(), c.footer);
    EXPECT_EQ (editor->getFooterCaptionArea(), c.footerCaption);
    EXPECT_EQ (editor->getStripArea(), c.strip);
    EXPECT_EQ (editor->getCompButton().getBounds(), c.comp);
    EXPECT_EQ (editor->getFlowArea(), c.flow);
    EXPECT_EQ (editor->getDisplay().getBounds(), c.display);
    EXPECT_EQ (editor->getInputMeter().getBounds(), c.inputMeter);
    EXPECT_EQ (editor->getOutputMeter().getBounds(), c.outputMeter);
    EXPECT_EQ (editor->getBarArea(), c.bar);
    EXPECT_EQ (editor->getFloatingBar().getBounds(), c.floatingBar);
    // A resize has to mark the stored background as outdated. This is checked before the snapshot
    // further down paints the window.
    EXPECT_TRUE (editor->isBackgroundDirty());

    editor->layoutBandControls (0);
    EXPECT_EQ (editor->getStatusArea(), c.status);

    // The message loop runs only after all the geometry has been compared. The picture is written
    // for people to look at and takes part in no check.
    runMessageLoopFor (30);
    writePng (editor->createComponentSnapshot (editor->getLocalBounds()),
              "editor-window-" + juce::String (c.width) + "x" + juce::String (c.height));
}

INSTANTIATE_TEST_SUITE_P (
    Sizes,
    EditorLayoutTest,
    ::testing::Values (
        // The design size: every length as drawn.
        LayoutCase { 1120, 800, { 0, 0, 1120, 46 }, { 1074, 11, 30, 24 }, { 980, 9, 86, 28 }, { 852, 11, 118, 24 }, { 786, 9, 56, 28 }, { 730, 9, 56, 28 }, { 666, 9, 50, 28 }, { 640, 9, 24, 28 }, { 616, 9, 24, 28 }, { 373, 9, 229, 28 }, { 0, 752, 1120, 48 }, { 222, 757, 486, 38 }, { 0, 618, 1120, 134 }, { 506, 687, 62, 31 }, { 594, 644, 338, 101 }, { 0, 46, 1120, 572 }, { 8, 54, 36, 384 }, { 1076, 54, 36, 384 }, { 14, 458, 1092, 152 }, { -12, 432, 1144, 204 }, { 34, 465, 847, 22 } },
        // The smallest window, at scale 0.825.
        LayoutCase { 924, 660, { 0, 0, 924, 38 }, { 886, 9, 25, 20 }, { 808, 7, 71, 24 }, { 703, 9, 97, 20 }, { 649, 7, 46, 24 }, { 603, 7, 46, 24 }, { 550, 7, 41, 24 }, { 528, 7, 20, 24 }, { 508, 7, 20, 24 }, { 307, 7, 189, 24 }, { 0, 620, 924, 40 }, { 182, 624, 404, 32 }, { 0, 509, 924, 111 }, { 418, 566, 51, 26 }, { 490, 531, 280, 83 }, { 0, 38, 924, 471 }, { 7, 45, 30, 316 }, { 887, 45, 30, 316 }, { 12, 377, 900, 125 }, { -14, 351, 952, 177 }, { 28, 383, 699, 18 } },
        // Wider only: scale 1, the surplus to the title, flow and display.
        LayoutCase { 1400, 800, { 0, 0, 1400, 46 }, { 1354, 11, 30, 24 }, { 1260, 9, 86, 28 }, { 1132, 11, 118, 24 }, { 1066, 9, 56, 28 }, { 1010, 9, 56, 28 }, { 946, 9, 50, 28 }, { 920, 9, 24, 28 }, { 896, 9, 24, 28 }, { 653, 9, 229, 28 }, { 0, 752, 1400, 48 }, { 222, 757, 766, 38 }, { 0, 618, 1400, 134 }, { 506, 687, 62, 31 }, { 594, 644, 618, 101 }, { 0, 46, 1400, 572 }, { 8, 54, 36, 384 }, { 1356, 54, 36, 384 }, { 14, 458, 1372, 152 }, { -12, 432, 1424, 204 }, { 34, 465, 1127, 22 } },
        // The largest window: scale 1.5 clamped to 1.35.
        LayoutCase { 1680, 1200, { 0, 0, 1680, 62 }, { 1618, 15, 40, 32 }, { 1491, 12, 116, 38 }, { 1318, 15, 159, 32 }, { 1228, 12, 76, 38 }, { 1152, 12, 76, 38 }, { 1065, 12, 68, 38 }, { 1030, 12, 32, 38 }, { 998, 12, 32, 38 }, { 670, 12, 309, 38 }, { 0, 1135, 1680, 65 }, { 300, 1142, 823, 51 }, { 0, 954, 1680, 181 }, { 684, 1048, 84, 42 }, { 803, 989, 623, 137 }, { 0, 62, 1680, 892 }, { 11, 73, 49, 638 }, { 1620, 73, 49, 638 }, { 19, 738, 1642, 205 }, { -7, 712, 1694, 257 }, { 46, 747, 1311, 30 } }),
    [] (const ::testing::TestParamInfo<LayoutCase>& info)
    { return std::to_string (info.param.width) + "x" + std::to_string (info.param.height); });

TEST_F (EditorWindowTest, AtAnyAllowedSizeChildrenStayInsideAndTheHeaderStaysPackedRight)
{
    openEditor();
    // The fixed seed repeats the same 60 sizes from run to run with the same standard library, so
    // a failing size can be reproduced. Both ranges include their ends, which are the window's
    // limits.
    std::mt19937 random (20261226);
    std::uniform_int_distribution<int> widths (924, 1680), heights (660, 1200);

    for (int i = 0; i < 60; ++i)
    {
        const auto w = widths (random), h = heights (random);
        editor->setSize (w, h);
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        const auto window = editor->getLocalBounds();

        // Right to left with the scaled gaps between them, nothing overlapping.
        const auto s = juce::jlimit (0.72f, 1.35f, juce::jmin ((float) h / 800.0f, (float) w / 1120.0f));
        // Rounds each length separately, as the layout must do to match to the pixel. At 924 x 660
        // the scale is 0.825: px (16) is 13 and px (30) is 25, so the options button spans 886 to
        // 911. The lower limit of 0.72 is not reached here, since the smallest allowed window
        // already gives 0.825.
        const auto px = [s] (float n)
        { return juce::roundToInt (n * s); };

        // Header children from right to left, each with the gap to the neighbour on its right. The
        // first gap is not used, because the loop starts at the second entry; the options button
        // is checked against the window's edge instead.
        const std::vector<std::pair<Rect, int>> header {
            { editor->getOptionsButton().getBounds(), 0 },
            { editor->getLinkAllButton().getBounds(), px (8) },
            { editor->getUpdateChipArea(), px (10) },
            { editor->getRedoButton().getBounds(), px (10) },
            { editor->getUndoButton().getBounds(), 0 },
            { editor->getCopyButton().getBounds(), px (14) },
            { editor->getSlotBButton().getBounds(), px (2) },
            { editor->getSlotAButton().getBounds(), 0 },
            { editor->getPresetBox().getBounds(), px (14) },
        };

        EXPECT_EQ (editor->getOptionsButton().getRight(), w - px (16));
        for (size_t k = 1; k < header.size(); ++k)
        {
            const auto& right = header[k - 1].first;
            const auto& left = header[k].first;
            // The options button and the chip are narrowed inside their slots.
            const auto rightSlotX = k - 1 == 0 ? w - px (16) - px (30) : (k - 1 == 2 ? right.getX() - (px (118) - right.getWidth()) / 2 : right.getX());
            // At the design size LINK ALL ends at 980 + 86 = 1066, and its gap of 8 leads to 1074,
            // which is 1120 - 16 - 30, the left edge of the options slot. Working from slots and
            // not from the drawn buttons keeps the sum exact where a button is narrower than its
            // slot.
            EXPECT_EQ (left.getRight() + header[k].second, rightSlotX) << "header child " << k;
            EXPECT_TRUE (window.contains (left)) << "header child " << k;
            EXPECT_FALSE (left.intersects (right)) << "header child " << k;
        }

        // The floating bar is left out on purpose: its margin carries it past the sides of the
        // window, to x = -12 at the design size. The casts give the list one common element type.
        for (auto* child : { (juce::Component*) &editor->getInputMeter(), (juce::Component*) &editor->getOutputMeter(), (juce::Component*) &editor->getCompButton() })
            EXPECT_TRUE (window.contains (child->getBounds())) << child->getName();

        for (const auto& area : { editor->getHeaderArea(), editor->getFooterArea(), editor->getStripArea(), editor->getDisplay().getBounds(), editor->getBarArea(), editor->getFlowArea(), editor->getFooterCaptionArea() })
            EXPECT_TRUE (window.contains (area)) << area.toString();

        // Header, display, strip and footer tile the window from top to bottom.
        EXPECT_EQ (editor->getDisplay().getBounds().getY(), editor->getHeaderArea().getBottom());
        EXPECT_EQ (editor->getStripArea().getY(), editor->getDisplay().getBounds().getBottom());
        EXPECT_EQ (editor->getFooterArea().getY(), editor->getStripArea().getBottom());
        EXPECT_EQ (editor->getFooterArea().getBottom(), h);
        EXPECT_TRUE (editor->getDisplay().getBounds().contains (editor->getBarArea()));
        EXPECT_FALSE (editor->getInputMeter().getBounds().intersects (editor->getBarArea()));
        EXPECT_FALSE (editor->getOutputMeter().getBounds().intersects (editor->getBarArea()));
        // The margin is 26 pixels at every scale: a bar at x = 14 and 1092 wide gives a component
        // at x = -12 and 1144 wide.
        EXPECT_EQ (editor->getFloatingBar().getBounds(), editor->getBarArea().expanded (26));
    }
}

TEST_F (EditorWindowTest, BandLayoutIgnoresBandsOutsideTheSix)
{
    openEditor();
    // A knob of band 0 stands for the whole band layout. It is held by reference, so each
    // getBounds() below reads its current position.
    auto& threshold = *editor->getBandGroup (0).knobs[BandControlGroup::threshold];
    const auto status = editor->getStatusArea();
    const auto knob = threshold.getBounds();
    editor->setSize (1300, 900);
    const auto resizedKnob = threshold.getBounds();
    // Shows that the resize alone lays the knob out anew. The position kept here is thus the
    // current one, which the two calls with indices just outside 0 to 5 must leave as it is.
    ASSERT_NE (resizedKnob, knob);

    editor->layoutBandControls (-1);
    editor->layoutBandControls (6);
    EXPECT_EQ (threshold.getBounds(), resizedKnob);
    EXPECT_NE (editor->getStatusArea(), status);
}

//==============================================================================
TEST_F (EditorWindowTest, BuildsTheHeaderWithItsTextsPropertiesAndTooltips)
{
    // Set before the editor exists, so that the toggle state checked further down can only come
    // from construction; no frame is run in this test.
    processor.setLinkAll (true);
    openEditor();

    // The tooltips are compared by their beginning only, which leaves the rest of their wording
    // free. The escaped bytes are a dash in UTF-8, so the expected text has to go through fromUTF8
    // to match.
    const struct
    {
        juce::TextButton& button;
        const char* text;
        const char* tooltipStart;
    } buttons[] = {
        { editor->getSlotAButton(), "A", "A \xe2\x80\x94 switch to state slot A" },
        { editor->getSlotBButton(), "B", "B \xe2\x80\x94 switch to state slot B" },
        { editor->getCopyButton(), "COPY", "COPY \xe2\x80\x94 copies the active slot" },
        { editor->getUndoButton(), "UNDO", "UNDO \xe2\x80\x94 steps back" },
        { editor->getRedoButton(), "REDO", "REDO \xe2\x80\x94 reapplies" },
        { editor->getLinkAllButton(), "LINK ALL", "LINK ALL \xe2\x80\x94 edits reach all six bands" },
        { editor->getOptionsButton(), "...", "OPTIONS \xe2\x80\x94 UI preferences" },
    };

    for (const auto& b : buttons)
    {
        EXPECT_EQ (b.button.getButtonText(), b.text);
        EXPECT_EQ (b.button.getProperties()["v2"].toString(), "word") << b.text;
        EXPECT_TRUE (b.button.getTooltip().startsWith (juce::String::fromUTF8 (b.tooltipStart))) << b.text;
        EXPECT_TRUE (b.button.isVisible()) << b.text;
    }

    EXPECT_EQ (editor->getPresetBox().getProperties()["v2"].toString(), "field");
    EXPECT_TRUE (editor->getPresetBox().getTooltip().startsWith (juce::String::fromUTF8 ("PRESETS \xe2\x80\x94 factory")));
    EXPECT_TRUE (editor->getLinkAllButton().getClickingTogglesState());
    EXPECT_TRUE (editor->getLinkAllButton().getToggleState()) << "taken from the processor at construction";

    EXPECT_EQ (editor->getTitle(), "Velmora");
    EXPECT_TRUE (editor->getDescription().containsIgnoreCase ("six") && editor->getDescription().containsIgnoreCase ("harmonics"));
    EXPECT_TRUE (editor->getWantsKeyboardFocus());
    EXPECT_TRUE (editor->getInputMeter().isVisible() && editor->getOutputMeter().isVisible() && editor->getFloatingBar().isVisible());
    // The meters and the floating bar each paint through a cached image of their own, so a repaint
    // of the window behind them can reuse their pixels.
    EXPECT_NE (editor->getInputMeter().getCachedComponentImage(), nullptr);
    EXPECT_NE (editor->getOutputMeter().getCachedComponentImage(), nullptr);
    EXPECT_NE (editor->getFloatingBar().getCachedComponentImage(), nullptr);

    // The constrainer holds the limits that a drag of the window's edge obeys. The same four
    // numbers bound the random sizes and the remembered sizes in the other tests.
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 924);
    EXPECT_EQ (limits->getMinimumHeight(), 660);
    EXPECT_EQ (limits->getMaximumWidth(), 1680);
    EXPECT_EQ (limits->getMaximumHeight(), 1200);
    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (editor->getWidth(), 1120);
    EXPECT_EQ (editor->getHeight(), 800);
    // The cast is to a reference, so an editor with some other look and feel throws std::bad_cast
    // and fails the test instead of reading a wrong object.
    EXPECT_EQ (dynamic_cast<orvan::glass::GlassLookAndFeel&> (editor->getLookAndFeel()).getAccent(), juce::Colour (0xffe5533a)) << "band 1's colour once band 1 is shown";

    const auto& backdrop = editor->getBackdrop();
    EXPECT_FLOAT_EQ (backdrop.style.glow, 0.1f);
    EXPECT_FLOAT_EQ (backdrop.style.glowX, 0.32f);
    EXPECT_FLOAT_EQ (backdrop.style.haze, 0.085f);
    EXPECT_EQ (backdrop.baseColour, juce::Colour (0xff050608)) << "the opaque fill under the glass";
    EXPECT_EQ (backdrop.layerColours[1], orvan::glass::warmYellowHue (juce::Colour (0xffe5533a))) << "the glass in band 1's colour";
    EXPECT_EQ (backdrop.width, 1120);
    EXPECT_EQ (backdrop.height, 800);
}

TEST_F (EditorWindowTest, PaintsTheWindowBackgroundAndTheFloatingBar)
{
    openEditor();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    // The point lies in the footer, six pixels above the bottom edge and left of the caption,
    // which starts at x = 222, so the plain background shows there.
    EXPECT_EQ (image.getPixelAt (200, editor->getHeight() - 6), juce::Colour (0xff050608));

    // The bar's body, painted alone at the size the window gives it (in the
    // window its middle is covered by the controls).
    VelmoraAudioProcessorEditor::FloatingBar full;
    full.setSize (editor->getBarArea().getWidth(), editor->getBarArea().getHeight());
    const auto fullImage = full.createComponentSnapshot (full.getLocalBounds());
    const auto middle = fullImage.getPixelAt (full.getWidth() / 2, full.getHeight() / 2);
    EXPECT_TRUE (closeTo (middle, juce::Colour (0xff14161c), 3)) << middle.toDisplayString (true);

    // A bar too small for a body paints at most its shadow.
    VelmoraAudioProcessorEditor::FloatingBar small;
    // The window gives the bar a margin of 26 pixels on each side. At 40 pixels that would leave
    // 40 - 52 = -12 for the body, so no pixel may have the body's colour.
    small.setSize (40, 40);
    const auto smallImage = small.createComponentSnapshot (small.getLocalBounds());
    EXPECT_EQ (countPixels (smallImage, smallImage.getBounds(), [] (juce::Colour c)
                            { return closeTo (c, juce::Colour (0xff14161c), 2); }),
               0);
}

TEST (FloatingBarCache, PaintsWhatTheBodyDrawsAndIsDrawnAgainOnlyForANewSizeOrScale)
{
    // The body drawn fresh into a transparent image, as the window's cache of
    // the component holds it.
    const auto fresh = [] (int w, int h, float scale)
    {
        // The image is sized in real pixels while the drawing stays in component units, joined by
        // the scale transform. A bar of 800 x 180 at scale 2 gives 1600 x 360 pixels.
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        VelmoraAudioProcessorEditor::FloatingBar::paintBody (g, w, h);
        return image;
    };
    // Paints the component itself into an image of the same size and scale as the fresh one, so
    // the two can be compared pixel by pixel. The bar's own cache is at work inside this call.
    const auto cached = [] (VelmoraAudioProcessorEditor::FloatingBar& bar, float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) bar.getWidth() * scale), juce::roundToInt ((float) bar.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        bar.paintEntireComponent (g, true);
        return image;
    };

    VelmoraAudioProcessorEditor::FloatingBar bar;
    bar.setSize (1144, 204);
    EXPECT_TRUE (samePixels (cached (bar, 1.0f), fresh (1144, 204, 1.0f)));
    EXPECT_TRUE (samePixels (cached (bar, 1.0f), fresh (1144, 204, 1.0f)));
    // Two paints but one drawing of the body: the second took it from the cache and still matched
    // the fresh picture. Counting alone would miss a stale cache, and comparing pixels alone would
    // miss a cache that is never used.
    EXPECT_EQ (bar.getBodyRenderCount(), 1);

    // A new size: the body is drawn again for it, once.
    bar.setSize (800, 180);
    EXPECT_TRUE (samePixels (cached (bar, 1.0f), fresh (800, 180, 1.0f)));
    EXPECT_TRUE (samePixels (cached (bar, 1.0f), fresh (800, 180, 1.0f)));
    EXPECT_EQ (bar.getBodyRenderCount(), 2);

    // A new pixel scale: drawn again at the finer grid.
    EXPECT_TRUE (samePixels (cached (bar, 2.0f), fresh (800, 180, 2.0f)));
    // The size is still 800 x 180, so only the scale can have caused the third drawing. Enlarging
    // the cached pixels instead would not match the fresh picture.
    EXPECT_EQ (bar.getBodyRenderCount(), 3);
}

//==============================================================================
TEST_F (EditorWindowTest, VerticalBlanksMakeAtMostOneFramePerTwelveAndAHalfMilliseconds)
{
    openEditor();
    ASSERT_TRUE (editor->isEditorShowing());
    ASSERT_EQ (editor->getFrameCount(), 0);
    // All stamps are offsets from one time far ahead of the real clock. A real blank that did come
    // in would carry an earlier stamp, and those make no frame.
    const auto t0 = freshTime();

    // The distance is measured from the last accepted blank, not from the last one seen: the stamp
    // at 13 ms makes a frame although a refused one came only 3 ms before it. A refused stamp
    // leaves both the count and the elapsed time alone. The step to 1.5 s is about 1474 ms long
    // but reports 100, so animations do not jump after a stall.
    const struct
    {
        double at;
        int frames;
        float elapsed;
    } steps[] = {
        { t0, 1, 16.666666f }, // the very first frame
        { t0 + 0.010, 1, 16.666666f }, // 10 ms later: too soon
        { t0 + 0.013, 2, 13.0f }, // 13 ms after the accepted one
        { t0 + 0.001, 2, 13.0f }, // an earlier stamp
        { t0 + 0.0261, 3, 13.1f }, // 13.1 ms later
        { t0 + 1.5, 4, 100.0f }, // after a stall: at most 100 ms
    };

    for (const auto& step : steps)
    {
        editor->onVBlank (step.at);
        EXPECT_EQ (editor->getFrameCount(), step.frames) << step.at - t0;
        EXPECT_NEAR (editor->getLastFrameElapsed(), step.elapsed, 0.001f) << step.at - t0;
    }

    // A hidden editor makes no frames from either driver.
    editor->setVisible (false);
    ASSERT_FALSE (editor->isEditorShowing());
    editor->onVBlank (t0 + 2.0);
    editor->updateFrame (16.0f);
    EXPECT_EQ (editor->getFrameCount(), 4);

    // Thirty ticks of 33 ms cover about a second, far more than the quarter of a second after
    // which the watchdog steps in for a visible editor. A hidden one must not start it, and
    // activeSince stays negative.
    auto& watchdog = editor->getFrameWatchdog();
    double now = t0 + 10.0;
    watchdog.clock = [&now]
    { return now; };
    for (int i = 0; i < 30; ++i, now += 0.033)
        watchdog.timerCallback();
    EXPECT_EQ (editor->getFrameCount(), 4);
    EXPECT_LT (watchdog.activeSince, 0.0);
}

TEST_F (EditorWindowTest, TheWatchdogTakesOverWhenBlanksStopAndYieldsWhenTheyReturn)
{
    openEditor();
    auto& watchdog = editor->getFrameWatchdog();
    EXPECT_EQ (watchdog.getTimerPeriodMs(), 33);
    EXPECT_TRUE (watchdog.isTimerRunning());

    double now = freshTime();
    // The lambda refers to a local variable. That holds because the watchdog's real timer needs
    // the message loop, which the test does not run, and the fixture closes the editor before it
    // runs the loop again.
    watchdog.clock = [&now]
    { return now; };

    // The watchdog's timer has been running all along.
    watchdog.timerCallback();
    now += 0.010;
    editor->onVBlank (now);
    ASSERT_EQ (editor->getFrameCount(), 1);
    const auto lastBlank = now;

    // The display stops: 33 ms ticks for two seconds.
    std::vector<double> frameTimes;
    for (int i = 0; i < 60; ++i)
    {
        now += 0.033;
        const auto before = editor->getFrameCount();
        watchdog.timerCallback();
        if (editor->getFrameCount() > before)
            frameTimes.push_back (now);
    }

    ASSERT_FALSE (frameTimes.empty());
    EXPECT_GE (frameTimes.front() - lastBlank, 0.25);
    EXPECT_LT (frameTimes.front() - lastBlank, 0.25 + 0.034);
    // The first tick at or past 0.25 s is number 8, since 0.25 / 0.033 is about 7.6 and 8 x 33 ms
    // is 264 ms. From there on each tick makes a frame, so ticks 8 to 60 give 53 frames.
    EXPECT_EQ ((int) frameTimes.size(), 60 - (int) std::ceil (0.25 / 0.033) + 1);

    // Once a blank returns, the watchdog's next tick makes no frame.
    now += 0.010;
    editor->onVBlank (now);
    // Counted after the blank, so it does not matter whether that blank made a frame of its own.
    // Seven ticks reach only 231 ms past it, just short of the quarter second; an eighth would
    // start the watchdog again.
    const auto afterBlank = editor->getFrameCount();
    for (int i = 0; i < 7; ++i)
    {
        now += 0.033;
        watchdog.timerCallback();
    }
    EXPECT_EQ (editor->getFrameCount(), afterBlank);
}

//==============================================================================
TEST_F (EditorWindowTest, MetersFollowTheAudioThroughProcessBlock)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    processor.setPlayConfigDetails (2, 2, rate, block);
    // The processor has to be prepared with the rate and block size before processBlock() is
    // called. A block of 480 samples at 48 kHz lasts 10 ms.
    processor.prepareToPlay (rate, block);
    openEditor();

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // Fills both channels anew on each call, since processBlock() writes its result into the same
    // buffer. The phase lives outside the lambda: a block holds 4.4 cycles of 440 Hz, so starting
    // from zero each time would put a jump at every block edge.
    auto feed = [&] (float amplitude)
    {
        for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / rate)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, amplitude * (float) std::sin (phase));
        processor.processBlock (buffer, midi);
    };

    auto t = freshTime();
    for (int i = 0; i < 40; ++i, t += 0.02)
    {
        feed (0.5f);
        editor->onVBlank (t);
    }

    // An amplitude of 0.5 is about -6 dB, which lies between the two limits. The output has a much
    // looser limit because the processing changes its level.
    const auto loud = editor->getInputMeter().getPeakDisplay();
    EXPECT_GT (loud, -12.0f);
    EXPECT_LT (loud, 0.0f);
    EXPECT_GT (editor->getOutputMeter().getPeakDisplay(), -40.0f);

    // Silence for 200 frames of 20 ms, four seconds on the test's clock, gives the peak display
    // time to fall. The fall is measured from the loud reading, so the test does not depend on an
    // exact level.
    for (int i = 0; i < 200; ++i, t += 0.02)
    {
        feed (0.0f);
        editor->onVBlank (t);
    }

    EXPECT_LT (editor->getInputMeter().getPeakDisplay(), loud - 30.0f);
    processor.releaseResources();
}

TEST_F (EditorWindowTest, UndoFollowsWithinAFrameAndABusyLockKeepsTheLastAnswer)
{
    openEditor();
    editor->updateFrame (16.0f);
    EXPECT_FALSE (editor->getUndoButton().isEnabled());
    EXPECT_FALSE (editor->getRedoButton().isEnabled());

    // Starts a transaction of its own for the change below, so that one undo() takes back exactly
    // that change.
    processor.getGuardedUndo().beginNewTransaction();
    {
        // Another thread works under the processor lock: the frame goes on
        // and shows what it knew.
        const LockHeldElsewhere busy (processor.processorLock);
        setPlain (processor, "band1_ratio", 6.0f);
        // Asked for its state, the parameter state records the change at
        // once, as its timer would, without the message loop: no news of
        // other tests' windows comes in.
        processor.parameters.copyState();
        ASSERT_EQ ((float) processor.parameters.state.getChildWithProperty ("id", "band1_ratio")["value"], 6.0f);
        editor->updateFrame (16.0f);
        // The history already holds the change, but the frame could not get the lock to ask, so
        // the button keeps the answer of the frame before. The lock is released at the end of this
        // block.
        EXPECT_FALSE (editor->getUndoButton().isEnabled());
    }

    const auto frames = editor->getFrameCount();
    editor->updateFrame (16.0f);
    ASSERT_EQ (editor->getFrameCount(), frames + 1) << "the window counts as on screen";
    EXPECT_TRUE (editor->getUndoButton().isEnabled());
    EXPECT_FALSE (editor->getRedoButton().isEnabled());

    // Undone on the processor and not through the button, so both buttons can change only because
    // the next frame asks again.
    ASSERT_TRUE (processor.getGuardedUndo().undo());
    editor->updateFrame (16.0f);
    EXPECT_FALSE (editor->getUndoButton().isEnabled());
    EXPECT_TRUE (editor->getRedoButton().isEnabled());
}

TEST_F (EditorWindowTest, SlotButtonsAndLinkAllFollowTheProcessor)
{
    openEditor();
    editor->updateFrame (16.0f);
    EXPECT_TRUE (editor->getSlotAButton().getToggleState());
    EXPECT_FALSE (editor->getSlotBButton().getToggleState());
    EXPECT_FALSE (editor->getLinkAllButton().getToggleState());

    // True selects slot B. The buttons learn of it in the next frame, as the processor was changed
    // directly.
    processor.selectSlot (true);
    editor->updateFrame (16.0f);
    EXPECT_FALSE (editor->getSlotAButton().getToggleState());
    EXPECT_TRUE (editor->getSlotBButton().getToggleState());

    // A state loaded with the editor open, with link-all on and slot A active.
    VelmoraAudioProcessor other;
    // A new processor is on slot A, while the one under test is on B by now. Loading its state
    // must therefore move the slot buttons back as well as turn link-all on.
    other.setLinkAll (true);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    editor->updateFrame (16.0f);
    EXPECT_TRUE (editor->getLinkAllButton().getToggleState());
    EXPECT_TRUE (editor->getSlotAButton().getToggleState());
    EXPECT_FALSE (editor->getSlotBButton().getToggleState());
}

TEST_F (EditorWindowTest, ActivityGlowFollowsReductionAndDrive)
{
    openEditor();
    setPlain (processor, "harmIn", 1.0f);

    // Checked frame by frame for a steady rise, since the end value alone would not show a jump or
    // a step back.
    float previous = editor->getActivityGlow();
    for (int i = 0; i < 5; ++i)
    {
        editor->updateFrame (16.0f);
        EXPECT_GT (editor->getActivityGlow(), previous);
        previous = editor->getActivityGlow();
    }

    // Each frame closes 18 % of the way to 0.75.
    EXPECT_NEAR (previous, 0.75f * (1.0f - std::pow (0.82f, 5.0f)), 1.0e-4f);
}

//==============================================================================
TEST_F (EditorWindowTest, OpeningAndClosingLeavesTheLiveEditorCountAsItWas)
{
    // Compared with the count found here and not with zero, so editors that others in the process
    // keep alive do not matter.
    const auto before = tarvel::family::art::getLiveEditorCount();

    for (int i = 0; i < 20; ++i)
    {
        openEditor();
        EXPECT_EQ (tarvel::family::art::getLiveEditorCount(), before + 1);
        // Lets the open editor handle messages before it goes, so the count is also tested on
        // editors that have begun to run.
        runMessageLoopFor (5);
        editor.reset();
    }

    EXPECT_EQ (tarvel::family::art::getLiveEditorCount(), before);
}

TEST_F (EditorWindowTest, ARememberedSizeIsClampedToTheLimits)
{
    // Width and height are limited one by one: 5000 x 900 becomes 1680 x 900, with the height
    // untouched and no ratio kept.
    const struct
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {
        { 500, 400, 924, 660 },
        { 5000, 900, 1680, 900 },
        { 1300, 700, 1300, 700 },
    };

    for (const auto& c : cases)
    {
        orvan::ui::SharedSettings settings;
        ASSERT_TRUE (settings.setValue ("editor.Velmora.width", c.width));
        ASSERT_TRUE (settings.setValue ("editor.Velmora.height", c.height));

        // The stored size has to be there before this call, because the editor takes it up while
        // it is built. The checks need neither a window on the desktop nor a run of the message
        // loop.
        editor.reset (static_cast<VelmoraAudioProcessorEditor*> (processor.createEditor()));
        EXPECT_EQ (editor->getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ (editor->getHeight(), c.expectedHeight) << c.height;
        editor.reset();
    }

    // Too large for the screen: fitted once the window is on it.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    orvan::ui::SharedSettings settings;
    ASSERT_TRUE (settings.setValue ("editor.Velmora.width", 1680));
    ASSERT_TRUE (settings.setValue ("editor.Velmora.height", 1200));
    if (screen.getHeight() - 64 >= 1200)
    {
        // An empty var clears the stored value. Both are cleared before the skip, which leaves the
        // test at once and so never reaches the clearing at its end.
        settings.setValue ("editor.Velmora.width", juce::var());
        settings.setValue ("editor.Velmora.height", juce::var());
        GTEST_SKIP() << "the screen takes the largest window";
    }

    editor.reset (static_cast<VelmoraAudioProcessorEditor*> (processor.createEditor()));
    editor->addToDesktop (0);
    editor->setTopLeftPosition (20, 40);
    editor->setVisible (true);
    // The fitting happens only once the window is showing, through the message loop, hence the
    // wait. The height must leave 64 pixels of the screen's usable area free, while the minimum
    // size still holds.
    EXPECT_TRUE (runMessageLoopUntil ([this, &screen]
                                      { return editor->getHeight() <= screen.getHeight() - 64; },
                                      3000));
    EXPECT_GE (editor->getHeight(), 660);
    EXPECT_GE (editor->getWidth(), 924);

    // The next window (and the app) starts at its design size again.
    editor.reset();
    ASSERT_TRUE (settings.setValue ("editor.Velmora.width", juce::var()));
    ASSERT_TRUE (settings.setValue ("editor.Velmora.height", juce::var()));
}
} // namespace
