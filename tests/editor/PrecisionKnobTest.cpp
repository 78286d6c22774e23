/*
 * Tests of the knobs through real input: a press, drag, wheel turn or key goes through a window,
 * and the result is read back from the processor's parameter, the undo history or the painted
 * pixels. The first fixture builds one PrecisionKnob per test and checks values, gestures and undo
 * steps. The second puts bare sliders in a window and checks what the look-and-feel draws for
 * focus, hover, press and value. The third paints sliders off screen and counts how often their
 * static layer is drawn again. Art frames arrive only while the message loop runs, so tests that
 * need one paint repeatedly until it is there.
 */
#include "editor/PrecisionKnob.h"
#include "art_store/Store.h"
#include "editor/VelmoraAudioProcessorEditor.h"
#include "editor/VlmLookAndFeel.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/GuiDriver.h"
#include "support/ParameterRecorder.h"
#include "support/PointerMotion.h"
#include "support/PresetTestSupport.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;
using vlmui::PrecisionKnob;

// Takes its values by position, and the last five are all doubles, so two swapped arguments still
// compile. In order they are mode, step, fine step, snap interval, detent tolerance and reset
// value.
orvan::ui::FeelSettings feel (int mode, double step, double fine, double snap, double detent, double reset)
{
    orvan::ui::FeelSettings f;
    f.stepMode = mode;
    f.step = step;
    f.fineStep = fine;
    f.snapInterval = snap;
    f.detentTolerance = detent;
    f.defaultValue = reset;
    return f;
}

/** One knob of a real processor in a real window, driven through its peer. */
class PrecisionKnobRealFocus : public ::testing::Test
{
public:
    // Each test calls this once, before anything that uses knob or driver, since both are null
    // until then. The driver is built on the finished knob, so it has to come last.
    void open (const juce::String& id, const juce::String& name, double defaultValue, orvan::ui::FeelSettings settings, bool utility = false)
    {
        knob = std::make_unique<PrecisionKnob> (processor.parameters, id, name, defaultValue, settings, utility);
        // The two styles have different shapes: a utility knob is a flat 180 x 38 row, the other
        // an upright 100 x 140.
        knob->setSize (utility ? 180 : 100, utility ? 38 : 140);
        knob->setLookAndFeel (&lookAndFeel);
        driver = std::make_unique<GuiDriver> (*knob);
        driver->focus (knob->getSlider());
        // Gives the message loop a moment to deliver the focus change before the test sends its
        // first input.
        runMessageLoopFor (20);
    }

    ~PrecisionKnobRealFocus() override
    {
        // The driver holds on to the knob's component, so it goes first. The knob then goes while
        // the processor and the look-and-feel it uses still exist.
        driver.reset();
        knob.reset();
    }

    // Worked out afresh on each call, in the coordinates the driver's pointer calls take, so it
    // follows the slider's present bounds.
    juce::Point<float> centre() { return driver->at (knob->getSlider(), knob->getSlider().getLocalBounds().getCentre().toFloat()); }

    /** A drag from the centre, straight up by dy pixels, in steps. */
    void dragUp (float dy, int steps = 12)
    {
        // The centre is read once, so all offsets are measured from the press. With 240 pixels in
        // 12 steps the moves land at 20, 40 and so on up to 240. The release repeats the last
        // position and adds no movement. A negative dy drags down.
        const auto from = centre();
        driver->press (from);
        for (int i = 1; i <= steps; ++i)
            driver->drag (from - juce::Point<float> (0.0f, dy * (float) i / (float) steps));
        driver->release (from - juce::Point<float> (0.0f, dy));
    }

    // The undo manager lists one description for each transaction that can be undone, so the size
    // of the list is the number of undo steps.
    int undoSteps() const { return processor.parameters.undoManager->getUndoDescriptions().size(); }

    // Declared before the look-and-feel and the knob so that it is destroyed after them: the knob
    // is built on this processor's parameters.
    VelmoraAudioProcessor processor;
    vlmui::VlmLookAndFeel lookAndFeel;
    std::unique_ptr<PrecisionKnob> knob;
    std::unique_ptr<GuiDriver> driver;
};

