/*
 * Gives JUCE sliders, buttons, combo boxes and labels a dark glass look tinted by two accent
 * colours. setAccentColours stores the accents that the draw methods read at paint time, and sets
 * the colour ids that JUCE's own drawing looks up. Slider thumbs and knob bodies come from
 * getGlassSurface, a cache that calls renderSurface when diameter, scale or quantised accent
 * differ, and gives a new diameter the least recently used slot. The cache changes during painting
 * and has no lock.
 */
#include "ui_kit/glass/GlassLookAndFeel.h"

#include "ui_kit/glass/GlassDrawing.h"

#include <cmath>

namespace orvan::glass
{
namespace
{
const juce::Colour transparentBlack { 0x00000000 };

float physicalScale (juce::Graphics& g)
{
    // Kept at 1 or more: a view scaled down still gets a full-size surface, which shrinks when
    // drawn.
    return std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

// Surfaces are rendered at physical size; drawing them back at logical size keeps them sharp.
void drawSurfaceCentred (juce::Graphics& g, const juce::Image& image, juce::Point<float> centre, float scale)
{
    if (! image.isValid())
        return;

    // 208 pixels rendered at scale 2 become 104 logical units, shadow padding included. The body
    // sits in the middle of the image, so centring the image centres the body.
    const auto w = (float) image.getWidth() / scale;
    const auto h = (float) image.getHeight() / scale;
    g.drawImage (image, juce::Rectangle<float> (centre.x - w / 2.0f, centre.y - h / 2.0f, w, h));
}

float quantise (float value, float steps)
{
    // With 24 steps, 0.52 becomes 12 / 24 = 0.5, so nearby values fall on one step.
    return std::round (value * steps) / steps;
}
} // namespace

GlassLookAndFeel::GlassLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    surfaces = {};
    useCounter = 0;

    setColour (juce::ResizableWindow::backgroundColourId, GlassPalette::background);
    setColour (juce::Label::textColourId, GlassPalette::text);
    setColour (juce::Label::textWhenEditingColourId, GlassPalette::textBright);
    setColour (juce::Slider::textBoxBackgroundColourId, transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, transparentBlack);
    setColour (juce::Slider::textBoxTextColourId, GlassPalette::textBright);
    setColour (juce::TextEditor::backgroundColourId, GlassPalette::field);
    setColour (juce::TextEditor::outlineColourId, transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, transparentBlack);
    setColour (juce::TextEditor::textColourId, GlassPalette::textBright);
    setColour (juce::ComboBox::backgroundColourId, GlassPalette::field);
    setColour (juce::ComboBox::outlineColourId, transparentBlack);
    setColour (juce::ComboBox::textColourId, GlassPalette::text);
    setColour (juce::ComboBox::arrowColourId, GlassPalette::textMuted);
    setColour (juce::PopupMenu::backgroundColourId, GlassPalette::field);
    setColour (juce::PopupMenu::textColourId, GlassPalette::text);
    // Alerts (the preset dialogs among them) wear the same dark glass as the
    // menus, their name fields a shade lighter than the card.
    setColour (juce::AlertWindow::backgroundColourId, GlassPalette::panelDeep);
    setColour (juce::AlertWindow::textColourId, GlassPalette::text);
    setColour (juce::AlertWindow::outlineColourId, GlassPalette::edge);

    setAccentColours (juce::Colour (0xffff4a2b), juce::Colour (0xffff7861));
}

// Cached surfaces are left alone: getGlassSurface compares their colour key on the next request
// and renders again if the quantised accent has changed. Nothing here asks components to repaint.
void GlassLookAndFeel::setAccentColours (juce::Colour newAccent, juce::Colour newSecondary)
{
    accent = newAccent;
    secondaryAccent = newSecondary;

    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (accent, 0xe6));
    setColour (juce::PopupMenu::highlightedTextColourId, GlassPalette::ink);
    setColour (juce::TextEditor::highlightColourId, withAlphaByte (accent, 0x59));
    setColour (juce::CaretComponent::caretColourId, accent);
}

//==============================================================================
juce::Colour GlassLookAndFeel::quantiseAccent (juce::Colour colour) noexcept
{
    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
    colour.getHSB (hue, saturation, brightness);
    return juce::Colour::fromHSV (quantise (hue, 24.0f), quantise (saturation, 16.0f), quantise (brightness, 16.0f), 1.0f);
}

