/*
 * Checks how a tooltip's plain text becomes a drawn card, one stage at a time. Tip text is parsed
 * into heading, lead, detail and hint, and packed into one marked string that can be unpacked
 * again. The parts then go through line-break binding, layout, a width search and painting.
 * Parsing, binding and layout are static or free functions tested on strings alone, while sizes,
 * tint and drawing need a look-and-feel object. The tint has an order to keep: its provider is
 * asked during getTooltipBounds(), so that call comes before the effective style is read.
 */
#include "support/Snapshot.h"
#include "ui_kit/TooltipCardLookAndFeel.h"

#include <gtest/gtest.h>

using namespace orvan::ui;

namespace
{
// The spaces belong to the separator, so "A" + emDash + "one." already reads as a spaced dash.
const juce::String emDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
// Both characters forbid a line break at their place. The no-break space stands in for a space,
// while the word joiner has no width and can follow a hyphen unseen.
const juce::juce_wchar nbsp = 0x00a0;
const juce::juce_wchar joiner = 0x2060;

juce::String u8 (const char* s) { return juce::String::fromUTF8 (s); }

struct ParseCase
{
    juce::String tip;
    juce::String heading, lead, detail;
};

// Uses a new builder on every call, so no earlier text can put a paragraph break in front of the
// result.
juce::String bound (const juce::String& text)
{
    TooltipCardLookAndFeel::ParagraphBuilder builder;
    TooltipCardLookAndFeel::bindUnits (builder, text, juce::Font (12.0f), juce::Colours::white);
    return builder.text.getText();
}
} // namespace

TEST (TipParsing, SplitsHeadingLeadAndDetail)
{
    // A plain hyphen splits off "DRIVE" but neither "Low cut" nor "3". The lead is capitalised
    // when a heading was taken off it, so "e.g." and "padded" stay lower case, while the detail
    // "Something" is raised even without a heading. The sentence split works on the first line of
    // the body: in "one. two.\nthree", "two." moves to the detail and "three" stays with the lead.
    const std::vector<ParseCase> cases {
        { "LOW CUT" + emDash + "removes rumble below 30 Hz. Steeper above.", "LOW CUT", "Removes rumble below 30 Hz.", "Steeper above." },
        { "Low cut - removes rumble", "", "Low cut - removes rumble", "" },
        { "DRIVE - adds grit", "DRIVE", "Adds grit", "" },
        { "3 - 4 dB", "", "3 - 4 dB", "" },
        { "Mix\nBlends the dry signal. Full wet at 100 %.", "Mix", "Blends the dry signal.", "Full wet at 100 %." },
        { "A" + emDash + "one. two.\nthree", "A", "One.\nthree", "Two." },
        { "e.g. something", "", "e.g.", "Something" },
        { "Ends with a stop.", "", "Ends with a stop.", "" },
        { "  padded  ", "", "padded", "" },
        { "", "", "", "" },
        // A separator at code point 48 or later is not a heading separator.
        { juce::String::repeatedString ("X", 48) + emDash + "body", "", juce::String::repeatedString ("X", 48) + emDash + "body", "" },
        { juce::String::repeatedString ("X", 47) + emDash + "body", juce::String::repeatedString ("X", 47), "Body", "" },
        // A separator after the first line break does not count; the first line is the heading.
        { "Title\nmore" + emDash + "text", "Title", "More" + emDash + "text", "" },
        // A first line of 41 code points never becomes a heading.
        { juce::String::repeatedString ("a", 41) + "\nrest", "", juce::String::repeatedString ("a", 41) + "\nrest", "" },
        { juce::String::repeatedString ("a", 40) + "\nrest", juce::String::repeatedString ("a", 40), "Rest", "" },
    };

    for (const auto& c : cases)
    {
        const auto parts = TooltipCardLookAndFeel::parseTip (c.tip);
        EXPECT_EQ (parts.heading, c.heading) << c.tip;
        EXPECT_EQ (parts.lead, c.lead) << c.tip;
        EXPECT_EQ (parts.detail, c.detail) << c.tip;
        // Parsing leaves the hint empty whatever the tip says; a hint arrives through encoded card
        // text.
        EXPECT_TRUE (parts.hint.isEmpty());
    }
}