TEST_F (PrecisionKnobRealFocus, ThresholdCoversItsRangeIn480PixelsWithoutJumping)
{
    open ("band1_thresh", "THRESHOLD", -18.0, feel (1, 1, 0.1, 1, 0.35, -18));
    // Starts at the bottom of the range, so that the distances dragged below translate directly
    // into decibels.
    setPlain (processor, "band1_thresh", -60.0f);
    EXPECT_EQ (knob->getSlider().getMouseDragSensitivity(), 480);

    // A press away from the value's place changes nothing.
    driver->press (centre() + juce::Point<float> (30.0f, -20.0f));
    // A knob that jumped to the pointer would already have moved here, because the press lies 30
    // pixels right of the centre and 20 above it.
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_thresh"), -60.0f);
    driver->release (centre() + juce::Point<float> (30.0f, -20.0f));

    dragUp (240.0f);
    // The range of 60 dB over 480 pixels makes 0.125 dB a pixel, so 240 pixels add 30 dB to -60.
    EXPECT_NEAR (getPlain (processor, "band1_thresh"), -30.0f, 0.051f);
    dragUp (300.0f);
    // From -30 the 300 pixels would add 37.5 dB and reach 7.5, so the last 60 pixels of the drag
    // run past the end of the range.
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_thresh"), 0.0f) << "stops at the end, no reserve";
    dragUp (-48.0f);
    // 48 pixels down are 6 dB. Had the 60 pixels of overshoot been kept, this drag would have been
    // used up by them and the value would still be 0.
    EXPECT_NEAR (getPlain (processor, "band1_thresh"), -6.0f, 0.051f) << "moves back at once";

    // The fine modifier takes ten times as far and does not snap.
    setPlain (processor, "band1_thresh", -60.0f);
    // The driver keeps these keys down for every event until they are replaced, so they are let go
    // straight after the drag.
    driver->holdKeys (juce::ModifierKeys::shiftModifier);
    dragUp (52.0f);
    driver->holdKeys ({});
    // 52 pixels at a tenth of the speed are 0.65 dB, which gives -59.35. The distance is chosen to
    // fall between whole decibels: a snap to -59 or -60 would miss the tolerance.
    EXPECT_NEAR (getPlain (processor, "band1_thresh"), -60.0f + 60.0f * 52.0f * 0.1f / 480.0f, 0.051f);
}

TEST_F (PrecisionKnobRealFocus, RatioCoversItsRangeIn240Pixels)
{
    open ("band1_ratio", "RATIO", 4.0, feel (2, 1.12, 1.025, 0, 0, 4));
    EXPECT_EQ (knob->getSlider().getMouseDragSensitivity(), 240);
    setPlain (processor, "band1_ratio", 1.0f);
    dragUp (240.0f);
    // 240 pixels from the lowest ratio, 1, reach the highest, 20, exactly at the end of the
    // travel.
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_ratio"), 20.0f);
}

TEST_F (PrecisionKnobRealFocus, OutputHoldsZeroAndLandsOnWholeDecibels)
{
    open ("outputTrim", "OUTPUT", 0.0, feel (1, 0.5, 0.1, 1.0, 0.35, 0), true);
    EXPECT_EQ (knob->getSlider().getMouseDragSensitivity(), 384);

    const auto from = centre();
    driver->press (from);
    // Distances are from the press, not from the step before, at 0.125 dB a pixel. 2 pixels are
    // 0.25 dB, inside the 0.35 detent, so zero holds. 6 pixels give 0.75, which is left alone. 7
    // and 9 pixels give 0.875 and 1.125, and both land on 1. 11 pixels give 1.375, free again and
    // within the tolerance of 1.4. 16 pixels are exactly 2.
    const struct
    {
        float up, expected;
    } steps[] = { { 2.0f, 0.0f }, { 6.0f, 0.75f }, { 7.0f, 1.0f }, { 9.0f, 1.0f }, { 11.0f, 1.4f }, { 16.0f, 2.0f } };
    // One drag held through all the steps: letting go between them would start the next distance
    // from the value already snapped.
    for (const auto& step : steps)
    {
        driver->drag (from - juce::Point<float> (0.0f, step.up));
        EXPECT_NEAR (getPlain (processor, "outputTrim"), step.expected, 0.051f) << step.up;
    }
    driver->release (from - juce::Point<float> (0.0f, 16.0f));
}

TEST_F (PrecisionKnobRealFocus, DoubleClickResetsMixAndOutput)
{
    open ("mix", "MIX", 1.0, feel (1, 0.05, 0.01, 0, 0, 1.0), true);
    // Moved off the reset value first, as otherwise the test would pass without any reset.
    setPlain (processor, "mix", 0.4f);
    driver->click (centre());
    driver->click (centre());
    EXPECT_FLOAT_EQ (getPlain (processor, "mix"), 1.0f);
}

