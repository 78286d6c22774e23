/*
 * Checks a JUCE look-and-feel: its colour table, its fonts, its cache of rendered knob surfaces
 * and the pictures its drawing methods make. Colour, font and cache tests compare values directly,
 * and the cache tests follow slot numbers and pixel-data pointers to tell a reused image from a
 * new one. Drawing tests paint a control on an opaque canvas, probe pixels at positions worked out
 * from the control's geometry, and write the picture out as a PNG. Tests of focus and hover first
 * place the control in a real window. Controls are detached from the look-and-feel before they go
 * away.
 */
#include "ui_kit/glass/GlassLookAndFeel.h"

#include "support/GuiDriver.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using orvan::glass::GlassLookAndFeel;
using orvan::glass::GlassPalette;
using velmora::test::brightestIn;
using velmora::test::closeTo;
using velmora::test::countPixels;
using velmora::test::isWarm;
using velmora::test::makeCanvas;
using velmora::test::writePng;

const juce::Colour canvasColour = GlassPalette::background;

// Angles run clockwise from twelve o'clock, as JUCE's rotary sliders measure them, and y grows
// downwards, hence sine for x and minus cosine for y. Centre (60, 60), radius 55 and angle 0 give
// (60, 5).
juce::Point<int> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { juce::roundToInt (centre.x + radius * std::sin (angle)), juce::roundToInt (centre.y - radius * std::cos (angle)) };
}

//==============================================================================
TEST (GlassLookAndFeelColours, ConstructorSetsTheKitColourIds)
{
    GlassLookAndFeel lnf;
    // The alpha byte matters in this table: 0x00 makes a colour fully transparent, and the accent
    // ff4a2b returns at 0xe6 (about 90%) for the menu highlight and at 0x59 (about 35%) for
    // selected text.
    const std::pair<int, juce::uint32> expected[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff050608 },
        { juce::Label::textColourId, 0xffc4cad3 },
        { juce::Label::textWhenEditingColourId, 0xfff2f5f8 },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxTextColourId, 0xfff2f5f8 },
        { juce::TextEditor::backgroundColourId, 0xff1b1f26 },
        { juce::TextEditor::outlineColourId, 0x00000000 },
        { juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        { juce::TextEditor::textColourId, 0xfff2f5f8 },
        { juce::ComboBox::backgroundColourId, 0xff1b1f26 },
        { juce::ComboBox::outlineColourId, 0x00000000 },
        { juce::ComboBox::textColourId, 0xffc4cad3 },
        { juce::ComboBox::arrowColourId, 0xff79818c },
        { juce::PopupMenu::backgroundColourId, 0xff1b1f26 },
        { juce::PopupMenu::textColourId, 0xffc4cad3 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xe6ff4a2b },
        { juce::PopupMenu::highlightedTextColourId, 0xff0b0d11 },
        { juce::TextEditor::highlightColourId, 0x59ff4a2b },
        { juce::CaretComponent::caretColourId, 0xffff4a2b },
    };

    for (const auto& [id, argb] : expected)
        EXPECT_EQ (lnf.findColour (id).getARGB(), argb) << std::hex << id;

    EXPECT_EQ (lnf.getAccent().getARGB(), 0xffff4a2bu);
    EXPECT_EQ (lnf.getSecondaryAccent().getARGB(), 0xffff7861u);
}

TEST (GlassLookAndFeelColours, AccentPairDrivesTheDerivedColourIds)
{
    GlassLookAndFeel lnf;
    lnf.setAccentColours (juce::Colour (0xff3377ff), juce::Colour (0xff55aaff));

    EXPECT_EQ (lnf.getAccent().getARGB(), 0xff3377ffu);
    EXPECT_EQ (lnf.getSecondaryAccent().getARGB(), 0xff55aaffu);
    // The derived colours keep their alpha and take the new accent's RGB, so ff3377ff becomes
    // e63377ff here and 593377ff for the text selection. The highlighted menu text stays dark
    // whatever the accent.
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xe63377ffu);
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedTextColourId).getARGB(), 0xff0b0d11u);
    EXPECT_EQ (lnf.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x593377ffu);
    EXPECT_EQ (lnf.findColour (juce::CaretComponent::caretColourId).getARGB(), 0xff3377ffu);
}

