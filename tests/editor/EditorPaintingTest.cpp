/*
 * Checks what the editor's window paints, and how often, by stepping frames by hand and looking at
 * pixels, render counts and dirty areas. One fixture opens a window and takes snapshots of it;
 * time there moves only by the milliseconds given to updateFrame, so a test that wants the
 * finished look has to run the intro out first. The other fixture works on a recording peer and
 * compares what each frame marked dirty with a full repaint. The logo copies and the header
 * separators are checked on plain data, with no window. Some pictures are also written as PNG
 * files.
 */
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "RecordedEditorTest.h"
#include "support/MessageLoop.h"
#include "support/PresetTestSupport.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace velmora::test;

// The window is not made in the constructor: a test calls open() first, and until then editor is
// null and the helpers below must not be called.
class EditorPaintingTest : public ::testing::Test
{
public:
    // The editor goes before the processor releases its resources, so no window is left looking at
    // a processor that is shutting down.
    ~EditorPaintingTest() override
    {
        editor.reset();
        processor.releaseResources();
    }

    void open()
    {
        // The caller owns what createEditor returns, and the cast is unchecked. Since reset()
        // frees an old editor only after the new one is made, a test that opens twice empties the
        // pointer first.
        editor.reset (static_cast<VelmoraAudioProcessorEditor*> (processor.createEditor()));
        editor->addToDesktop (0);
        editor->setTopLeftPosition (40, 40);
        editor->setVisible (true);
    }

    /** Frames until the intro is over. */
    void finishIntro()
    {
        // The first frame only starts the run, and 33 more of 16 ms pass its 520 ms, so 34 are
        // enough. The limit of 60 keeps an intro that never ends from hanging the test.
        for (int i = 0; i < 60 && editor->getIntro().state != orvan::glass::StaggeredReveal::idle; ++i)
            editor->updateFrame (16.0f);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ (editor->getIntro().state, orvan::glass::StaggeredReveal::idle);
    }

    /** Noise through the processor, with a frame after every block, as in the running app. */
    void playNoise (int blocks)
    {
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // The fixed seed makes each call play the same noise, so pictures do not change from run
        // to run because of the input.
        juce::Random random (7);
        for (int b = 0; b < blocks; ++b)
        {
            // Each sample lies between -0.3 and 0.3, drawn separately for the two channels.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.3f);
            processor.processBlock (buffer, midi);
            editor->updateFrame (16.0f);
        }
    }

    // A scale of 2 gives a picture with twice the pixels each way, standing in for a denser
    // screen.
    juce::Image snapshot (float scale = 1.0f) { return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale); }

    VelmoraAudioProcessor processor;
    std::unique_ptr<VelmoraAudioProcessorEditor> editor;
};

//==============================================================================
TEST_F (EditorPaintingTest, TheFirstFrameRendersNoGlassTheIntroStillHides)
{
    // The window's first frame comes while the intro hides the display and
    // the strip; rendering their glass then would only delay that frame.
    open();
    // Taken before any frame, while the intro is still armed; its pixels are examined at the end
    // of the test.
    const auto hidden = snapshot();
    EXPECT_EQ (editor->getDisplay().getRenderCount(), 0);
    EXPECT_EQ (editor->getBackgroundRenderCount(), 0);

    // Frames of the intro that still hide both render nothing either.
    int hiddenFrames = 0;
    // Stops as soon as either the display or item 3, the strip's, begins to show. The picture is
    // taken before time moves on, so each one in the loop has both still hidden.
    for (; hiddenFrames < 60 && editor->getDisplay().getRevealLevel() <= 0.0f && editor->getIntro().getItemState (3).opacity <= 0.0f; ++hiddenFrames)
    {
        snapshot();
        editor->updateFrame (10.0f);
    }
    // Guards the zeros below: a loop that ended at once would prove nothing about hidden frames.
    EXPECT_GT (hiddenFrames, 5);
    EXPECT_EQ (editor->getDisplay().getRenderCount(), 0);
    EXPECT_EQ (editor->getBackgroundRenderCount(), 0);

    // The first frame that shows them renders them, once.
    snapshot();
    // The display and the strip need not appear in the same frame, so each count is expected to
    // rise only if its own part is showing.
    EXPECT_EQ (editor->getDisplay().getRenderCount(), editor->getDisplay().getRevealLevel() > 0.0f ? 1 : 0);
    EXPECT_EQ (editor->getBackgroundRenderCount(), editor->getIntro().getItemState (3).opacity > 0.0f ? 1 : 0);

    finishIntro();
    snapshot();
    // One render each for the whole intro: later frames that fade or move the glass reuse the
    // picture.
    EXPECT_EQ (editor->getDisplay().getRenderCount(), 1);
    EXPECT_EQ (editor->getBackgroundRenderCount(), 1);

    // The hidden frame was the window's base colour where the strip's glass will be.
    const auto strip = editor->getStripArea();
    EXPECT_EQ (hidden.getPixelAt (strip.getCentreX(), strip.getCentreY()).getARGB(), 0xff050608u);
}