TEST_F (PrecisionKnobRealFocus, ArrowKeysStepLookaheadByHalfAMillisecond)
{
    open ("lookaheadMs", "LOOKAHEAD", 0.0, feel (0, 0.05, 0.01, 0, 0, 0), true);
    // Keys go to whatever has the focus, so the test stops here if the slider could not take it.
    ASSERT_TRUE (driver->focus (knob->getSlider()));
    EXPECT_TRUE (driver->key (juce::KeyPress::upKey));
    // In mode 0 the step is not in milliseconds: a step of 0.05 moves the parameter by 0.5, and
    // the fine step of 0.01 below moves it by 0.1, from 0.5 to 0.6.
    EXPECT_NEAR (getPlain (processor, "lookaheadMs"), 0.5f, 1.0e-4f);
    driver->holdKeys (juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (driver->key (juce::KeyPress::upKey));
    driver->holdKeys ({});
    EXPECT_NEAR (getPlain (processor, "lookaheadMs"), 0.6f, 1.0e-4f);

    driver->holdKeys (juce::ModifierKeys::ctrlModifier);
    // False means that the slider did not consume the key, which is what lets a parent component
    // see it.
    EXPECT_FALSE (driver->key (juce::KeyPress::upKey)) << "left to the editor's shortcuts";
    driver->holdKeys ({});
}

TEST_F (PrecisionKnobRealFocus, AWheelBurstIsOneStepAndEntriesAndWheelsCloseEachOther)
{
    open ("band1_knee", "KNEE", 0.0, feel (1, 0.5, 0.1, 1, 0.35, 0));
    // The undo steps are counted only after the loop has run for a while, here and again after the
    // burst, so that a change that reaches the history late falls into the right count.
    runMessageLoopFor (700);
    const auto before = undoSteps();
    for (int i = 0; i < 4; ++i)
        driver->wheel (centre(), 0.14f);
    // Four wheel events of one step each: 4 x 0.5 = 2.
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_knee"), 2.0f);
    // The burst closes by itself some time after the last wheel event. Counting before that would
    // look at an undo step that is still open.
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! knob->getSlider().isWheelBurstOpen(); },
                                      2000));
    runMessageLoopFor (700);
    EXPECT_EQ (undoSteps(), before + 1);

    // A wheel step closes an open exact entry first.
    knob->getReadout()->beginEditing();
    ASSERT_TRUE (knob->getReadout()->isEditing());
    driver->wheel (centre(), 0.14f);
    EXPECT_FALSE (knob->getReadout()->isEditing());
    EXPECT_TRUE (knob->getSlider().isWheelBurstOpen());

    // Opening the entry ends the wheel burst and a pending drag.
    knob->getReadout()->beginEditing();
    EXPECT_FALSE (knob->getSlider().isWheelBurstOpen());
    knob->getReadout()->cancelEditing();

    // Made only now, so that it records the gestures of the drag below and none from the wheel
    // events above.
    ParameterRecorder recorder (parameterOf (processor, "band1_knee"));
    driver->press (centre());
    driver->drag (centre() - juce::Point<float> (0.0f, 40.0f));
    // Without a pending drag here, the check after the entry opens would prove nothing.
    ASSERT_TRUE (knob->getSlider().isDragPending());
    knob->getReadout()->beginEditing();
    EXPECT_FALSE (knob->getSlider().isDragPending());
    // The gesture must already be closed while the button is still down. The release below only
    // brings the driver's button back up.
    EXPECT_TRUE (recorder.gesturesAreBalanced());
    driver->release (centre() - juce::Point<float> (0.0f, 40.0f));
}

TEST_F (PrecisionKnobRealFocus, HidingTheKnobMidDragEndsItsGestureWhereItWas)
{
    open ("band1_makeup", "MAKEUP", 0.0, feel (1, 1, 0.1, 1, 0.35, 0));
    ParameterRecorder recorder (parameterOf (processor, "band1_makeup"));
    driver->press (centre());
    driver->drag (centre() - juce::Point<float> (0.0f, 60.0f));
    const auto atHide = getPlain (processor, "band1_makeup");
    // Makes sure the drag really moved the value, so that staying put below differs from falling
    // back to the start value of 0.
    ASSERT_GT (atHide, 1.0f);

    knob->setVisible (false);
    EXPECT_TRUE (recorder.gesturesAreBalanced());
    // Checked before the release, so the one end recorded comes from hiding the knob and not from
    // letting the button go.
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_makeup"), atHide);
    driver->release (centre() - juce::Point<float> (0.0f, 60.0f));
}