//==============================================================================
TEST (GlassFonts, HeightStyleAndKerning)
{
    const auto regular = orvan::glass::glassFont (13.0f, false);
    EXPECT_FLOAT_EQ (regular.getHeight(), 13.0f);
    EXPECT_EQ (regular.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");

    const auto bold = orvan::glass::glassFontWithKerning (10.5f, 0.08f, true);
    EXPECT_FLOAT_EQ (bold.getHeight(), 10.5f); // not rounded
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (bold.getExtraKerningFactor(), 0.08f);
}

TEST (GlassFonts, LookAndFeelFonts)
{
    GlassLookAndFeel lnf;
    juce::TextButton button ("B");
    juce::ComboBox box;

    // The font stays at 10.5 although the button height passed in is 30.
    const auto buttonFont = lnf.getTextButtonFont (button, 30);
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 10.5f);
    EXPECT_FLOAT_EQ (buttonFont.getExtraKerningFactor(), 0.08f);
    EXPECT_TRUE (buttonFont.isBold());

    const auto boxFont = lnf.getComboBoxFont (box);
    EXPECT_FLOAT_EQ (boxFont.getHeight(), 10.5f);
    EXPECT_FLOAT_EQ (boxFont.getExtraKerningFactor(), 0.06f);
    EXPECT_TRUE (boxFont.isBold());

    const auto menuFont = lnf.getPopupMenuFont();
    EXPECT_FLOAT_EQ (menuFont.getHeight(), 13.0f);
    EXPECT_FALSE (menuFont.isBold());
}

TEST (GlassFonts, SliderValueLabelFollowsTheTightProperty)
{
    GlassLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lnf);

    // The slider builds its value label itself, as a child component, so the test has to search
    // for it. The style with a text box below is what makes the label exist.
    juce::Label* valueLabel = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueLabel = label;
    ASSERT_NE (valueLabel, nullptr);

    // The property is read as a JUCE var turned into a bool: a missing value, false and 0 give the
    // normal 13.5, while true, 1 and the string "true" give the tight 10.5.
    const std::pair<juce::var, float> cases[] = { { juce::var(), 13.5f }, { true, 10.5f }, { false, 13.5f }, { "true", 10.5f }, { 1, 10.5f }, { 0, 13.5f } };
    for (const auto& [value, height] : cases)
    {
        slider.getProperties().set ("ovTightValue", value);
        EXPECT_FLOAT_EQ (orvan::glass::getValueFontHeight (slider), height) << value.toString();
        // Asks with the label alone, so the look-and-feel has to find the property by way of the
        // slider that owns the label.
        EXPECT_FLOAT_EQ (lnf.getLabelFont (*valueLabel).getHeight(), height);
        EXPECT_TRUE (lnf.getLabelFont (*valueLabel).isBold());
    }

    // A label outside a slider keeps the font it was given, so the value font must not leak to
    // ordinary labels.
    juce::Label plain;
    plain.setFont (juce::Font (21.0f));
    EXPECT_FLOAT_EQ (lnf.getLabelFont (plain).getHeight(), 21.0f);

    EXPECT_EQ (valueLabel->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (valueLabel->findColour (juce::Label::backgroundWhenEditingColourId).getARGB(), 0xff1b1f26u);
    // The outline while editing is the accent at alpha 0x99, which is 60%.
    EXPECT_EQ (valueLabel->findColour (juce::Label::outlineWhenEditingColourId).getARGB(), 0x99ff4a2bu);
    // JUCE expects that no component still refers to a look-and-feel when it is destroyed, so the
    // slider lets go of it first.
    slider.setLookAndFeel (nullptr);
}

//==============================================================================
class GlassSurfaceCache : public ::testing::Test
{
protected:
    // Counts matching slots, so a test can tell a surface rendered again in place (still 1) from
    // one that took up a second slot.
    int slotsWithDiameter (int diameter) const
    {
        int n = 0;
        for (const auto& slot : lnf.getSurfaceSlots())
            n += slot.diameter == diameter ? 1 : 0;
        return n;
    }

    // Gives the index of the first slot with this diameter, or -1 if it isn't cached. Tests
    // compare indices to see whether a surface stayed in its place.
    int slotOf (int diameter) const
    {
        const auto& slots = lnf.getSurfaceSlots();
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].diameter == diameter)
                return (int) i;
        return -1;
    }

    GlassLookAndFeel lnf;
};