TEST_F (EditorPaintingTest, TheStripGlassIsRenderedOncePerLayoutBandOrPixelScale)
{
    open();
    finishIntro();
    snapshot();
    // Later counts are measured from here, as only the changes matter.
    const auto first = editor->getBackgroundRenderCount();
    EXPECT_GE (first, 1);
    EXPECT_FALSE (editor->isBackgroundDirty());

    // The steps build on one another, so their order matters: "the same band" is the same only
    // because the step before chose it. It still costs a render, since choosing a band renews the
    // glass without comparing it with the current one.
    const struct
    {
        const char* what;
        std::function<void()> change;
        int renders;
    } steps[] = {
        { "a plain repaint", [] {}, 0 },
        { "a new size", [this] { editor->setSize (1300, 900); }, 1 },
        { "another band", [this] { editor->selectBand (3); }, 1 },
        { "the same band", [this] { editor->selectBand (3); }, 1 },
        { "a frame", [this] { editor->updateFrame (16.0f); }, 0 },
    };

    auto count = first;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        snapshot();
        // The second picture must add nothing, which shows that the first one's render was kept.
        snapshot();
        EXPECT_EQ (editor->getBackgroundRenderCount(), count + step.renders);
        // Taken from the editor rather than from the expectation, so one failing step does not
        // make the following ones fail too.
        count = editor->getBackgroundRenderCount();
    }

    snapshot (2.0f);
    EXPECT_EQ (editor->getBackgroundRenderCount(), count + 1) << "a denser screen";
    snapshot (2.0f);
    EXPECT_EQ (editor->getBackgroundRenderCount(), count + 1);
    // The glass is kept for one pixel scale at a time: going back to 1 renders again, which makes
    // two renders since the steps ended.
    snapshot (1.0f);
    EXPECT_EQ (editor->getBackgroundRenderCount(), count + 2);
}

TEST_F (EditorPaintingTest, TheFlowDiagramNeedsMoreThan150Pixels)
{
    open();
    finishIntro();
    // The first two widths are one pixel apart and lie on either side of the limit; the height
    // stays the same so that only the width counts.
    const struct
    {
        int width;
        bool drawn;
    } table[] = { { 715, false }, { 716, true }, { 1120, true } };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.width);
        editor->setSize (row.width, 1200);
        // Checks the layout before the drawing: if the area's width no longer crosses 150 between
        // these rows, the pixels below would test the wrong thing.
        ASSERT_EQ (editor->getFlowArea().getWidth() > 150, row.drawn);
        const auto image = snapshot();
        const auto flow = editor->getFlowArea();
        // The node's middle lies 6 pixels below the area's centre, and the 6 by 6 patch reaches 3
        // above and 3 below it.
        const auto cy = flow.getY() + flow.getHeight() / 2 + 6;
        // The node at the left end: a bright core in the accent.
        EXPECT_EQ (brightestIn (image, { flow.getX(), cy - 3, 6, 6 }) > 0.5f, row.drawn);
    }
}