TEST_F (PrecisionKnobRealFocus, AnOnScreenKnobShowsTheMeanDiscThenItsFrame)
{
    open ("band1_ratio", "RATIO", 4.0, feel (2, 1.12, 1.025, 0, 0, 4));
    // Caches left filled by an earlier test could supply the frame at once, and the paint without
    // a frame would never be seen.
    tarvel::family::art::Store::getInstance()->clearCaches();

    // A knob slider just put on screen, painted before any frame of it exists.
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    // The look-and-feel picks the knob style by this property. A plain slider carrying it is
    // enough, without a PrecisionKnob around it.
    slider.getProperties().set ("velmoraPrecision", true);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setBounds (0, 20, 80, 80);
    knob->addAndMakeVisible (slider);
    // The slider counts as on screen only with a window behind it, which it gets through the knob
    // it was added to.
    ASSERT_NE (slider.getPeer(), nullptr);

    // The count is per thread, and the test paints on this same thread, so a decode inside the
    // paint would show up in it.
    const auto decodesBefore = tarvel::family::art::getDecodesOnThisThread();
    juce::Image canvas (juce::Image::ARGB, 80, 80, true);
    {
        juce::Graphics g (canvas);
        slider.paintEntireComponent (g, false);
    }
    EXPECT_EQ (tarvel::family::art::getDecodesOnThisThread(), decodesBefore) << "painting never decodes";
    const auto* entry = lookAndFeel.findKnobCacheEntry (&slider);
    ASSERT_NE (entry, nullptr);
    // The paint has made an entry for the slider, but its image is still empty: the frame is
    // wanted and not yet there.
    EXPECT_FALSE (entry->image.isValid());
    const auto centrePixel = canvas.getPixelAt (40, 39);
    EXPECT_TRUE (closeTo (centrePixel, juce::Colour (0xff181a1e), 3)) << "the mean-colour disc: " << centrePixel.toDisplayString (true);
    writePng (canvas, "knob-pending");

    // Each pass paints again and then looks the entry up anew, rather than relying on the pointer
    // from before the message loop ran.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          juce::Image again (juce::Image::ARGB, 80, 80, true);
                                          juce::Graphics g (again);
                                          slider.paintEntireComponent (g, false);
                                          return lookAndFeel.findKnobCacheEntry (&slider)->image.isValid(); },
                                      5000));
    EXPECT_GT (tarvel::family::art::getDecodesOnThisThread(), decodesBefore) << "the drain decoded the masters";

    // Disabled: everything at 0.38.
    slider.setEnabled (false);
    juce::Image dim (juce::Image::ARGB, 80, 80, true);
    {
        juce::Graphics g (dim);
        slider.paintEntireComponent (g, false);
    }
    writePng (dim, "knob-disabled");
    // The canvas starts transparent, so the alpha of the knob shows directly: an opaque centre at
    // 0.38 comes to about 97 of 255, and 120 leaves some room.
    EXPECT_LT (dim.getPixelAt (40, 39).getAlpha(), 120);
    slider.setLookAndFeel (nullptr);
}
//==============================================================================
/** A precision and a utility knob slider of the look-and-feel in a real
    window, with a third component to take the focus away. */
class VlmLookAndFeelRealFocus : public ::testing::Test
{
public:
    // The pointer is parked at (195, 95), a corner that no child covers, so that no knob starts
    // out hovered. The sizes of 81 and 37 are odd, which puts each knob's centre, 40.5 or 18.5, in
    // the middle of a pixel.
    VlmLookAndFeelRealFocus()
    {
        holder.setSize (200, 100);
        for (auto* slider : { &precision, &utility })
        {
            slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
            slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            slider->setRange (0.0, 1.0);
            slider->setWantsKeyboardFocus (true);
            slider->setLookAndFeel (&lookAndFeel);
            holder.addAndMakeVisible (*slider);
        }
        precision.getProperties().set ("velmoraPrecision", true);
        utility.getProperties().set ("velmoraUtility", true);
        precision.setBounds (0, 0, 81, 81);
        utility.setBounds (100, 20, 37, 37);
        elsewhere.setWantsKeyboardFocus (true);
        elsewhere.setBounds (160, 0, 30, 30);
        holder.addAndMakeVisible (elsewhere);
        driver = std::make_unique<GuiDriver> (holder);
        driver->move (driver->at (holder, { 195.0f, 95.0f }));
    }