TEST_F (GlassSurfaceCache, ImageSizeFollowsDiameterAndScale)
{
    // diameter 20: pad = ceil (6) = 6, total 32 logical pixels
    EXPECT_EQ (lnf.getGlassSurface (20, 1.0f).getWidth(), 32);
    // The image is the logical size times the scale: 32 * 1.5 = 48 and 32 * 2 = 64. All three
    // requests share one slot, because the scale doesn't open a new one.
    EXPECT_EQ (lnf.getGlassSurface (20, 1.5f).getWidth(), 48);
    EXPECT_EQ (lnf.getGlassSurface (20, 2.0f).getHeight(), 64);
    EXPECT_EQ (slotsWithDiameter (20), 1);

    // small diameters render an 8-pixel body: pad 3, total 14
    EXPECT_EQ (lnf.getGlassSurface (3, 1.0f).getWidth(), 14);
}

TEST_F (GlassSurfaceCache, HitReturnsTheCachedImageAndCountsTheUse)
{
    // Pixel-data pointers serve as identity: the same address means the cached image came back
    // without being rendered again.
    const auto* first = lnf.getGlassSurface (40, 1.0f).getPixelData();
    const auto counter = lnf.getSurfaceUseCounter();
    const auto* second = lnf.getGlassSurface (40, 1.0f).getPixelData();

    EXPECT_EQ (first, second);
    EXPECT_EQ (lnf.getSurfaceUseCounter(), counter + 1);
    // A hit raises the counter by one and stamps the slot with the new value. Those stamps decide
    // which slot is replaced when the cache is full.
    EXPECT_EQ (lnf.getSurfaceSlots()[(size_t) slotOf (40)].lastUse, counter + 1);
}

TEST_F (GlassSurfaceCache, AccentsWithTheSameQuantisedKeyShareTheSurface)
{
    lnf.setAccentColours (juce::Colour (0xffff4a2b), juce::Colour (0xffff7861));
    const auto* first = lnf.getGlassSurface (40, 1.0f).getPixelData();
    // Green and blue each differ by one step from the first accent, too little to change the
    // quantised key, so the surface is reused.
    lnf.setAccentColours (juce::Colour (0xffff4b2c), juce::Colour (0xffff7861));
    EXPECT_EQ (lnf.getGlassSurface (40, 1.0f).getPixelData(), first);
}

TEST_F (GlassSurfaceCache, AlternatingAccentsRerenderTheSameSlot)
{
    const auto red = juce::Colour (0xffff4a2b);
    const auto blue = juce::Colour (0xff3377ff);
    // The switches below force a new render only if the two accents have different keys, so that
    // is checked first.
    ASSERT_NE (GlassLookAndFeel::quantiseAccent (red), GlassLookAndFeel::quantiseAccent (blue));

    lnf.getGlassSurface (40, 1.0f);
    const auto slot = slotOf (40);

    for (int i = 0; i < 4; ++i)
    {
        // Starts with blue because the first surface was made with the constructor's accent, the
        // same ff4a2b as red. Each pass is therefore a real change of key.
        const auto accent = i % 2 == 0 ? blue : red;
        lnf.setAccentColours (accent, accent);
        const auto before = lnf.getSurfaceSlots()[(size_t) slot].image.getPixelData();
        lnf.getGlassSurface (40, 1.0f);

        EXPECT_NE (lnf.getSurfaceSlots()[(size_t) slot].image.getPixelData(), before) << "switch " << i;
        EXPECT_EQ (lnf.getSurfaceSlots()[(size_t) slot].colourKey, GlassLookAndFeel::quantiseAccent (accent).getARGB());
        EXPECT_EQ (slotOf (40), slot);
        EXPECT_EQ (slotsWithDiameter (40), 1);
    }
}

TEST_F (GlassSurfaceCache, NewScaleRerendersInPlace)
{
    lnf.getGlassSurface (30, 1.0f);
    const auto slot = slotOf (30);
    // Diameter 30 has a padding of 9 on each side, so 30 + 18 = 48 logical pixels, doubled by the
    // scale to 96.
    EXPECT_EQ (lnf.getGlassSurface (30, 2.0f).getWidth(), 2 * 48);
    EXPECT_EQ (slotOf (30), slot);
    EXPECT_EQ (slotsWithDiameter (30), 1);
    EXPECT_FLOAT_EQ (lnf.getSurfaceSlots()[(size_t) slot].scale, 2.0f);
}