TEST_F (EditorPaintingTest, TheHeaderShowsTheLogoAndTitleOnlyWhenItHasARow)
{
    open();
    finishIntro();
    auto image = snapshot();
    const auto header = editor->getHeaderArea();
    ASSERT_EQ (header.getHeight(), 46);
    // The header's 46 pixels are a row of 28 with 9 above and below. The logo, 22 high, is centred
    // in that row and so starts at 9 + 3 = 12.
    const auto logoBox = juce::Rectangle<int> (16, 9 + (28 - 22) / 2, 90, 22);
    EXPECT_GT (brightestIn (image, logoBox), 0.5f) << "the logo";
    // Begins 14 pixels after the logo's right edge at 106, so at 120.
    const auto titleBox = juce::Rectangle<int> (logoBox.getRight() + 14, 9, 80, 28);
    EXPECT_GT (countPixels (image, titleBox, [] (juce::Colour c) { return c.getBrightness() > 0.35f; }), 20) << "the title";

    // The window's own painting alone: at this height the children pile up.
    editor->setSize (1120, 17);
    // The header takes the whole window here, and 17 is less than the 18 that the two margins
    // need, so no row is left.
    ASSERT_EQ (editor->getHeaderArea().getHeight(), 17);
    image = makeCanvas (1120, 17, juce::Colours::black);
    {
        juce::Graphics g (image);
        editor->paint (g);
    }
    writePng (image, "editor-header-17");
    // The backdrop is a saturated glow here; the logo's letters and the title are grey.
    EXPECT_EQ (countPixels (image, { 0, 0, 240, 17 }, [] (juce::Colour c) { return c.getSaturation() < 0.3f && c.getBrightness() > 0.3f; }), 0)
        << "no row: neither logo nor title";
}

TEST (EditorLogo, TheReducedCopiesAverageTwoByTwoBlocks)
{
    const auto& logo = VelmoraAudioProcessorEditor::getHeaderLogo();
    ASSERT_EQ (logo.levels.size(), 6u); // 96, 48, 24, 12, 6 and 3 rows
    // Each copy halves the one before and rounds up: 197 columns give 99, 99 give 50 and 25 give
    // 13. The rows halve evenly down to 3.
    const std::pair<int, int> sizes[] { { 394, 96 }, { 197, 48 }, { 99, 24 }, { 50, 12 }, { 25, 6 }, { 13, 3 } };
    for (size_t i = 0; i < logo.levels.size(); ++i)
    {
        EXPECT_EQ (logo.levels[i].getWidth(), sizes[i].first) << i;
        EXPECT_EQ (logo.levels[i].getHeight(), sizes[i].second) << i;
    }

    // A pixel of level 2 from the four of level 1 above it, and the odd
    // column at the right edge, which has no neighbours.
    const auto& upper = logo.levels[1];
    const auto& lower = logo.levels[2];
    // Pixels are read as raw bytes, four to a pixel, which is right only while both copies are
    // ARGB images.
    const juce::Image::BitmapData src (upper, juce::Image::BitmapData::readOnly), dst (lower, juce::Image::BitmapData::readOnly);
    for (const auto& at : { juce::Point<int> (20, 11), juce::Point<int> (98, 5) })
        for (int c = 0; c < 4; ++c)
        {
            // Point (20, 11) sums columns 40 and 41 of rows 22 and 23. Point (98, 5) has only
            // column 196, the last of 197, so the missing column adds nothing.
            int sum = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (2 * at.x + dx < upper.getWidth())
                        sum += src.getPixelPointer (2 * at.x + dx, 2 * at.y + dy)[c];
            // Adding 2 before the division rounds to the nearest: a sum of 10 gives 3, a sum of 9
            // gives 2. The divisor stays 4 at the odd edge too, so that column comes out at half
            // strength.
            EXPECT_EQ ((int) dst.getPixelPointer (at.x, at.y)[c], (sum + 2) / 4) << at.toString() << " channel " << c;
        }
}

TEST (EditorHeader, SeparatorsSitMidwayAndCoverTwoThirdsOfTheTallerChild)
{
    // The height is 0.64 of the taller child, 12.8 for 20 and 19.2 for 30, centred on the first
    // child. In the second row the gap from 50 to 61 has its middle at 55.5, and a's centre of 20
    // less 9.6 gives 10.4. Children that touch at 50 get the line right there.
    const struct
    {
        juce::Rectangle<int> a, b;
        juce::Rectangle<float> separator;
    } table[] = {
        { { 10, 10, 40, 20 }, { 60, 10, 40, 20 }, { 55.0f, 13.6f, 1.0f, 12.8f } },
        { { 10, 10, 40, 20 }, { 61, 12, 40, 30 }, { 56.0f, 10.4f, 1.0f, 19.2f } }, // 55.5 rounds away from zero; a's centre
        { { 10, 10, 40, 20 }, { 50, 10, 40, 20 }, { 50.0f, 13.6f, 1.0f, 12.8f } },
    };
    for (const auto& row : table)
    {
        const auto separator = VelmoraAudioProcessorEditor::headerSeparatorBetween (row.a, row.b);
        SCOPED_TRACE (row.a.toString() + " / " + row.b.toString() + ": " + separator.toString());
        EXPECT_FLOAT_EQ (separator.getX(), row.separator.getX());
        EXPECT_FLOAT_EQ (separator.getY(), row.separator.getY());
        EXPECT_FLOAT_EQ (separator.getWidth(), 1.0f);
        EXPECT_FLOAT_EQ (separator.getHeight(), row.separator.getHeight());
    }
}