TEST (TipParsing, CapitalisesOnlyLowerCaseLetters)
{
    EXPECT_EQ (capitaliseFirst ("abc"), juce::String ("Abc"));
    EXPECT_EQ (capitaliseFirst ("Abc"), juce::String ("Abc"));
    EXPECT_EQ (capitaliseFirst ("1bc"), juce::String ("1bc"));
    EXPECT_EQ (capitaliseFirst (""), juce::String());
}

TEST (TipParsing, CardTextsRoundTripAndPadMissingFields)
{
    const TipParts parts { "HEAD", "Lead.", "Detail.", "Hint." };
    const auto card = encodeCardText (parts);
    // The leading 0x1f is what marks a string as card text. decodeTip() sends a string without it,
    // such as the last one in this test, to the parser instead.
    EXPECT_EQ (card[0], (juce::juce_wchar) 0x1f);
    const auto back = decodeTip (card);
    EXPECT_EQ (back.heading, parts.heading);
    EXPECT_EQ (back.lead, parts.lead);
    EXPECT_EQ (back.detail, parts.detail);
    EXPECT_EQ (back.hint, parts.hint);

    const juce::String rs = juce::String::charToString (0x1e);
    // The fields are separated by 0x1e and filled in order, so two fields give heading and lead
    // and leave the rest empty.
    const auto shortCard = decodeTip (juce::String::charToString (0x1f) + "H" + rs + "L");
    EXPECT_EQ (shortCard.heading, juce::String ("H"));
    EXPECT_EQ (shortCard.lead, juce::String ("L"));
    EXPECT_TRUE (shortCard.detail.isEmpty() && shortCard.hint.isEmpty());

    // A fifth field is dropped, not joined to the hint: "d" comes back without "e".
    const auto longCard = decodeTip (juce::String::charToString (0x1f) + "a" + rs + "b" + rs + "c" + rs + "d" + rs + "e");
    EXPECT_EQ (longCard.hint, juce::String ("d"));

    // Plain text goes through the parser.
    EXPECT_EQ (decodeTip ("DRIVE - adds grit").heading, juce::String ("DRIVE"));
}

TEST (TipParsing, KeysFollowTheComponentAndTheHeading)
{
    juce::Component a, b;
    // An empty tip has no key, even though the component exists.
    EXPECT_TRUE (tipKey (&a, {}).isEmpty());

    const auto key = tipKey (&a, "GAIN" + emDash + "set to 3 dB");
    // The key is the component's address in hex, a bar, and the heading; a tip without a heading
    // uses its text instead.
    EXPECT_EQ (key, juce::String::toHexString ((juce::pointer_sized_int) &a) + "|GAIN");
    EXPECT_FALSE (key.startsWith ("0x"));
    // The body is not part of the key, so a tip whose value changes from 3 dB to 4 dB still counts
    // as the same tip.
    EXPECT_EQ (key, tipKey (&a, "GAIN" + emDash + "set to 4 dB"));
    EXPECT_NE (key, tipKey (&b, "GAIN" + emDash + "set to 3 dB"));
    EXPECT_EQ (tipKey (&a, "plain text"), juce::String::toHexString ((juce::pointer_sized_int) &a) + "|plain text");
}