TEST_F (GlassSurfaceCache, TwentyFifthDiameterReplacesTheLeastRecentlyUsed)
{
    // Uses as many different diameters as there are slots, so the cache is exactly full and the
    // next new diameter has to replace one.
    for (int d = 10; d < 10 + GlassLookAndFeel::surfaceSlotCount; ++d)
        lnf.getGlassSurface (d, 1.0f);

    // Empty slots tie at lastUse 0: they filled in order.
    for (int d = 10; d < 10 + GlassLookAndFeel::surfaceSlotCount; ++d)
        EXPECT_EQ (slotOf (d), d - 10);

    lnf.getGlassSurface (10, 1.0f); // slot 0 is now the most recent; slot 1 (diameter 11) the oldest
    lnf.getGlassSurface (100, 1.0f);

    EXPECT_EQ (slotOf (100), 1);
    // Using diameter 10 again saved it: without that call slot 0 would have had the oldest stamp
    // and been replaced instead of slot 1.
    EXPECT_EQ (slotOf (11), -1);
    EXPECT_EQ (slotOf (10), 0);

    lnf.getGlassSurface (101, 1.0f); // now diameter 12 in slot 2 is the oldest
    EXPECT_EQ (slotOf (101), 2);
}

TEST_F (GlassSurfaceCache, ZeroSizedKnobAsksForTheSmallestSurface)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    auto canvas = makeCanvas (4, 4, canvasColour);
    juce::Graphics g (canvas);
    // With no width or height the knob still asks for a surface of diameter 10, so the cache never
    // sees a zero or negative size from it.
    lnf.drawRotarySlider (g, 0, 0, 0, 0, 0.5f, 0.0f, 5.0f, slider);

    EXPECT_EQ (slotsWithDiameter (10), 1);
    EXPECT_EQ (slotOf (10), 0);
}

//==============================================================================
// Pictures of every drawing override in its states. Each test writes a PNG to
// the test output folder and checks the colours and shapes that matter.
class GlassDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fixes the accent pair, so that the colour checks can compare against the palette's own
        // defaults.
        lnf.setAccentColours (GlassPalette::defaultAccent, GlassPalette::defaultAccentSecondary);
    }

    /** A component shown in a real window, so focus and hover are real. */
    void showInWindow (juce::Component& c)
    {
        driver = std::make_unique<velmora::test::GuiDriver> (c, 10);
    }

    // Returns false until showInWindow has run, so a test that forgets the window fails its
    // assertion instead of dereferencing a null driver.
    bool focus (juce::Component& c) { return driver != nullptr && driver->focus (c); }

    // The component's own snapshot may be transparent where nothing is drawn. Laying it over the
    // opaque canvas lets the tests compare pixels with plain palette colours.
    juce::Image snapshot (juce::Component& c)
    {
        auto canvas = makeCanvas (c.getWidth(), c.getHeight(), canvasColour);
        juce::Graphics g (canvas);
        g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), 0, 0);
        return canvas;
    }

    GlassLookAndFeel lnf;
    std::unique_ptr<velmora::test::GuiDriver> driver;
};

/** The drawing tests that show their control in a window, for focus and hover. */
class GlassDrawingRealFocus : public GlassDrawing
{
};

struct RotaryFixture
{
    explicit RotaryFixture (GlassLookAndFeel& lnf)
    {
        slider.setLookAndFeel (&lnf);
        slider.setRange (0.0, 1.0);
        slider.setSize (120, 120);
    }
    // Detaches in the destructor, so it also happens when a failed ASSERT leaves the test early.
    ~RotaryFixture() { slider.setLookAndFeel (nullptr); }

    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    // bounds 120 shrunk by 6 on each side: r = 54, R = 49.5, B = 32.67
    const juce::Point<float> centre { 60.0f, 60.0f };
    const float R = 49.5f;
};