TEST_F (EditorPaintingTest, TheBandStatusLineIsDrawnOverTheChildrenInTheAccent)
{
    open();
    finishIntro();
    editor->selectBand (1);
    // 480 ms of frames, so the line and the accent are looked at after the change of band has had
    // time to settle.
    for (int i = 0; i < 30; ++i)
        editor->updateFrame (16.0f);
    const auto image = snapshot();
    const auto accent = editor->getVlmLookAndFeel().getAccent();
    const auto status = editor->getStatusArea();
    ASSERT_FALSE (status.isEmpty());
    // Matched by hue and brightness rather than by exact colour, since the edges of drawn text are
    // blended with what lies behind.
    EXPECT_GT (countPixels (image, status, [accent] (juce::Colour c) { return std::abs (c.getHue() - accent.getHue()) < 0.05f && c.getBrightness() > 0.5f; }), 30);
}

TEST_F (EditorPaintingTest, NoSheetShowsTheBandStatusLineThrough)
{
    open();
    finishIntro();
    editor->selectBand (1);

    // The line of band 2 names crossover 1; moving it changes the line and
    // nothing else inside the line's area.
    const auto statusPixels = [this] (float crossover1)
    {
        // The frames after the change let the window pick up the new value. They also give a sheet
        // that was just opened time to finish appearing before the first picture.
        setPlain (processor, "xover1", crossover1);
        for (int i = 0; i < 30; ++i)
            editor->updateFrame (16.0f);
        return snapshot().getClippedImage (editor->getStatusArea());
    };
    const auto differs = [] (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };

    // The control for what follows: unless the two values give visibly different lines, finding no
    // difference under a sheet would mean nothing.
    ASSERT_GT (differs (statusPixels (120.0f), statusPixels (180.0f)), 10) << "the line is drawn without a sheet";

    // The two sheets are closed by different methods, and each is looked up when its hide function
    // runs, after show.
    const struct
    {
        const char* name;
        std::function<void()> show, hide;
    } sheets[] = {
        { "controller sheet", [this]
          { editor->showControllerSheet(); },
          [this]
          { editor->getControllerSheet()->close(); } },
        { "shortcut sheet", [this]
          { editor->openShortcutSheet(); },
          [this]
          { editor->getShortcutSheet()->dismiss(); } },
    };

    for (const auto& sheet : sheets)
    {
        sheet.show();
        const auto before = statusPixels (120.0f);
        const auto after = statusPixels (180.0f);
        writePng (after, juce::String ("status-under-") + sheet.name);
        // Even one differing pixel fails, so a sheet that lets the line through faintly is caught
        // as well.
        EXPECT_EQ (differs (before, after), 0) << sheet.name;
        // The frames after this let the sheet go before the next one opens.
        sheet.hide();
        for (int i = 0; i < 30; ++i)
            editor->updateFrame (16.0f);
    }
}

