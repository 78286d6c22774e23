/*
 * Supplies the fonts, letter case, widths and painting behind the controller sheet's text and its
 * flat word buttons. Measuring and drawing both pass through the same role font and case change,
 * so a width worked out for layout matches what is painted. A word reads its style afresh at each
 * measurement and each paint, so a changed scale or colour shows at the next one without being
 * pushed to the word.
 */
#include "midi_learn/SheetStyle.h"

#include "ui_kit/ControllerLink.h"
#include "ui_kit/glass/GlassFonts.h"

#include <cmath>

namespace tarvel::midi
{
// The fields hold their in-class defaults before the copy, so a new copy has scale 1: copying a
// style at scale 1.5 gives one at 1.
SheetStyle::SheetStyle (const SheetStyle& other)
{
    copyFrom (other);
}

SheetStyle& SheetStyle::operator= (const SheetStyle& other)
{
    if (this != &other)
        copyFrom (other);
    return *this;
}

// The fields are listed by hand: one added to the struct but not here keeps the destination's
// value without any warning.
void SheetStyle::copyFrom (const SheetStyle& other)
{
    const auto keptScale = scale;
    fontProvider = other.fontProvider;
    backdrop = other.backdrop;
    panel = other.panel;
    well = other.well;
    panelEdge = other.panelEdge;
    rule = other.rule;
    textStrong = other.textStrong;
    text = other.text;
    textMuted = other.textMuted;
    textFaint = other.textFaint;
    titleText = other.titleText;
    accent = other.accent;
    accentSoft = other.accentSoft;
    cornerRadius = other.cornerRadius;
    underlineThickness = other.underlineThickness;
    upperCaseTitle = other.upperCaseTitle;
    upperCaseCaptions = other.upperCaseCaptions;
    minScale = other.minScale;
    maxScale = other.maxScale;
    scale = keptScale;
}

const SheetStyle& SheetStyle::getDefault()
{
    static const SheetStyle style;
    return style;
}

juce::Font SheetStyle::getFont (int role) const
{
    // The provider's font is returned as it is, so applying the scale is left to the provider.
    if (fontProvider)
        return fontProvider (role, scale);

    switch (role)
    {
        case title:
            return orvan::glass::glassFontWithKerning (12.0f * scale, 0.2f, false);
        case caption:
            return orvan::glass::glassFontWithKerning (10.0f * scale, 0.12f, false);
        case note:
            return orvan::glass::glassFont (11.0f * scale, false);
        case listText:
        case value:
        case word:
        default:
            return orvan::glass::glassFont (13.0f * scale, false);
    }
}

juce::String SheetStyle::transformText (int role, const juce::String& textToShow) const
{
    if ((role == title && upperCaseTitle) || (role == caption && upperCaseCaptions))
        return textToShow.toUpperCase();
    return textToShow;
}

float SheetStyle::getTextWidth (int role, const juce::String& textToMeasure) const
{
    // Measured after the case change, because capitals are usually wider than the text passed in.
    return getFont (role).getStringWidthFloat (transformText (role, textToMeasure));
}

void SheetStyle::drawText (juce::Graphics& g, const juce::String& textToDraw, juce::Rectangle<int> area, int role, juce::Colour colour, juce::Justification justification) const
{
    g.setColour (colour);
    g.setFont (getFont (role));
    g.drawText (transformText (role, textToDraw), area, justification, true);
}

//==============================================================================
ControllerWord::ControllerWord (const juce::String& textToShow, const juce::String& helpText)
    : juce::Button (textToShow)
{
    setButtonText (textToShow);
    setTooltip (helpText);
    orvan::ui::setTitleAndDescription (*this, textToShow, helpText);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ControllerWord::~ControllerWord() = default;

int ControllerWord::getPreferredWidth() const
{
    const auto& s = getStyle();
    // Rounded up so the text isn't cut short by a fraction of a pixel: 41.3 wide at scale 1.5
    // gives 42 + 3 = 45.
    return (int) std::ceil (s.getTextWidth (SheetStyle::word, getShownText())) + juce::roundToInt (2.0f * s.scale);
}

void ControllerWord::paintButton (juce::Graphics& g, bool mouseOver, bool pressed)
{
    const auto& s = getStyle();
    const auto on = getToggleState();
    const auto highlighted = on || mouseOver || pressed || hasKeyboardFocus (false);
    const auto enabled = isEnabled(); // false when this or a parent is disabled
    const auto factor = enabled ? 1.0f : 0.35f;

    auto colour = highlighted ? s.textStrong : quiet ? s.textMuted : s.text;
    // Scales the colour's own alpha, so a translucent colour fades in proportion: 255 becomes 89
    // when disabled. The cast picks the overload taking 0 to 255 rather than a float.
    colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * factor)));

    const auto shown = getShownText();
    s.drawText (g, shown, getLocalBounds(), SheetStyle::word, colour, justification);

    // Hover and press only brighten the word; a disabled word has no underline even while on.
    if (! enabled || ! (on || hasKeyboardFocus (false)))
        return;

    const auto w = getWidth(), h = getHeight();
    const auto uw = juce::jmin (w, (int) std::ceil (s.getTextWidth (SheetStyle::word, shown)));
    const auto t = juce::jmax (1, juce::roundToInt (s.scale * s.underlineThickness));
    // Follows the text's justification: in a width of 100, a 40 wide underline starts at 60, 30 or
    // 0.
    const auto x = justification.testFlags (juce::Justification::right) ? w - uw
                   : justification.testFlags (juce::Justification::horizontallyCentred) ? w / 2 - uw / 2
                                                                                          : 0;
    // Kept inside the bounds for low words: at scale 1 and thickness 1, height 30 gives y 26, but
    // height 20 gives 19 instead of 21.
    const auto y = juce::jmin (h / 2 + juce::roundToInt (11.0f * s.scale), h - t);
    g.setColour (on ? s.accent : s.textMuted);
    g.fillRect (x, y, uw, t);
}
} // namespace tarvel::midi