    // The sliders let go of the look-and-feel before it is destroyed, and the driver goes before
    // the window content it was built on.
    ~VlmLookAndFeelRealFocus() override
    {
        driver.reset();
        precision.setLookAndFeel (nullptr);
        utility.setLookAndFeel (nullptr);
    }

    /** The slider as it paints once its art frame is ready. */
    juce::Image paint (juce::Slider& slider)
    {
        juce::Image image;
        // The entry is checked right after the paint, with no message loop in between, so the
        // image returned comes from the pass that found the frame ready. After 5 seconds without a
        // frame the last image is returned all the same, and it is up to the caller's checks to
        // notice.
        runMessageLoopUntil ([&]
                             {
                                 image = juce::Image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
                                 juce::Graphics g (image);
                                 slider.paintEntireComponent (g, false);
                                 const auto* entry = lookAndFeel.findKnobCacheEntry (&slider);
                                 return entry != nullptr && entry->image.isValid(); },
                             5000);
        return image;
    }

    // The plain mean of the three channels, from 0 to 255. Alpha takes no part.
    static float brightness (juce::Colour c) { return (float) (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f; }

    /** The brightest pixel within a pixel of a point. */
    static float brightestNear (const juce::Image& image, juce::Point<float> p)
    {
        // Searching 3 x 3 pixels allows for a thin antialiased line that falls between pixels,
        // where a single sample could miss its brightest part.
        auto most = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                most = juce::jmax (most, brightness (image.getPixelAt ((int) std::floor (p.x) + dx, (int) std::floor (p.y) + dy)));
        return most;
    }

    // Angles run as a rotary slider's do: 0 points up and they grow clockwise. An angle of pi / 2
    // gives a point to the right of the centre, and the cosine is subtracted because y grows
    // downwards.
    static juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    vlmui::VlmLookAndFeel lookAndFeel;
    juce::Component holder, elsewhere;
    juce::Slider precision, utility;
    std::unique_ptr<GuiDriver> driver;
};

TEST_F (VlmLookAndFeelRealFocus, APrecisionKnobShowsItsRingWithTheFocusAndItsTicksAlways)
{
    // The focus is parked on the third component, because taking it off the knob needs something
    // else that accepts it.
    ASSERT_TRUE (driver->focus (elsewhere));
    const auto unfocused = paint (precision);
    ASSERT_TRUE (driver->focus (precision));
    const auto focused = paint (precision);
    writePng (focused, "precision-knob-focused");

    // The ring: radius r = (81 / 2 - 3) - 7 around the centre.
    const juce::Point<float> centre (40.5f, 40.5f);
    // In numbers l is 37.5 and r is 30.5, so the band of 1.6 either side counts pixels from 28.9
    // to 32.1 away from the centre.
    const auto l = 40.5f - 3.0f, r = l - 7.0f;
    int ringChanged = 0, elsewhereChanged = 0;
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x)
        {
            // Half a pixel is added so that the distance is taken from the middle of the pixel,
            // which is how the drawing coordinates see it.
            const auto d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (centre);
            const auto changed = focused.getPixelAt (x, y) != unfocused.getPixelAt (x, y);
            (std::abs (d - r) <= 1.6f ? ringChanged : elsewhereChanged) += changed ? 1 : 0;
        }
    EXPECT_GT (ringChanged, 100) << "the accent ring";
    // Nothing outside the band may change, so the focus shows as the ring alone. This needs both
    // images to be painted with the art frame ready, which paint waits for.
    EXPECT_EQ (elsewhereChanged, 0);