// A slot with the same diameter but another colour or scale is rendered over, so a diameter
// occupies one slot at most. The reference points into the cache: a later call can replace that
// image, so draw it before asking for another.
const juce::Image& GlassLookAndFeel::getGlassSurface (int diameter, float scale)
{
    diameter = std::max (1, diameter); // 0 marks an empty slot
    const auto key = quantiseAccent (accent);

    int found = -1;
    int oldest = 0;

    for (int i = 0; i < surfaceSlotCount; ++i)
    {
        if (found < 0 && surfaces[(size_t) i].diameter == diameter)
            found = i;

        if (surfaces[(size_t) i].lastUse < surfaces[(size_t) oldest].lastUse)
            oldest = i;
    }

    if (found >= 0)
    {
        auto& slot = surfaces[(size_t) found];

        if (slot.colourKey == key.getARGB() && juce::approximatelyEqual (slot.scale, scale))
        {
            slot.lastUse = ++useCounter;
            return slot.image;
        }
    }

    auto& slot = surfaces[(size_t) (found >= 0 ? found : oldest)];
    renderSurface (slot, diameter, scale, key);
    return slot.image;
}

// Draws the shadow, body and rim into one image at physical size, which later repaints can reuse.
// For diameter 64 at scale 2 the padding is ceil (19.2) = 20, the total 104 and the image 208
// pixels square.
void GlassLookAndFeel::renderSurface (GlassSurfaceEntry& slot, int diameter, float scale, juce::Colour key)
{
    const auto b = (float) std::max (8, diameter);
    const auto half = b / 2.0f;
    const auto pad = std::ceil (b * 0.3f);
    const auto total = b + 2.0f * pad;
    const auto pixels = std::max (1, (int) std::ceil (total * scale));

    juce::Image image (juce::Image::ARGB, pixels, pixels, true, juce::NativeImageType());

    // If creation fails, the invalid image is still stored below, and drawSurfaceCentred skips it.
    if (image.isValid())
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        const auto black = GlassPalette::black;
        const auto white = GlassPalette::white;
        const auto c = total / 2.0f;
        const juce::Point<float> centre (c, c);
        const juce::Rectangle<float> body (c - half, c - half, b, b);

        // Shadow, dropped a little below the body.
        {
            const juce::Point<float> shadowCentre (c, c + 0.11f * half);
            const auto t = 0.9f * pad + half;
            juce::ColourGradient gradient (withAlphaByte (black, 0x7a), shadowCentre, black.withAlpha ((juce::uint8) 0), shadowCentre.translated (t, 0.0f), true);
            gradient.addColour (0.6, withAlphaByte (black, 0x52));
            gradient.addColour (0.78, withAlphaByte (black, 0x21));
            gradient.addColour (0.91, withAlphaByte (black, 0x0a));
            g.setGradientFill (gradient);
            g.fillEllipse (juce::Rectangle<float> (2.0f * t, 2.0f * t).withCentre (shadowCentre));
        }

        {
            auto gradient = juce::ColourGradient::vertical (GlassPalette::raised.brighter (0.1f), body.getY(), GlassPalette::field.darker (0.16f), body.getBottom());
            gradient.addColour (0.52, GlassPalette::raised.darker (0.03f));
            g.setGradientFill (gradient);
            g.fillEllipse (body);
        }

        {
            // The sheen is a rectangle over the top 42 percent, so it needs the circle as a clip.
            // The scope ends that clip before the strokes below are drawn.
            juce::Graphics::ScopedSaveState clipped (g);
            juce::Path circle;
            circle.addEllipse (body);
            g.reduceClipRegion (circle);
            const auto sheen = body.withHeight (0.42f * b);
            g.setGradientFill (juce::ColourGradient::vertical (withAlphaByte (white, 0x11), sheen.getY(), white.withAlpha ((juce::uint8) 0), sheen.getBottom()));
            g.fillRect (sheen);
        }

        {
            // The inset is half the stroke's width, so the shade runs from the rim inward: with
            // half = 32 the inset is 1.76 and the stroke 3.52 wide.
            const auto inset = 0.055f * half;
            const auto side = std::max (0.0f, b - 0.11f * half);
            g.setColour (withAlphaByte (black, 0x1a));
            g.drawEllipse (body.getX() + inset, body.getY() + inset, side, side, std::max (1.0f, 0.11f * half));
        }

        g.setColour (withAlphaByte (GlassPalette::edge, 0xf2));
        g.drawEllipse (body.getX() + 0.5f, body.getY() + 0.5f, b - 1.0f, b - 1.0f, 1.1f);

        const auto pi = juce::MathConstants<float>::pi;
        g.setColour (withAlphaByte (black, 0x57));
        g.strokePath (arcPath (centre, half - 0.8f, pi - 1.15f, pi + 1.15f), roundedStroke (1.2f));

        // The one place where the accent shows on the surface: a near-white tint of the key.
        // Saturation 0.8125 and brightness 1 become 0.13 and 0.95.
        const auto highlight = juce::Colour::fromHSV (key.getHue(),
                                                      key.getSaturation() * 0.16f,
                                                      juce::jlimit (0.0f, 1.0f, key.getBrightness() * 0.4f + 0.55f),
                                                      1.0f);
        struct Arc
        {
            float halfAngle, width, alpha;
        };

        // Widest and faintest first: the three strokes overlap at the top, so the light is
        // strongest there and fades toward the sides.
        for (const auto& arc : { Arc { 1.45f, 1.6f, 0.12f }, Arc { 1.15f, 1.3f, 0.3f }, Arc { 0.8f, 1.0f, 0.6f } })
        {
            g.setColour (withAlphaFraction (highlight, arc.alpha));
            g.strokePath (arcPath (centre, half - 1.0f, -arc.halfAngle, arc.halfAngle), roundedStroke (arc.width));
        }
    }

    // Store the requested diameter, not the enlarged b: a request for 5 is drawn as 8, but must be
    // found again under 5.
    slot.diameter = diameter;
    slot.colourKey = key.getARGB();
    slot.scale = scale;
    slot.image = image;
    slot.lastUse = ++useCounter;
}