TEST_F (GlassDrawing, RotarySliderStates)
{
    RotaryFixture knob (lnf);
    const auto params = knob.slider.getRotaryParameters();
    const auto start = params.startAngleRadians;
    const auto end = params.endAngleRadians;

    juce::Image strip (juce::Image::ARGB, 120 * 4, 120, true);
    juce::Graphics stripG (strip);

    const double values[] = { 0.0, 0.25, 0.5, 1.0 };
    for (int i = 0; i < 4; ++i)
    {
        knob.slider.setValue (values[i], juce::dontSendNotification);
        const auto image = snapshot (knob.slider);
        stripG.drawImageAt (image, 120 * i, 0);

        // Maps the value linearly onto the sweep: 0 is the start angle, 1 the end angle, and 0.25
        // a quarter of the way between.
        const auto a = start + (float) values[i] * (end - start);
        const auto dot = onCircle (knob.centre, knob.R, a);
        EXPECT_TRUE (closeTo (image.getPixelAt (dot.x, dot.y), GlassPalette::defaultAccentSecondary, 20)) << "end dot, value " << values[i];

        // The pointer runs from 0.45 B to 0.88 B at the value's angle.
        const auto pointer = onCircle (knob.centre, 0.66f * knob.R * 0.665f, a);
        // The probe sits at 0.665 B, halfway between the pointer's ends, about 21.7 pixels from
        // the centre. Taking the brightest of 3 x 3 pixels allows for the rounding of a slanted
        // line.
        EXPECT_GT (brightestIn (image, juce::Rectangle<int> (3, 3).withCentre (pointer)), 0.8f) << "pointer, value " << values[i];

        // The value arc is lit between the start and the value, the track beyond it is not.
        const auto inside = onCircle (knob.centre, knob.R, start + 0.1f * (end - start));
        const auto beyond = onCircle (knob.centre, knob.R, start + 0.9f * (end - start));
        // The inner probe lies a tenth of the way along the sweep, so it is lit for 0.25 and above
        // but not for 0. The outer one lies at nine tenths, and value 1.0 is exempt because its
        // arc really reaches there.
        EXPECT_EQ (isWarm (image.getPixelAt (inside.x, inside.y)), values[i] >= 0.25) << "arc, value " << values[i];
        EXPECT_FALSE (isWarm (image.getPixelAt (beyond.x, beyond.y)) && values[i] < 0.9) << "track, value " << values[i];

        // Knob body centre is the glass surface (neutral grey), not the background.
        const auto body = image.getPixelAt (60, 60);
        EXPECT_FALSE (isWarm (body));
        EXPECT_GT (body.getBrightness(), canvasColour.getBrightness() + 0.05f);
    }

    // Major ticks (every fifth) are brighter than minor ones.
    knob.slider.setValue (0.0, juce::dontSendNotification);
    const auto image = snapshot (knob.slider);
    // 0.66 * 49.5 + 4 = 36.67, a circle just outside the knob body.
    const auto tickRadius = 0.66f * knob.R + 4.0f;
    const auto major = onCircle (knob.centre, tickRadius, start + 0.5f * (end - start));
    const auto minor = onCircle (knob.centre, tickRadius, start + 0.45f * (end - start));
    EXPECT_GT (image.getPixelAt (major.x, major.y).getBrightness(), image.getPixelAt (minor.x, minor.y).getBrightness());

    writePng (strip, "glass_rotary_values");
}

TEST_F (GlassDrawing, RotaryValueArcThreshold)
{
    // A huge angle range stretches a tiny slider position into a long arc, so
    // the 0.004 threshold is visible away from the end dot.
    juce::Slider slider;
    const juce::Point<float> centre (60.0f, 60.0f);
    const auto start = 0.0f;
    const auto end = 1000.0f;

    auto litAt = [&] (float sliderPos)
    {
        auto canvas = makeCanvas (120, 120, canvasColour);
        juce::Graphics g (canvas);
        lnf.drawRotarySlider (g, 0, 0, 120, 120, sliderPos, start, end, slider);
        // The probe at 2 radians lies within both arcs, which would end at 0.004 * 1000 = 4 and at
        // 4.1 radians. It is dark for the first because a position of exactly 0.004 draws no arc,
        // and the end dot is too far away to light it.
        const auto p = onCircle (centre, 49.5f, 2.0f);
        return isWarm (canvas.getPixelAt (p.x, p.y));
    };

    EXPECT_FALSE (litAt (0.004f));
    EXPECT_TRUE (litAt (0.0041f));
}