    // The five long ticks reach in to l - 3.1, where nothing else is drawn;
    // between them, at the same radius, the knob shows through.
    const auto params = precision.getRotaryParameters();
    const auto start = params.startAngleRadians, end = params.endAngleRadians;
    auto tickLift = 0.0f;
    // The scale has 17 places, 0 to 16, and every fourth has a long tick: 0, 4, 8, 12 and 16.
    for (int i = 0; i <= 16; i += 4)
    {
        const auto at = start + (float) i * (end - start) / 16.0f;
        // The comparison point lies two places further on. After the last tick that would be 18,
        // beyond the end of the scale, so 14 is used instead.
        const auto between = start + (float) (i == 16 ? 14 : i + 2) * (end - start) / 16.0f;
        tickLift += brightestNear (unfocused, onCircle (centre, l - 2.3f, at)) - brightestNear (unfocused, onCircle (centre, l - 2.3f, between));
    }
    // The mean over the five ticks, so one tick over a bright part of the knob does not decide the
    // result.
    EXPECT_GT (tickLift / 5.0f, 25.0f);
}

TEST_F (VlmLookAndFeelRealFocus, AUtilityKnobDrawsItsValueArcAbovePoint004)
{
    const juce::Point<float> centre (18.5f, 18.5f);
    const auto q = 18.5f - 4.5f;
    const auto params = utility.getRotaryParameters();
    // Where the end of the value arc lies for a position from 0 to 1: the angle runs linearly from
    // the start to the end of the rotary range, at radius 14.
    const auto dotAt = [&] (double position)
    { return onCircle (centre, q, params.startAngleRadians + (float) position * (params.endAngleRadians - params.startAngleRadians)); };

    for (const auto position : { 0.004, 0.3, 0.6 })
    {
        utility.setValue (position, juce::dontSendNotification);
        const auto image = paint (utility);
        const auto dot = dotAt (position);
        const auto pixel = image.getPixelAt ((int) std::floor (dot.x), (int) std::floor (dot.y));
        const auto isDot = closeTo (pixel, lookAndFeel.getSecondaryAccent(), 12);
        // The threshold itself still counts as empty: at 0.004 there must be no dot, at 0.3 and
        // 0.6 there must be one.
        EXPECT_EQ (isDot, position > 0.004) << position << ": " << pixel.toDisplayString (true);
    }
}

TEST_F (VlmLookAndFeelRealFocus, PressingAKnobRaisesItsLight)
{
    // Hover is where the real pointer is, so the test moves it.
    const auto away = elsewhere.getScreenBounds().getCentre();
    ASSERT_TRUE (movePointerTo (away.x, away.y));
    runMessageLoopUntil ([this]
                         { return ! precision.isMouseOver(); },
                         1000);
    EXPECT_FLOAT_EQ (lookAndFeel.getKnobLight (precision).intensity, 1.0f);

    const auto onKnob = precision.getScreenBounds().getCentre();
    ASSERT_TRUE (movePointerTo (onKnob.x, onKnob.y));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return precision.isMouseOver(); },
                                      1000));
    EXPECT_FLOAT_EQ (lookAndFeel.getKnobLight (precision).intensity, 1.3f);

    const auto centre = driver->at (precision, { 40.0f, 40.0f });
    driver->press (centre);
    EXPECT_FLOAT_EQ (lookAndFeel.getKnobLight (precision).intensity, 2.2f);
    driver->release (centre);
    // Back to the hover light and not to 1.0, since the real pointer still rests on the knob.
    EXPECT_FLOAT_EQ (lookAndFeel.getKnobLight (precision).intensity, 1.3f);

    // Leaves the pointer off the knob, so that whatever runs next does not start with it hovered.
    movePointerTo (away.x, away.y);
}

TEST_F (VlmLookAndFeelRealFocus, AUtilityKnobsLayerIsDrawnAgainWhenItsFocusRingComesOrGoesNotForItsValue)
{
    ASSERT_TRUE (driver->focus (elsewhere));
    paint (utility);
    const auto* layer = lookAndFeel.findKnobLayer (&utility);
    ASSERT_NE (layer, nullptr);
    // Later counts are compared with this one, since the layer's first drawing is already in it.
    // Paint may need several passes for one image, so a rise of exactly one also shows that the
    // passes themselves do not draw the layer again.
    const auto plain = layer->renderCount;

    utility.setValue (0.7, juce::dontSendNotification);
    paint (utility);
    EXPECT_EQ (layer->renderCount, plain) << "a new value";

    ASSERT_TRUE (driver->focus (utility));
    paint (utility);
    EXPECT_EQ (layer->renderCount, plain + 1) << "the focus ring came";
    utility.setValue (0.2, juce::dontSendNotification);
    paint (utility);
    EXPECT_EQ (layer->renderCount, plain + 1) << "a new value, focused";

    ASSERT_TRUE (driver->focus (elsewhere));
    paint (utility);
    EXPECT_EQ (layer->renderCount, plain + 2) << "the focus ring went";
}