//==============================================================================
TEST_F (EditorPaintingTest, TheIntroRevealsTheRegionsOneAfterAnotherAndEndsAt520Ms)
{
    open();
    const auto& intro = editor->getIntro();
    ASSERT_EQ (intro.state, orvan::glass::StaggeredReveal::armed);
    // Kept to show that the intro also treats controls of bands that are out of view.
    auto& knob = *editor->getBandGroup (4).knobs[0]; // a band that is not shown
    EXPECT_EQ (editor->getPresetBox().getAlpha(), 0.0f);
    EXPECT_EQ (knob.getAlpha(), 0.0f);
    EXPECT_EQ (editor->getBandTray().getTransform(), juce::AffineTransform::translation (0.0f, 8.0f));

    editor->updateFrame (16.0f); // starts the run without adding time
    ASSERT_EQ (intro.state, orvan::glass::StaggeredReveal::running);
    EXPECT_EQ (intro.elapsed, 0.0f);

    // Item 3 starts 120 ms after item 0.
    editor->updateFrame (120.0f);
    EXPECT_GT (editor->getPresetBox().getAlpha(), 0.5f);
    // Exactly at its start time item 3 has made no progress, so it is still fully transparent; the
    // single millisecond added next is what makes it show.
    EXPECT_EQ (editor->getMixKnob()->getAlpha(), 0.0f);
    EXPECT_TRUE (editor->getMixKnob()->getTransform().isOnlyTranslation());

    editor->updateFrame (1.0f);
    EXPECT_GT (editor->getMixKnob()->getAlpha(), 0.0f);
    EXPECT_GT (knob.getAlpha(), 0.0f) << "hidden bands fade in with the bar";
    EXPECT_NE (editor->getDisplay().getTransform(), juce::AffineTransform());
    EXPECT_EQ (editor->getDisplay().getAlpha(), 1.0f) << "the display fades itself";

    // 120 + 1 + 279 makes 400 ms. The controls listed below have arrived by then, at full alpha
    // and without an offset, while the run as a whole goes on to 520.
    editor->updateFrame (279.0f);
    EXPECT_NEAR (intro.elapsed, 400.0f, 0.001f);
    for (auto* c : std::initializer_list<juce::Component*> { &editor->getPresetBox(), &knob, editor->getMixKnob(), &editor->getBandTray(), &editor->getDisplay() })
    {
        EXPECT_EQ (c->getAlpha(), 1.0f);
        EXPECT_TRUE (c->getTransform().isIdentity());
    }
    EXPECT_EQ (intro.state, orvan::glass::StaggeredReveal::running);

    // Steps to 519 and then to 520, so an end that came one millisecond early or late would be
    // seen.
    editor->updateFrame (119.0f);
    EXPECT_EQ (intro.state, orvan::glass::StaggeredReveal::running) << "519 ms";
    editor->updateFrame (1.0f);
    EXPECT_EQ (intro.state, orvan::glass::StaggeredReveal::idle) << "520 ms";
}

TEST_F (EditorPaintingTest, SelectorsStayInvisibleAndTakeTheirClicksThroughoutTheIntro)
{
    open();
    // Includes the selectors of all six bands, so a hidden band's selector cannot be faded in
    // unnoticed.
    std::vector<orvan::glass::SegmentSelector*> selectors { editor->getModeSelector(), editor->getOsSelector() };
    for (int b = 0; b < 6; ++b)
    {
        selectors.push_back (editor->getBandGroup (b).detect.get());
        selectors.push_back (editor->getBandGroup (b).mode.get());
    }

    // The alpha is checked before each step, so the armed state is covered too. The first frame
    // adds no time and the other 44 make 704 ms, well past the end of the intro.
    for (int frame = 0; frame < 45; ++frame)
    {
        for (auto* selector : selectors)
            ASSERT_EQ (selector->getAlpha(), 0.0f) << "frame " << frame;
        editor->updateFrame (16.0f);
    }
    ASSERT_EQ (editor->getIntro().state, orvan::glass::StaggeredReveal::idle);

    // What is under the pointer at a selector is the selector (the trays let clicks through).
    for (auto* selector : { editor->getModeSelector(), editor->getBandGroup (0).detect.get() })
    {
        // JUCE finds the component under a point without regard to alpha, which is why a selector
        // at alpha 0 can still take a click.
        const auto centre = editor->getLocalPoint (selector, selector->getLocalBounds().getCentre());
        auto* hit = editor->getComponentAt (centre);
        // A child of the selector counts as a hit. When nothing is found, isParentOf is false for
        // the null pointer and the message says so.
        EXPECT_TRUE (hit == selector || selector->isParentOf (hit)) << (hit != nullptr ? hit->getName() : "nothing");
    }
}