//==============================================================================
void GlassLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    if (g.isClipEmpty())
        return;

    // Declared before the layer, so it is destroyed after it: the layer ends first, then the state
    // is restored. The other draw methods with a layer rely on the same order.
    juce::Graphics::ScopedSaveState saved (g);
    ScopedTransparencyLayer layer (g, ! button.isEnabled(), 0.38f);

    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto inner = nonNegative (2.0f, 2.0f, w - 4.0f, h - 4.0f);
    // Half the height as radius makes a pill. At 80 by 28 the inner height is 24 and the corner
    // 12; the focus ring is 26.8 high with corner 13.4, so it runs parallel to the body.
    const auto corner = inner.getHeight() / 2.0f;

    if (button.getToggleState())
        drawLitGlass (g, nonNegative (2.6f, 2.6f, inner.getWidth() - 1.2f, inner.getHeight() - 1.2f), accent, secondaryAccent, corner, down);
    else
        drawIdleGlass (g, inner, corner, highlighted, down);

    if (button.hasKeyboardFocus (false))
    {
        g.setColour (withAlphaByte (accent, 0xa6));
        g.drawRoundedRectangle (nonNegative (0.6f, 0.6f, w - 1.2f, h - 1.2f), corner + 1.4f, 1.2f);
    }
}

juce::Font GlassLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return glassFontWithKerning (10.5f, 0.08f, true);
}

void GlassLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    if (g.isClipEmpty())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    ScopedTransparencyLayer layer (g, ! button.isEnabled(), 0.38f);

    g.setFont (getTextButtonFont (button, button.getHeight()));
    const juce::Rectangle<int> area (4, 0, std::max (0, button.getWidth() - 8), std::max (0, button.getHeight()));
    const auto text = button.getButtonText();

    if (button.getToggleState())
    {
        // The darker copy, one pixel lower, goes first, so the ink text covers all but its lower
        // edge.
        g.setColour (withAlphaByte (accent.darker (0.55f), 0x8c));
        g.drawFittedText (text, area.translated (0, 1), juce::Justification::centred, 1);
        g.setColour (GlassPalette::ink);
        g.drawFittedText (text, area, juce::Justification::centred, 1);
    }
    else
    {
        g.setColour (highlighted ? GlassPalette::textBright : GlassPalette::text);
        g.drawFittedText (text, area, juce::Justification::centred, 1);
    }
}

//==============================================================================
juce::Font GlassLookAndFeel::getPopupMenuFont()
{
    return glassFont (13.0f, false);
}

//==============================================================================
void GlassLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    if (g.isClipEmpty())
        return;

    const auto area = nonNegative (0.8f, 0.8f, (float) width - 1.6f, (float) height - 1.6f);
    drawIdleGlass (g, area, 8.0f, box.isMouseOver(), isButtonDown);

    if (box.hasKeyboardFocus (true))
    {
        g.setColour (withAlphaByte (accent, 0xa6));
        g.drawRoundedRectangle (area, 8.0f, 1.0f);
    }

    // The arrow is placed from the box's width and height; the button rectangle JUCE passes is not
    // used. For 120 by 28 it spans x = 101.2 to 109.2, with its tip at y = 17.
    const auto ax = (float) width - 14.8f;
    const auto ay = 0.8f + ((float) height - 1.6f) / 2.0f + 0.5f;
    juce::Path arrow;
    arrow.startNewSubPath (ax - 4.0f, ay - 2.0f);
    arrow.lineTo (ax, ay + 2.5f);
    arrow.lineTo (ax + 4.0f, ay - 2.0f);
    g.setColour (GlassPalette::textMuted);
    g.strokePath (arrow, roundedStroke (1.6f));
}