TEST_F (GlassDrawingRealFocus, RotaryFocusHoverAndDisabled)
{
    RotaryFixture knob (lnf);
    knob.slider.setValue (0.7, juce::dontSendNotification);
    knob.slider.setWantsKeyboardFocus (true);
    showInWindow (knob.slider);

    // The ring sits on the 108-pixel square grown by 1: radius 55 around the centre.
    const auto ringTop = juce::Point<int> (60, 60 - 55);
    // Taken before focus is given, to serve as the picture without a ring for the comparisons
    // below.
    const auto plain = snapshot (knob.slider);
    ASSERT_TRUE (focus (knob.slider));
    const auto focused = snapshot (knob.slider);

    EXPECT_LT (plain.getPixelAt (ringTop.x, ringTop.y).getBrightness(), 0.15f);
    EXPECT_GT (focused.getPixelAt (ringTop.x, ringTop.y).getBrightness(), 0.4f);

    knob.slider.setEnabled (false);
    const auto disabled = snapshot (knob.slider);
    knob.slider.setEnabled (true);
    // Moves focus to the window so that the enabled picture has no focus ring, and so that the
    // hover ring further down can appear.
    ASSERT_TRUE (focus (driver->getWindow()));
    const auto enabled = snapshot (knob.slider);

    // Disabled: the whole knob at 0.38 opacity over what lies behind it.
    const auto params = knob.slider.getRotaryParameters();
    const auto dot = onCircle (knob.centre, knob.R, params.startAngleRadians + 0.7f * (params.endAngleRadians - params.startAngleRadians));
    const auto on = enabled.getPixelAt (dot.x, dot.y);
    const auto off = disabled.getPixelAt (dot.x, dot.y);
    // Blends the enabled dot with the canvas: a background red of 5 and a dot red of 255 would
    // give 5 + 0.38 * 250 = 100. The tolerance of 6 covers rounding along the way.
    const auto expectedRed = canvasColour.getRed() + 0.38f * (on.getRed() - canvasColour.getRed());
    EXPECT_NEAR (off.getRed(), expectedRed, 6.0f);

    // With the mouse over it (and no focus) a fainter, thinner ring.
    driver->move (driver->at (knob.slider, { 60.0f, 60.0f }));
    // The hover state comes from the real mouse position, so this confirms that the move arrived
    // before the ring is judged.
    ASSERT_TRUE (knob.slider.isMouseOverOrDragging());
    const auto hovered = snapshot (knob.slider);
    const auto hoverRing = hovered.getPixelAt (ringTop.x, ringTop.y).getBrightness();
    EXPECT_GT (hoverRing, plain.getPixelAt (ringTop.x, ringTop.y).getBrightness() + 0.03f);
    EXPECT_LT (hoverRing, focused.getPixelAt (ringTop.x, ringTop.y).getBrightness());

    juce::Image strip (juce::Image::ARGB, 480, 120, true);
    juce::Graphics g (strip);
    g.drawImageAt (plain, 0, 0);
    g.drawImageAt (focused, 120, 0);
    g.drawImageAt (hovered, 240, 0);
    g.drawImageAt (disabled, 360, 0);
    writePng (strip, "glass_rotary_focus_hover_disabled");
}