TEST (TipBinding, KeepsUnitsEqualsAndHyphenatedWordsTogether)
{
    struct Case
    {
        juce::String in, out;
    };
    const auto nb = juce::String::charToString (nbsp);
    const auto wj = juce::String::charToString (joiner);
    // Units match as whole words and by case, with trailing punctuation allowed: "dBFS," binds,
    // "DB" and "dBu" do not. A joiner goes in when a hyphen stands between two word parts, so "-3"
    // and "band- 2" get none. The last two words are bound from four words up, counted per
    // paragraph: "a b c d" is bound and "e f" after the break is not.
    const std::vector<Case> cases {
        { "30 Hz", "30" + nb + "Hz" },
        { "10 dBFS,", "10" + nb + "dBFS," },
        { "4 x.", "4" + nb + "x." },
        { "10 DB", "10 DB" },
        { "10 dBu", "10 dBu" },
        { "1 = 2", "1" + nb + "=" + nb + "2" },
        { "low-cut", "low-" + wj + "cut" },
        { "-3 dB", "-3" + nb + "dB" },
        { "band- 2", "band- 2" },
        { "one two three", "one two three" },
        { "one two three four", "one two three" + nb + "four" },
        { "a b c d\n\ne f", "a b c" + nb + "d\n\ne f" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bound (c.in), c.out) << c.in;
}

TEST (TipBinding, SeparatesParagraphsAndSkipsEmptyOnes)
{
    TooltipCardLookAndFeel::ParagraphBuilder builder;
    TooltipCardLookAndFeel::bindUnits (builder, "", juce::Font (12.0f), juce::Colours::white);
    EXPECT_FALSE (builder.hasText);
    TooltipCardLookAndFeel::bindUnits (builder, "first", juce::Font (12.0f), juce::Colours::white);
    // The empty red paragraph must leave no trace: an extra newline would show in the text, and a
    // run of its own would make three attributes instead of two.
    TooltipCardLookAndFeel::bindUnits (builder, "", juce::Font (12.0f), juce::Colours::red);
    TooltipCardLookAndFeel::bindUnits (builder, "second", juce::Font (12.0f), juce::Colours::grey);
    EXPECT_EQ (builder.text.getText(), juce::String ("first\nsecond"));
    EXPECT_EQ (builder.text.getNumAttributes(), 2);
}

TEST (TipLayout, HeadingIsUpperCasedAndEmptyTextMakesTheSmallestCard)
{
    TooltipCardLookAndFeel lf;
    const auto layout = TooltipCardLookAndFeel::layoutTip ("Mix\nBlends the dry signal.", 278.0f, lf.getStyle());
    ASSERT_GE (layout.getNumLines(), 2);

    // The heading line is set exactly as an upper-case heading would be.
    auto headingGlyphs = [] (const juce::TextLayout& l)
    {
        // A finished layout holds glyph codes, not characters, so equal codes stand in for equal
        // letters here.
        std::vector<int> glyphs;
        for (auto* run : l.getLine (0).runs)
            for (const auto& glyph : run->glyphs)
                glyphs.push_back (glyph.glyphCode);
        return glyphs;
    };
    const auto upper = TooltipCardLookAndFeel::layoutTip ("MIX\nBlends the dry signal.", 278.0f, lf.getStyle());
    // This one guards the comparison itself: if different headings also gave equal codes, the
    // match above would prove nothing.
    const auto other = TooltipCardLookAndFeel::layoutTip ("Max\nBlends the dry signal.", 278.0f, lf.getStyle());
    EXPECT_EQ (headingGlyphs (layout), headingGlyphs (upper));
    EXPECT_NE (headingGlyphs (layout), headingGlyphs (other));

    const auto empty = lf.getCardSize ({});
    EXPECT_EQ (empty.getWidth(), 24);
    EXPECT_EQ (empty.getHeight(), 16);
}

TEST (TipLayout, WrapWidthIsTheNarrowestThatKeepsTheLineCount)
{
    TooltipCardLookAndFeel lf;
    const auto& style = lf.getStyle();

    // A one-line tip (no heading) keeps its natural width plus one pixel,
    // grown in 2 px steps only if that would still wrap it.
    const juce::String shortTip ("A short tip.");
    const auto natural = TooltipCardLookAndFeel::layoutTip (shortTip, 278.0f, style);
    ASSERT_EQ (natural.getNumLines(), 1);
    const auto oneLine = lf.cardTextWidth (shortTip);
    // With a natural width of 60.3 the result starts at 61 + 1 = 62. The upper limit of 66 leaves
    // room for two steps of 2 px.
    EXPECT_GE (oneLine, std::ceil (natural.getWidth()) + 1.0f);
    EXPECT_LE (oneLine, std::ceil (natural.getWidth()) + 5.0f);
    EXPECT_EQ (TooltipCardLookAndFeel::layoutTip (shortTip, oneLine, style).getNumLines(), 1);

    const juce::String longTip ("THRESHOLD" + emDash + "sets the level above which the band is compressed. Lower values compress more of the signal, higher values leave quiet passages alone and only catch the peaks of the loudest notes.");
    const auto atWidest = TooltipCardLookAndFeel::layoutTip (longTip, 278.0f, style);
    ASSERT_GT (atWidest.getNumLines(), 1);
    const auto w = lf.cardTextWidth (longTip);
    EXPECT_LE (w, 278.0f);
    EXPECT_GE (w, 40.0f);
    // Narrowing the card may shorten its lines but must not add one to the count reached at 278
    // px.
    EXPECT_LE (TooltipCardLookAndFeel::layoutTip (longTip, w, style).getNumLines(), atWidest.getNumLines());
    // One pixel narrower than the result would need more lines, unless the result is the lower bound.
    const auto lowerBound = juce::jmax ((std::ceil (atWidest.getWidth()) + 1.0f) * 0.45f, 40.0f);
    if (w - 1.0f > lowerBound)
        EXPECT_GT (TooltipCardLookAndFeel::layoutTip (longTip, w - 2.0f, style).getNumLines(), atWidest.getNumLines());

    // The same text again is answered from the cache.
    EXPECT_EQ (lf.cardTextWidth (longTip), w);
}

TEST (TipLook, DrawsATintedCardWithItsBorder)
{
    TooltipCardLookAndFeel lf;
    lf.tintProvider = []
    { return std::optional<juce::Colour> (juce::Colour (0xff3060c0)); };
    // Called for its side effect: this is where the look-and-feel asks the provider for the tint.
    // The bounds themselves are not needed.
    lf.getTooltipBounds ("DRIVE - adds grit", { 100, 100 }, { 0, 0, 800, 600 });
    ASSERT_TRUE (lf.hasTintColour());

    const auto s = lf.getEffectiveStyle();
    // The tint's brightness is 192 / 255, about 0.75, so the card keeps the hue but is far darker.
    // At 0.075 the strongest channel is about 19 of 255, where rounding shifts the hue a little;
    // hence the tolerance.
    EXPECT_NEAR (s.background.getBrightness(), 0.075f, 0.01f);
    EXPECT_NEAR (s.background.getHue(), juce::Colour (0xff3060c0).getHue(), 0.02f);
    // The tint's own saturation is (192 - 48) / 192 = 0.75, so this fails if it is passed on
    // unreduced.
    EXPECT_LE (s.background.getSaturation(), 0.46f);
    EXPECT_NEAR (s.border.getBrightness(), 0.25f, 0.01f);

    // Cleared to transparent, so the alpha found at the outer edge comes from the shadow alone.
    juce::Image image (juce::Image::ARGB, 120, 40, true);
    {
        juce::Graphics g (image);
        lf.drawTooltip (g, "DRIVE - adds grit", 120, 40);
    }
    // Shadow at the outer edge, background inside, border at 1.5 px.
    EXPECT_EQ (image.getPixelAt (60, 0).getAlpha(), s.shadow.getAlpha());
    const auto inside = image.getPixelAt (5, 30);
    EXPECT_NEAR (inside.getRed(), s.background.getRed(), 2);
    EXPECT_NEAR (inside.getBlue(), s.background.getBlue(), 2);
    const auto edge = image.getPixelAt (60, 1);
    // Blue is the tint's strongest channel and separates the two colours best: about 64 for the
    // border against 19 for the background, well beyond the tolerance of 12.
    EXPECT_NEAR (edge.getBlue(), s.border.getBlue(), 12);

    juce::Image big (juce::Image::ARGB, 300, 120, true);
    {
        juce::Graphics g (big);
        const juce::String card = encodeCardText ({ "Threshold", "Sets where compression starts at -18 dB.", "Lower values catch more.", u8 ("Turn tooltips off in the options menu (\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2).") });
        // Measured from the same encoded string that is drawn, so the card gets exactly the room
        // its four fields ask for.
        const auto size = lf.getCardSize (card);
        lf.drawTooltip (g, card, size.getWidth(), size.getHeight());
    }
    EXPECT_TRUE (velmora::test::writePng (big, "tooltip-card"));
}