//==============================================================================
TEST_F (EditorPaintingTest, WindowPicturesForALook)
{
    // The pictures are mainly for a person to compare; the checks only make sure that they are
    // written and that the spectrum has something in it.
    open();
    finishIntro();
    playNoise (200);

    const struct
    {
        const char* name;
        int width, height;
    } sizes[] = { { "editor-924x660", 924, 660 }, { "editor-1120x800", 1120, 800 }, { "editor-1680x1200", 1680, 1200 } };
    for (const auto& size : sizes)
    {
        editor->setSize (size.width, size.height);
        // New blocks after each change of size, so that the picture shows a spectrum drawn for the
        // new layout.
        playNoise (20);
        const auto image = snapshot();
        EXPECT_TRUE (writePng (image, size.name));
        EXPECT_GT (brightestIn (image, editor->getDisplay().getBounds()), 0.3f) << size.name << ": the spectrum shows the noise";
    }

    editor->setSize (1120, 800);
    setPlain (processor, "harmInMode", 1.0f);
    setPlain (processor, "lowLatency", 1.0f);
    playNoise (4);
    EXPECT_TRUE (writePng (snapshot(), "editor-audible-low-latency"));

    // A hovered key.
    auto& tray = editor->getBandTray();
    auto* detect = editor->getBandGroup (0).detect.get();
    // The point lies inside band 1's detect selector in the 1120 by 800 layout set above, so the
    // size must not change in between.
    const auto inTray = editor->getTrayOrigin (tray) + juce::Point<float> (970.0f, 530.0f);
    const auto position = detect->getLocalPoint (&tray, inTray);
    // The event names the selector as its component, so its position has to be in the selector's
    // coordinates, although the tray receives the call.
    tray.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, detect, detect,
                                      juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false));
    ASSERT_EQ (tray.hoveredRegion, "detect");
    EXPECT_TRUE (writePng (snapshot(), "editor-key-hovered"));

    // A name that has no art makes the trays draw without it, which is the look wanted here.
    for (auto* t : { &editor->getBandTray(), &editor->getEngineTray() })
        t->setArtSetName ("velmora-absent");
    EXPECT_TRUE (writePng (snapshot(), "editor-without-key-art"));

    // Mid-intro, in a fresh window.
    editor.reset();
    open();
    editor->updateFrame (16.0f);
    // The frame before only started the run, so this picture is at 160 ms, when some items are in
    // and others have barely begun.
    editor->updateFrame (160.0f);
    EXPECT_TRUE (writePng (snapshot(), "editor-mid-intro"));
}

//==============================================================================
/** What each frame marks dirty, on the window at rest. */
class EditorDirtyAreaTest : public RecordedEditorTest
{
public:
    // The base class makes the window and its peer first. Moving the window marks it dirty, so
    // that is painted here and does not count against a test's first frame.
    void SetUp() override
    {
        RecordedEditorTest::SetUp();

        // Far from wherever other tests left the real pointer, which would hover a band.
        editor->setTopLeftPosition (-20000, -20000);
        runMessageLoopFor (5);
        peer->performAnyPendingRepaintsNow();
    }

    /** A move of a setting may also enable UNDO or REDO: what else it may mark. */
    juce::RectangleList<int> undoAndRedo() const
    {
        juce::RectangleList<int> buttons;
        // Converted from the buttons' parents to the editor's coordinates, which are those of the
        // marked areas.
        for (auto* button : { &editor->getUndoButton(), &editor->getRedoButton() })
            buttons.add (editor->getLocalArea (button->getParentComponent(), button->getBounds()));
        return buttons;
    }

    /** One frame: what it marked dirty, then painted. */
    juce::RectangleList<int> frame()
    {
        editor->updateFrame (16.666666f);
        // Copied before the repaint below, which empties the peer's list.
        auto marked = peer->dirty;
        peer->performAnyPendingRepaintsNow();
        return marked;
    }

    /** The pixels in which what the last frames painted differs from a full repaint. */
    int differenceFromAFullRepaint()
    {
        // A real copy is needed: assigning a juce::Image shares its pixels, and the full repaint
        // would then be compared with itself. Afterwards the peer holds a fully painted window.
        const auto incremental = peer->image.createCopy();
        editor->repaint();
        peer->performAnyPendingRepaintsNow();
        return countDifferingPixels (incremental, peer->image, 2);
    }
};