juce::Font GlassLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return glassFontWithKerning (10.5f, 0.06f, true);
}

//==============================================================================
void GlassLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Only a label whose direct parent is a slider gets the kit's value text; other labels take
    // JUCE's standard drawing.
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());

    if (slider == nullptr)
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    // While a value is edited the text editor takes the label's place, so the old text must not be
    // drawn as well.
    if (label.isBeingEdited() || g.isClipEmpty())
        return;

    g.setColour (label.isEnabled() ? GlassPalette::textBright : withAlphaByte (GlassPalette::textBright, 0x66));
    g.setFont (glassFont (getValueFontHeight (*slider), true));
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1, label.getMinimumHorizontalScale());
}

// Must give the same font as drawLabel: JUCE asks for it when it opens the label's editor, and a
// different one would make the value jump in size.
juce::Font GlassLookAndFeel::getLabelFont (juce::Label& label)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
        return glassFont (getValueFontHeight (*slider), true);

    return label.getFont();
}

//==============================================================================
void GlassLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Bars and sliders with two or three values keep JUCE's drawing; the code below handles a
    // single thumb on a thin track.
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // Leaving before the surface lookup also keeps a fully clipped slider from taking a cache
    // slot.
    if (g.isClipEmpty())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    ScopedTransparencyLayer layer (g, ! slider.isEnabled(), 0.38f);

    const auto horizontal = style == juce::Slider::LinearHorizontal;
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat();
    // The track is 8 shorter than the area and centred: a width of 100 at x = 0 gives a track from
    // 4 to 96. The minimum of 8 keeps length - 3 positive below.
    const auto length = std::max (8.0f, (horizontal ? (float) width : (float) height) - 8.0f);
    const auto track = (horizontal ? juce::Rectangle<float> (length, 5.0f) : juce::Rectangle<float> (5.0f, length)).withCentre (bounds.getCentre());

    g.setColour (GlassPalette::well);
    g.fillRoundedRectangle (track, 2.5f);

    g.setColour (withAlphaByte (GlassPalette::black, 0x73));
    g.fillRect (horizontal ? juce::Rectangle<float> (track.getX() + 1.5f, track.getY(), length - 3.0f, 1.2f)
                           : juce::Rectangle<float> (track.getX(), track.getY() + 1.5f, 1.2f, length - 3.0f));
    g.setColour (withAlphaByte (GlassPalette::white, 0x0f));
    g.fillRect (horizontal ? juce::Rectangle<float> (track.getX() + 1.5f, track.getBottom() + 0.4f, length - 3.0f, 1.0f)
                           : juce::Rectangle<float> (track.getRight() + 0.4f, track.getY() + 1.5f, 1.0f, length - 3.0f));

    // Clamped to the track, not the component: on a track from 4 to 96, a position of 98 puts the
    // thumb at 96.
    const auto position = horizontal ? juce::jlimit (track.getX(), track.getRight(), sliderPos)
                                     : juce::jlimit (track.getY(), track.getBottom(), sliderPos);
    // A vertical slider has its maximum at the top, so its fill reaches from the thumb down;
    // withTop keeps the bottom edge where it is.
    const auto fill = horizontal ? track.withRight (position) : track.withTop (position);
    const auto fillLength = horizontal ? fill.getWidth() : fill.getHeight();

    if (fillLength > 1.0f)
    {
        g.setColour (withAlphaByte (accent, 0x33));
        g.fillRoundedRectangle (fill.expanded (2.0f), 4.5f);
        // Bottom left to top right suits both directions, and since the gradient spans only the
        // fill, the secondary accent is reached at the thumb whatever the value.
        g.setGradientFill (juce::ColourGradient (accent, fill.getBottomLeft(), secondaryAccent, fill.getTopRight(), false));
        g.fillRoundedRectangle (fill, 2.5f);
    }

    const auto crossSize = horizontal ? slider.getHeight() : slider.getWidth();
    const auto n = juce::jlimit (12, 20, crossSize - 4);
    const auto scale = physicalScale (g);
    const auto thumb = horizontal ? juce::Point<float> (position, track.getCentreY()) : juce::Point<float> (track.getCentreX(), position);
    drawSurfaceCentred (g, getGlassSurface (n, scale), thumb, scale);

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (withAlphaByte (GlassPalette::textBright, 0xa6));
        g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 1.2f);
    }

    // The grip lies across the track and scales with the thumb: 20 gives 4.2 to each side. It
    // comes after the surface, which would cover it.
    const auto grip = 0.21f * (float) n;
    g.setColour (withAlphaByte (GlassPalette::textBright, 0xeb));
    if (horizontal)
        g.drawLine (thumb.x, thumb.y - grip, thumb.x, thumb.y + grip, 1.6f);
    else
        g.drawLine (thumb.x - grip, thumb.y, thumb.x + grip, thumb.y, 1.6f);
}

void GlassLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    if (g.isClipEmpty())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    ScopedTransparencyLayer layer (g, ! slider.isEnabled(), 0.38f);

    const auto bounds = nonNegative ((float) x + 6.0f, (float) y + 6.0f, (float) width - 12.0f, (float) height - 12.0f);
    const auto side = std::min (bounds.getWidth(), bounds.getHeight());
    const auto square = juce::Rectangle<float> (side, side).withCentre (bounds.getCentre());
    const auto centre = square.getCentre();
    // R is the radius of the value arc and B that of the knob's body. At 100 by 100 the side is
    // 88, R 39.5, B 26.07 and the surface diameter 52. R turns negative when the side is under 9,
    // so the arcs use the clamped arcRadius.
    const auto R = side / 2.0f - 4.5f;
    const auto B = 0.66f * R;
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto arcRadius = std::max (0.0f, R);

    const auto d = std::max (10, juce::roundToInt (2.0f * B));
    const auto scale = physicalScale (g);
    drawSurfaceCentred (g, getGlassSurface (d, scale), centre, scale);

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (withAlphaFraction (GlassPalette::textBright, 0.65f));
        g.drawEllipse (square.expanded (1.0f), 1.3f);
    }
    else if (slider.isMouseOverOrDragging())
    {
        g.setColour (withAlphaFraction (GlassPalette::textBright, 0.25f));
        g.drawEllipse (square.expanded (1.0f), 0.8f);
    }

    // Ticks need room between body and arc: R - B is 0.34 R, so they appear from a side of about
    // 71. They end at least 5 inside the arc.
    if (R - B >= 10.5f)
    {
        const auto inner = B + 2.5f;
        const auto outer = std::min (R - 5.0f, B + 5.8f);

        for (int i = 0; i <= 20; ++i)
        {
            const auto a = startAngle + (float) i * (endAngle - startAngle) / 20.0f;
            g.setColour (withAlphaFraction (GlassPalette::tick, i % 5 == 0 ? 0.55f : 0.32f));
            g.drawLine (juce::Line<float> (pointOnCircle (centre, inner, a), pointOnCircle (centre, outer, a)), 1.0f);
        }
    }

    g.setColour (withAlphaByte (GlassPalette::edge, 0xe6));
    g.strokePath (arcPath (centre, arcRadius, startAngle, endAngle), roundedStroke (1.6f));

    // The rounded ends would turn an almost empty arc into a spot 9 wide, so near zero it is left
    // out.
    if (sliderPos > 0.004f)
    {
        const auto value = arcPath (centre, arcRadius, startAngle, angle);
        g.setColour (withAlphaByte (accent, 0x29));
        g.strokePath (value, roundedStroke (9.0f));
        g.setGradientFill (juce::ColourGradient (accent, centre.x - R, centre.y + R, secondaryAccent, centre.x + R, centre.y - R, false));
        g.strokePath (value, roundedStroke (3.0f));
    }

    g.setColour (withAlphaByte (GlassPalette::textBright, 0xeb));
    g.drawLine (juce::Line<float> (pointOnCircle (centre, 0.45f * B, angle), pointOnCircle (centre, 0.88f * B, angle)), 2.0f);

    // Drawn last, so that the dot covers the rounded end of the value arc.
    const auto dot = pointOnCircle (centre, R, angle);
    g.setColour (withAlphaByte (secondaryAccent, 0x59));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (dot));
    g.setColour (secondaryAccent);
    g.fillEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (dot));
}

juce::Label* GlassLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // JUCE builds the label and the slider takes ownership of it; only alignment and colours
    // change here. The editing outline reads the accent once, when the label is made.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, GlassPalette::textBright);
    label->setColour (juce::Label::backgroundColourId, transparentBlack);
    label->setColour (juce::Label::outlineColourId, transparentBlack);
    label->setColour (juce::Label::backgroundWhenEditingColourId, GlassPalette::field);
    label->setColour (juce::Label::outlineWhenEditingColourId, withAlphaByte (accent, 0x99));
    return label;
}
} // namespace orvan::glass