//==============================================================================
/** Knob sliders of both styles off screen, painted by a look-and-feel that
    keeps their static layers and, for comparison, by a fresh one. */
class KnobLayerTest : public ::testing::Test
{
public:
    KnobLayerTest()
    {
        for (auto* slider : { &precision, &utility })
        {
            slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
            slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            slider->setRange (0.0, 1.0);
            slider->setValue (0.3, juce::dontSendNotification);
        }
        precision.getProperties().set ("velmoraPrecision", true);
        utility.getProperties().set ("velmoraUtility", true);
        precision.setSize (120, 100);
        utility.setSize (40, 40);
    }

    // The look-and-feel is attached only for this one paint, so a short-lived one can be passed in
    // and destroyed afterwards. A kept one must therefore hold its layer even while the slider is
    // detached from it.
    static juce::Image paintWith (vlmui::VlmLookAndFeel& lookAndFeel, juce::Slider& slider, float scale)
    {
        slider.setLookAndFeel (&lookAndFeel);
        // The image has the slider's size in physical pixels: 120 x 100 at scale 2 gives 240 x
        // 200, and the transform enlarges the drawing to fill it.
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) slider.getWidth() * scale), juce::roundToInt ((float) slider.getHeight() * scale), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            slider.paintEntireComponent (g, false);
        }
        slider.setLookAndFeel (nullptr);
        return image;
    }

    juce::Slider precision, utility;
};

TEST_F (KnobLayerTest, TheKeptLayerPaintsWhatAFreshOneDoesAndIsDrawnAgainOnlyForANewSizeScaleOrLook)
{
    for (auto* slider : { &precision, &utility })
    {
        // One for each slider, outside the steps, so that its layer lasts from step to step and
        // both counts start from nothing.
        vlmui::VlmLookAndFeel kept;
        auto scale = 1.0f;
        // The steps build on one another and their order matters: the size, scale and accent set
        // by one stay for the rest.
        const struct
        {
            const char* name;
            std::function<void()> change;
            // The total number of drawings so far, not those of this step: a number equal to the
            // one before means that the kept layer was used again.
            int renders;
        } steps[] = {
            { "the first paint", [] {}, 1 },
            { "a new value", [slider]
              { slider->setValue (0.8, juce::dontSendNotification); },
              1 },
            { "the lowest value", [slider]
              { slider->setValue (0.0, juce::dontSendNotification); },
              1 },
            { "disabled", [slider]
              { slider->setEnabled (false); },
              1 },
            { "enabled again", [slider]
              { slider->setEnabled (true); },
              1 },
            { "a new size", [slider]
              { slider->setSize (slider->getWidth() + 14, slider->getHeight() + 10); },
              2 },
            { "a new value at the new size", [slider]
              { slider->setValue (0.55, juce::dontSendNotification); },
              2 },
            { "pixel scale 2", [&scale]
              { scale = 2.0f; },
              3 },
            { "another accent (the art knobs' layer takes none)", [&kept]
              { kept.setAccentColours (juce::Colour (0xff43a6e0), juce::Colour (0xff7cc4ee)); },
              3 },
            { "a new value at scale 2", [slider]
              { slider->setValue (1.0, juce::dontSendNotification); },
              3 },
        };

        for (const auto& step : steps)
        {
            step.change();
            const auto cached = paintWith (kept, *slider, scale);
            const auto* layer = kept.findKnobLayer (slider);
            ASSERT_NE (layer, nullptr);
            EXPECT_EQ (layer->renderCount, step.renders) << (slider == &precision ? "precision: " : "utility: ") << step.name;

            vlmui::VlmLookAndFeel fresh;
            // The fresh one needs the same accents, or after the accent step the images would
            // differ for a reason that has nothing to do with the layer.
            fresh.setAccentColours (kept.getAccent(), kept.getSecondaryAccent());
            const auto expected = paintWith (fresh, *slider, scale);
            // The count alone would also pass for a layer that is wrongly kept. Comparing with a
            // painting from scratch catches one that is out of date, as not a single pixel may
            // differ.
            EXPECT_EQ (countDifferingPixels (cached, expected, 0), 0) << step.name;
        }
    }
}

} // namespace