TEST_F (EditorDirtyAreaTest, TheGlowMarksOnlyTheLineAndCaptionsItLightsAndOnlyWhenTheyVisiblyChange)
{
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (frame().isEmpty()) << "frame " << i << " with nothing moving";

    juce::RectangleList<int> lit;
    for (const auto& area : editor->getGlowAreas())
        lit.add (area);
    ASSERT_FALSE (lit.isEmpty());
    // The drive change below can enable UNDO, so the buttons may be marked along with the lit
    // areas.
    auto allowed = lit;
    allowed.add (undoAndRedo());
    const auto flow = editor->getFlowArea().expanded (8);
    // Keeps the containment check meaningful: lit areas as tall as the whole diagram would allow
    // nearly anything.
    EXPECT_LT (lit.getBounds().getHeight(), flow.getHeight() / 2);

    // Drive lights the flow: it brightens over many frames, then settles.
    // (Its knob, moved, is painted before the frames start.)
    setPlain (processor, "harmIn", 1.0f);
    runMessageLoopFor (20);
    peer->performAnyPendingRepaintsNow();
    int marking = 0, movedUnseen = 0;
    for (int i = 0; i < 120; ++i)
    {
        // Two values are followed: the glow that moves with each frame, and the one last painted,
        // which may lag behind it.
        const auto glowBefore = editor->getActivityGlow(), shownBefore = editor->getShownGlow();
        const auto marked = frame();
        if (marked.isEmpty())
        {
            // A frame that marks nothing must leave the painted value alone; otherwise the screen
            // would no longer match what the editor believes it shows.
            EXPECT_EQ (editor->getShownGlow(), shownBefore) << "frame " << i;
            movedUnseen += editor->getActivityGlow() - glowBefore > 1.0e-4f ? 1 : 0;
            continue;
        }
        ++marking;
        // Each marked rectangle has to lie wholly within the allowed areas together, not merely
        // touch them.
        for (const auto& r : marked)
            EXPECT_TRUE (allowed.containsRectangle (r)) << "frame " << i << ": " << r.toString();
        // Catches the opposite fault from the check above: marking too little would leave old
        // pixels that a full repaint changes.
        ASSERT_EQ (differenceFromAFullRepaint(), 0) << "frame " << i;
    }
    EXPECT_GT (marking, 10);
    EXPECT_GT (movedUnseen, 5) << "a glow moving by less than a level of its opacities marks nothing";
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE (frame().isEmpty()) << "settled, frame " << i;
    EXPECT_NEAR (editor->getActivityGlow(), 0.75f, 0.01f);
}

TEST_F (EditorDirtyAreaTest, AKnobWhoseValueMovedMarksOnlyItselfAndOneThatDidNotMarksNothing)
{
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (frame().isEmpty()) << "frame " << i << " with nothing moving";

    const struct
    {
        const char* id;
        vlmui::PrecisionKnob* knob;
        float value;
    } moves[] = { { "mix", editor->getMixKnob(), 40.0f }, { "outputTrim", editor->getOutputKnob(), -6.0f }, { "lookaheadMs", editor->getLookaheadKnob(), 3.0f }, { "harmOut", editor->getOutExciterKnob(), 0.5f } };
    for (const auto& move : moves)
    {
        ASSERT_NE (move.knob, nullptr) << move.id;
        const auto bounds = editor->getLocalArea (move.knob->getParentComponent(), move.knob->getBounds());
        setPlain (processor, move.id, move.value);
        runMessageLoopFor (5);
        // The knob may be marked while messages run or in one of the next frames, so both are
        // gathered before anything is judged.
        auto marked = peer->dirty;
        for (int i = 0; i < 3; ++i)
            marked.add (frame());
        ASSERT_FALSE (marked.isEmpty()) << move.id;
        auto allowed = undoAndRedo();
        allowed.add (bounds);
        for (const auto& r : marked)
            EXPECT_TRUE (allowed.containsRectangle (r)) << move.id << ": " << r.toString() << " outside " << bounds.toString();
        // Without the buttons, what is left must come from the knob; otherwise a newly enabled
        // UNDO alone would satisfy the check.
        marked.subtract (undoAndRedo());
        EXPECT_FALSE (marked.isEmpty()) << move.id << ": the knob itself";
        EXPECT_EQ (differenceFromAFullRepaint(), 0) << move.id;

        // Ten quiet frames show that the move is over, so the next row starts from a window at
        // rest.
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE (frame().isEmpty()) << move.id << ", frame " << i << " after the move";
    }
}
} // namespace