TEST_F (GlassDrawingRealFocus, LinearSliders)
{
    juce::Slider horizontal (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    for (auto* s : { &horizontal, &vertical })
    {
        s->setLookAndFeel (&lnf);
        s->setRange (0.0, 1.0);
        s->setValue (0.5, juce::dontSendNotification);
    }
    horizontal.setSize (200, 30);
    vertical.setSize (30, 200);

    // Both pictures are taken before the window exists, so they show the sliders without focus.
    const auto h = snapshot (horizontal);
    const auto v = snapshot (vertical);

    // Filled with the accent up to the thumb; the well beyond it.
    const auto thumbX = (int) horizontal.getPositionOfValue (0.5);
    EXPECT_TRUE (isWarm (h.getPixelAt (thumbX - 30, 15)));
    EXPECT_TRUE (closeTo (h.getPixelAt (thumbX + 30, 16), GlassPalette::well, 8));
    EXPECT_FALSE (isWarm (h.getPixelAt (thumbX, 15 - 9))); // glass thumb above the track

    const auto thumbY = (int) vertical.getPositionOfValue (0.5);
    // A vertical slider grows upwards while y grows downwards, so the filled part is below the
    // thumb, at the larger y.
    EXPECT_TRUE (isWarm (v.getPixelAt (15, thumbY + 30)));
    EXPECT_TRUE (closeTo (v.getPixelAt (16, thumbY - 30), GlassPalette::well, 8));

    // Grip line across the thumb, bright.
    EXPECT_GT (brightestIn (h, juce::Rectangle<int> (thumbX - 1, 12, 3, 2)), 0.6f);

    // Focus outline around the bounds.
    horizontal.setWantsKeyboardFocus (true);
    showInWindow (horizontal);
    ASSERT_TRUE (focus (horizontal));
    const auto focused = snapshot (horizontal);
    // Looks at the top three rows halfway along the slider, where the outline crosses but the
    // track and thumb don't reach. A strip of rows tolerates a line that falls between pixels.
    EXPECT_LT (brightestIn (h, { 100, 0, 1, 3 }), 0.15f);
    EXPECT_GT (brightestIn (focused, { 100, 0, 1, 3 }), 0.3f);

    juce::Image picture (juce::Image::ARGB, 240, 240, true);
    juce::Graphics g (picture);
    g.fillAll (canvasColour);
    g.drawImageAt (h, 0, 0);
    g.drawImageAt (focused, 0, 40);
    g.drawImageAt (v, 210, 0);
    writePng (picture, "glass_linear_sliders");

    horizontal.setLookAndFeel (nullptr);
    vertical.setLookAndFeel (nullptr);
}

TEST_F (GlassDrawingRealFocus, ButtonStates)
{
    juce::TextButton button ("SOLO");
    button.setLookAndFeel (&lnf);
    button.setSize (90, 30);

    struct State
    {
        const char* name;
        bool toggled, highlighted, down, enabled;
        const char* text;
    };
    // Highlighted and down are passed straight to the drawing methods, so no mouse is needed;
    // toggle state, enabled state and text are set on the button itself.
    const State states[] = {
        { "idle", false, false, false, true, "SOLO" },
        { "highlighted", false, true, false, true, "SOLO" },
        { "down", false, true, true, true, "SOLO" },
        { "on", true, false, false, true, "SOLO" },
        { "on_down", true, true, true, true, "SOLO" },
        { "disabled", false, false, false, false, "SOLO" },
        { "on_no_text", true, false, false, true, "" },
    };

    juce::Image strip (juce::Image::ARGB, 90, 30 * (int) std::size (states), true);
    juce::Graphics stripG (strip);
    std::map<juce::String, juce::Image> images;

    for (size_t i = 0; i < std::size (states); ++i)
    {
        const auto& s = states[i];
        button.setToggleState (s.toggled, juce::dontSendNotification);
        button.setButtonText (s.text);
        button.setEnabled (s.enabled);

        auto image = makeCanvas (90, 30, canvasColour);
        {
            // The inner block ends the graphics context before the finished image is stored and
            // copied into the strip.
            juce::Graphics g (image);
            lnf.drawButtonBackground (g, button, juce::Colours::green, s.highlighted, s.down);
            lnf.drawButtonText (g, button, s.highlighted, s.down);
        }
        images[s.name] = image;
        stripG.drawImageAt (image, 0, 30 * (int) i);
    }
    button.setEnabled (true);
    writePng (strip, "glass_button_states");

    const auto pillCentre = juce::Point<int> (10, 15); // inside the pill, left of the text
    auto centre = [&] (const char* name)
    { return images[name].getPixelAt (pillCentre.x, pillCentre.y); };

    EXPECT_FALSE (isWarm (centre ("idle")));
    EXPECT_GT (centre ("highlighted").getBrightness(), centre ("idle").getBrightness());
    EXPECT_LT (centre ("down").getBrightness(), centre ("idle").getBrightness());
    EXPECT_TRUE (isWarm (centre ("on")));
    EXPECT_TRUE (isWarm (centre ("on_no_text")));
    EXPECT_LT (centre ("disabled").getBrightness(), centre ("idle").getBrightness());

    // Text: the normal text colour when idle, the ink colour on the lit pill, nothing without text.
    const juce::Rectangle<int> textArea (25, 8, 40, 14);
    // Builds a test for one target colour. The target is captured by value, because the returned
    // function outlives the call.
    auto near = [] (juce::Colour target)
    { return [target] (juce::Colour c)
      { return closeTo (c, target, 12); }; };
    EXPECT_GT (countPixels (images["idle"], textArea, near (GlassPalette::text)), 10);
    EXPECT_GT (countPixels (images["highlighted"], textArea, near (GlassPalette::textBright)), 10);
    EXPECT_GT (countPixels (images["on"], textArea, near (GlassPalette::ink)), 10);
    // The lit pill is bright and the ink dark, so a single dark pixel in the text area would mean
    // that something was written.
    EXPECT_EQ (countPixels (images["on_no_text"], textArea, [] (juce::Colour c)
                            { return c.getBrightness() < 0.3f; }),
               0);

    // A focused button shows an accent outline just inside its bounds.
    button.setToggleState (false, juce::dontSendNotification);
    button.setButtonText ("SOLO");
    button.setWantsKeyboardFocus (true);
    showInWindow (button);
    ASSERT_TRUE (focus (button));
    const auto focused = snapshot (button);
    writePng (focused, "glass_button_focused");
    EXPECT_GT (countPixels (focused, { 45, 0, 1, 3 }, isWarm), 0);
    // The idle picture has no warm pixel at the same place, so the ones found above come from the
    // focus outline.
    EXPECT_EQ (countPixels (images["idle"], { 45, 0, 1, 3 }, isWarm), 0);

    button.setLookAndFeel (nullptr);
}

TEST_F (GlassDrawingRealFocus, ComboBoxStates)
{
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.addItem ("Peak", 1);
    box.addItem ("RMS", 2);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setSize (140, 28);

    // Calls the drawing method directly, so the pressed look needs neither a click nor an open
    // menu.
    auto drawn = [&] (bool down)
    {
        auto image = makeCanvas (140, 28, canvasColour);
        juce::Graphics g (image);
        lnf.drawComboBox (g, 140, 28, down, 0, 0, 0, 0, box);
        return image;
    };

    const auto idle = drawn (false);
    const auto down = drawn (true);

    // Arrow tip at (width - 14.8, mid + 2.5) in the muted text colour.
    const auto tip = juce::Point<int> (140 - 15, juce::roundToInt (0.8f + 26.4f / 2.0f + 0.5f + 2.0f));
    EXPECT_GT (countPixels (idle, juce::Rectangle<int> (tip.x - 1, tip.y - 1, 3, 3), [] (juce::Colour c)
                            { return closeTo (c, GlassPalette::textMuted, 30); }),
               0);
    EXPECT_LT (down.getPixelAt (20, 8).getBrightness(), idle.getPixelAt (20, 8).getBrightness());

    box.setWantsKeyboardFocus (true);
    showInWindow (box);
    ASSERT_TRUE (focus (box));
    const auto focused = snapshot (box);
    // Red must exceed blue by more than 40, which a neutral grey edge can't do.
    auto reddish = [] (juce::Colour c)
    { return c.getRed() > c.getBlue() + 40; };
    EXPECT_GT (countPixels (focused, { 70, 0, 1, 3 }, reddish), 0);
    EXPECT_EQ (countPixels (idle, { 70, 0, 1, 3 }, reddish), 0);

    juce::Image strip (juce::Image::ARGB, 140, 84, true);
    juce::Graphics g (strip);
    g.drawImageAt (idle, 0, 0);
    g.drawImageAt (down, 0, 28);
    g.drawImageAt (focused, 0, 56);
    writePng (strip, "glass_combo_states");
    box.setLookAndFeel (nullptr);
}

TEST_F (GlassDrawing, SliderValueLabel)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lnf);
    slider.setRange (0.0, 100.0, 1.0);
    slider.setValue (88.0, juce::dontSendNotification);
    slider.setSize (160, 60);

    auto labelPixels = [&] (const juce::Image& image, juce::Colour target)
    {
        // Searches the lower half of the slider, since the text box sits below the track.
        return countPixels (image, juce::Rectangle<int> (0, 30, 160, 30), [target] (juce::Colour c)
                            { return closeTo (c, target, 10); });
    };

    const auto enabled = snapshot (slider);
    EXPECT_GT (labelPixels (enabled, GlassPalette::textBright), 5);

    slider.setEnabled (false);
    const auto disabled = snapshot (slider);
    EXPECT_EQ (labelPixels (disabled, GlassPalette::textBright), 0);
    // Disabled text is drawn at alpha 0x66, 102 / 255 = 40%, so the expected colour lies 40% of
    // the way from canvas to text. A channel of 5 under text of 242 comes out near 100, well
    // outside the tolerance of 10 around the full colour.
    const auto dim = canvasColour.interpolatedWith (GlassPalette::textBright, 0x66 / 255.0f);
    EXPECT_GT (labelPixels (disabled, dim), 3);

    juce::Image strip (juce::Image::ARGB, 160, 120, true);
    juce::Graphics g (strip);
    g.drawImageAt (enabled, 0, 0);
    g.drawImageAt (disabled, 0, 60);
    writePng (strip, "glass_slider_label");
    slider.setLookAndFeel (nullptr);
}
} // namespace
