#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvan::ui
{
namespace detail
{
/** An area a tooltip card should keep away from, in the card parent's
    coordinates. The weight scales what overlapping it costs; areas weighing
    1.5 or more also offer candidates just beyond them. */
struct Avoid
{
    juce::Rectangle<float> area;
    float weight = 1.0f;
};
} // namespace detail

/** A tip split into the card's paragraphs. */
struct TipParts
{
    juce::String heading, lead, detail, hint;
};

/** Upper-cases the first code point when it is a lower-case letter. */
juce::String capitaliseFirst (const juce::String& text);

/** Splits a card text (U+001F, then the four parts separated by U+001E) back
    into its parts; any other text is parsed as a plain tip. */
TipParts decodeTip (const juce::String& text);

/** Encodes parts as a card text, the form the card window hands to JUCE. */
juce::String encodeCardText (const TipParts& parts);

/** The identity under which a tip is remembered: the component's address and
    the tip's heading (or its whole text when it has none). */
juce::String tipKey (const juce::Component* component, const juce::String& tip);

/** Where a card goes: the anchor to sit beside, the areas to keep away from,
    and the bounds it must stay inside. */
struct PlacementRequest
{
    int cardWidth = 0, cardHeight = 0;
    juce::Rectangle<float> anchor;
    juce::Rectangle<int> area;
    bool preferBelow = false;
    std::vector<detail::Avoid> avoid;
    std::optional<juce::Rectangle<float>> region;
    float margin = 6.0f;
};

/** Scores a fixed set of candidate positions around the anchor and returns
    the best one as the card's integer bounds. */
juce::Rectangle<int> placeCard (const PlacementRequest& request);

/** Draws tooltips as dark rounded cards with a heading, a lead, a detail and a
    hint line, and places them beside the control they explain. */
class TooltipCardLookAndFeel : public juce::LookAndFeel_V4
{
public:
    struct Style
    {
        juce::Colour background { 0xff0f1115 };
        juce::Colour border { 0xff2e343d };
        juce::Colour shadow { 0x8c000000 };
        juce::Colour headingColour { 0xffeef1f4 };
        juce::Colour leadColour { 0xffc5cbd3 };
        juce::Colour detailColour { 0xff9aa1ab };
        float cornerRadius = 4.0f;
        bool headingUpperCase = true;
        bool headingBold = true;
        float headingKerning = 0.08f;
        float headingHeight = 10.5f;
        float leadHeight = 12.5f;
        float detailHeight = 11.5f;
        float screenMargin = 6.0f;
        bool tinted = true;
    };

    struct Anchor
    {
        juce::Rectangle<int> bounds;
        bool isControl = false;
        float keepClear = 0.0f;
    };

    /** An attributed string being filled paragraph by paragraph. */
    struct ParagraphBuilder
    {
        juce::AttributedString text;
        bool hasText = false;
    };

    TooltipCardLookAndFeel();

    /** Splits a plain tip into heading, lead and detail (the hint stays empty). */
    static TipParts parseTip (const juce::String& tip);

    /** Applies the typographic binding rules to one paragraph and appends it. */
    static void bindUnits (ParagraphBuilder& builder, const juce::String& text, juce::Font font, juce::Colour colour);

    /** The card's text laid out at a wrap width. */
    static juce::TextLayout layoutTip (const juce::String& text, float width, const Style& style);

    /** The narrowest wrap width that keeps the text's number of lines; cached for the last text. */
    float cardTextWidth (const juce::String& text);

    /** The card size for a text: its layout plus the card's padding. */
    juce::Rectangle<int> getCardSize (const juce::String& text);

    const Style& getStyle() const noexcept { return style; }

    /** The style with the tint applied to background and border, when a tint is held. */
    Style getEffectiveStyle() const;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> position, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    std::function<std::optional<Anchor> (const juce::String&, juce::Point<int>)> anchorProvider;
    std::function<std::vector<detail::Avoid> (juce::Rectangle<int>)> avoidProvider;
    std::function<std::optional<juce::Colour>()> tintProvider;

    bool hasTintColour() const noexcept { return hasTint; }
    juce::Colour getTintColour() const noexcept { return tintColour; }

private:
    Style style;
    juce::String lastWidthText;
    float lastWidth = 0.0f;
    juce::Colour tintColour;
    bool hasTint = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipCardLookAndFeel)
};
} // namespace orvan::ui
