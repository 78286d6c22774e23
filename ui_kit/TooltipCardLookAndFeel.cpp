/*
 * Turns a tooltip string into a styled text layout, measures the card around it, draws it and
 * chooses where it goes. A tip arrives either plain, to be split by parseTip, or already encoded
 * as four marked parts; decodeTip accepts both, so the layout code never needs to know which.
 * Sizing and drawing both wrap at cardTextWidth, which keeps the line breaks that were measured
 * and the ones that are drawn the same. getTooltipBounds collects the anchor, the areas to avoid
 * and the tint from the provider callbacks, then hands a PlacementRequest to placeCard, which
 * scores positions without touching any component.
 */
#include "ui_kit/TooltipCardLookAndFeel.h"

#include "ui_kit/glass/GlassFonts.h"

#include <cmath>
#include <limits>

namespace orvan::ui
{
namespace
{
constexpr juce::juce_wchar cardMark = 0x1f;
constexpr juce::juce_wchar fieldMark = 0x1e;
constexpr juce::juce_wchar noBreakSpace = 0x00a0;
constexpr juce::juce_wchar wordJoiner = 0x2060;
// This limits the text's wrap width, not the card: getCardSize adds its padding on top.
constexpr float widestCard = 278.0f;

using Text = std::u32string;

// One element per code point lets bindUnits look at neighbours by index, whatever their length in
// UTF-8.
Text toText (const juce::String& s)
{
    Text t;
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        t.push_back ((char32_t) p.getAndAdvance());
    return t;
}

juce::String fromText (const Text& t)
{
    juce::String s;
    // Three bytes cover any code point up to U+FFFF in UTF-8; this is only a reservation, and
    // longer ones still append correctly.
    s.preallocateBytes (t.size() * 3);
    for (auto c : t)
        s += juce::String::charToString ((juce::juce_wchar) c);
    return s;
}

bool isDigit (char32_t c) { return c < 0x10000 && juce::CharacterFunctions::isDigit ((juce::juce_wchar) c); }
bool isSpace (char32_t c) { return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c); }
bool isLetter (char32_t c) { return c < 0x10000 && juce::CharacterFunctions::isLetter ((juce::juce_wchar) c); }

// The match is exact and case-sensitive, so "kHz" binds to its number and "khz" does not.
bool isBindingUnit (const Text& word)
{
    static const char32_t* const units[] = { U"%", U"dB", U"dBFS", U"dBTP", U"Hz", U"kHz", U"ms", U"s", U"LU", U"LUFS", U"x", U"st" };
    for (auto* u : units)
        if (word == u)
            return true;
    return false;
}

/** Strict overlap: both rectangles have area and share some of it. */
bool overlaps (const juce::Rectangle<float>& a, const juce::Rectangle<float>& b)
{
    // The comparisons are strict, so rectangles that merely share an edge do not overlap, and an
    // empty one overlaps nothing.
    return a.getWidth() > 0 && a.getHeight() > 0 && b.getWidth() > 0 && b.getHeight() > 0
           && a.getX() < b.getRight() && b.getX() < a.getRight()
           && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

int countLines (const juce::String& text, float width, const TooltipCardLookAndFeel::Style& style)
{
    return TooltipCardLookAndFeel::layoutTip (text, width, style).getNumLines();
}

/** Which side of the anchor a card candidate sits on. */
enum class Side
{
    above,
    below,
    right,
    left
};
} // namespace

juce::String capitaliseFirst (const juce::String& text)
{
    if (text.isEmpty())
        return text;

    const auto first = text[0];
    if (first < 0x10000 && juce::CharacterFunctions::isLowerCase (first))
        return juce::String::charToString (juce::CharacterFunctions::toUpperCase (first)) + text.substring (1);

    return text;
}

TipParts decodeTip (const juce::String& text)
{
    // An empty text reads as the terminating zero here and so takes the plain path.
    if (text[0] != cardMark)
        return TooltipCardLookAndFeel::parseTip (text);

    // Adjacent separators produce empty tokens, so an empty lead keeps its slot and the detail
    // does not slide into it. The padding covers texts with fewer than four fields.
    juce::StringArray pieces;
    pieces.addTokens (text.substring (1), juce::String::charToString (fieldMark), {});
    while (pieces.size() < 4)
        pieces.add ({});

    return { pieces[0], pieces[1], pieces[2], pieces[3] };
}

// All three separators are written even around empty parts, which is what lets decodeTip restore
// each part by position. No part may contain U+001E itself, or the later ones would shift.
juce::String encodeCardText (const TipParts& parts)
{
    const auto sep = juce::String::charToString (fieldMark);
    return juce::String::charToString (cardMark) + parts.heading + sep + parts.lead + sep + parts.detail + sep + parts.hint;
}

// Keying on the heading lets the body change without becoming a new tip: "GAIN - 3 dB" and "GAIN -
// 4 dB" on one component share a key. An empty tip gives an empty key, which callers treat as
// having nothing to show.
juce::String tipKey (const juce::Component* component, const juce::String& tip)
{
    if (tip.isEmpty())
        return {};

    const auto heading = decodeTip (tip).heading;
    return juce::String::toHexString ((juce::pointer_sized_int) component) + "|" + (heading.isNotEmpty() ? heading : tip);
}

//==============================================================================
TooltipCardLookAndFeel::TooltipCardLookAndFeel() = default;

TipParts TooltipCardLookAndFeel::parseTip (const juce::String& tip)
{
    TipParts parts;
    auto t = tip.trim();
    const int nl = t.indexOf ("\n");

    // Both separators, the spaced dash and the spaced hyphen, are three characters long, which is
    // why one skip of sep + 3 serves either.
    int sep = t.indexOf (juce::String::fromUTF8 (" \xe2\x80\x94 "));
    if (sep < 0)
    {
        const int e = t.indexOf (" - ");
        if (e >= 1)
        {
            // A hyphen is common in prose, so it only ends a heading written in capitals with at
            // least one letter A to Z. "LOW CUT - Removes rumble" splits; "Pre - post" and "10 -
            // 20" do not.
            const auto prefix = t.substring (0, e);
            if (prefix.isNotEmpty() && prefix == prefix.toUpperCase() && prefix.containsAnyOf ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
                sep = e;
        }
    }

    // A heading must end on the first line and within 47 characters; otherwise the separator is
    // taken as part of the sentence and a short first line may still become the heading.
    if (sep >= 1 && sep <= 47 && (nl < 0 || sep < nl))
    {
        parts.heading = t.substring (0, sep).trim();
        t = t.substring (sep + 3).trim();
    }
    else if (nl > 0)
    {
        const auto first = t.substring (0, nl).trim();
        const auto rest = t.substring (nl + 1).trim();
        if (first.length() <= 40 && rest.isNotEmpty())
        {
            parts.heading = first;
            t = rest;
        }
    }

    // Only the first line is divided into lead and detail; later lines join the lead. "CUT - Trims
    // lows. Soft slope.\nShift for fine" gives the lead "Trims lows.\nShift for fine" and the
    // detail "Soft slope."
    const int lineEnd = t.indexOf ("\n");
    const auto firstLine = (lineEnd < 0 ? t : t.substring (0, lineEnd)).trim();
    const auto moreLines = lineEnd < 0 ? juce::String() : t.substring (lineEnd + 1).trim();

    // The space after the full stop is required, so "3.5 dB" is not cut, and a full stop that
    // closes the line leaves the detail empty.
    const int d = firstLine.indexOf (". ");
    if (d > 0 && firstLine.substring (d + 2).trim().isNotEmpty())
    {
        parts.lead = firstLine.substring (0, d + 1);
        parts.detail = firstLine.substring (d + 2).trim();
    }
    else
    {
        parts.lead = firstLine;
    }

    if (moreLines.isNotEmpty())
        parts.lead += "\n" + moreLines;

    // Text that followed a separator often starts in lower case. Without a heading the lead is the
    // start of the tip and keeps its own spelling.
    if (parts.heading.isNotEmpty())
        parts.lead = capitaliseFirst (parts.lead);
    parts.detail = capitaliseFirst (parts.detail);
    return parts;
}

// Four passes run in turn, each on the result of the one before. The last one counts plain spaces,
// so it must come after the passes that replace some of them with no-break spaces.
void TooltipCardLookAndFeel::bindUnits (ParagraphBuilder& builder, const juce::String& text, juce::Font font, juce::Colour colour)
{
    if (text.isEmpty())
        return;

    const auto in = toText (text);

    // A number keeps its unit on the same line.
    Text bound;
    bound.reserve (in.size() + 8);
    for (size_t j = 0; j < in.size(); ++j)
    {
        const auto c = in[j];
        // In "12.5 dB," the word is compared as "dB" with its comma stripped, yet only the space
        // is replaced here; the following turns of the loop copy the word and its punctuation
        // unchanged.
        if (c == U' ' && j > 0 && isDigit (in[j - 1]))
        {
            size_t end = j + 1;
            while (end < in.size() && ! isSpace (in[end]))
                ++end;
            auto word = in.substr (j + 1, end - (j + 1));
            while (! word.empty() && Text (U".,;:)").find (word.back()) != Text::npos)
                word.pop_back();
            if (isBindingUnit (word))
            {
                bound.push_back (noBreakSpace);
                continue;
            }
        }
        bound.push_back (c);
    }

    // "a = b" never breaks around the equals sign.
    Text equals;
    for (size_t j = 0; j < bound.size(); ++j)
    {
        if (j + 2 < bound.size() && bound[j] == U' ' && bound[j + 1] == U'=' && bound[j + 2] == U' ')
        {
            equals += { noBreakSpace, U'=', noBreakSpace };
            // Together with the loop's own increment this steps over all three characters just
            // written.
            j += 2;
            continue;
        }
        equals.push_back (bound[j]);
    }

    // Hyphenated words stay whole.
    Text joined;
    for (size_t j = 0; j < equals.size(); ++j)
    {
        joined.push_back (equals[j]);
        // The joiner goes in only between letters, so "low-cut" cannot break after its hyphen,
        // while "-12" and "1-2" are left alone.
        if (equals[j] == U'-' && j > 0 && j + 1 < equals.size() && isLetter (equals[j - 1]) && isLetter (equals[j + 1]))
            joined.push_back (wordJoiner);
    }

    // The last two words of a line wrap together.
    Text result;
    size_t lineStart = 0;
    while (true)
    {
        const auto lineEnd = joined.find (U'\n', lineStart);
        auto line = joined.substr (lineStart, lineEnd == Text::npos ? Text::npos : lineEnd - lineStart);
        // Three plain spaces are the minimum: "Sets the output level" keeps "output level"
        // together, whereas a shorter line is left free to wrap anywhere.
        if (std::count (line.begin(), line.end(), U' ') > 2)
        {
            const auto last = line.rfind (U' ');
            if (last != Text::npos && last >= 1)
                line[last] = noBreakSpace;
        }
        result += line;
        if (lineEnd == Text::npos)
            break;
        result.push_back (U'\n');
        lineStart = lineEnd + 1;
    }

    // The line break belongs to the start of each paragraph after the first, so parts skipped as
    // empty leave no blank line behind.
    auto paragraph = fromText (result);
    if (builder.hasText)
        paragraph = "\n" + paragraph;

    builder.text.append (paragraph, font, colour);
    builder.hasText = true;
}

juce::TextLayout TooltipCardLookAndFeel::layoutTip (const juce::String& text, float width, const Style& style)
{
    const auto parts = decodeTip (text);

    ParagraphBuilder builder;
    builder.text.setLineSpacing (2.0f);
    builder.text.setJustification (juce::Justification::topLeft);
    builder.text.setWordWrap (juce::AttributedString::byWord);
    builder.text.setReadingDirection (juce::AttributedString::natural);

    bindUnits (builder,
               style.headingUpperCase ? parts.heading.toUpperCase() : parts.heading,
               orvan::glass::glassFont (style.headingHeight, style.headingBold).withExtraKerningFactor (style.headingKerning),
               style.headingColour);
    bindUnits (builder, parts.lead, orvan::glass::glassFont (style.leadHeight, false), style.leadColour);
    bindUnits (builder, parts.detail, orvan::glass::glassFont (style.detailHeight, false), style.detailColour);
    bindUnits (builder, parts.hint, orvan::glass::glassFont (style.detailHeight, false), style.detailColour);

    juce::TextLayout layout;
    // The height limit is far beyond any tip, so only the width shapes the layout and no line is
    // dropped.
    layout.createLayout (builder.text, width, 1.0e7f);
    return layout;
}

// Works in two stages: find a width at which the text has its fewest lines, then shrink that width
// as long as the line count holds.
float TooltipCardLookAndFeel::cardTextWidth (const juce::String& text)
{
    // Measuring, placing and drawing ask for the same text in succession, and this saves repeating
    // the search. The key is the text alone, so code that changes the fonts or heights in style
    // must also reset lastWidthText.
    if (text == lastWidthText)
        return lastWidth;
    lastWidthText = text;

    const auto widest = layoutTip (text, widestCard, style);
    const int lines = widest.getNumLines();
    // Rounding up and adding a pixel gives the wrap some slack against fractional widths.
    float w = std::ceil (widest.getWidth()) + 1.0f;

    // Grow a one-liner until it no longer wraps.
    while (true)
    {
        // At widestCard the line count is the reference itself, so the loop ends there at the
        // latest.
        w = juce::jmin (w, widestCard);
        if (w < widestCard && countLines (text, w, style) > lines)
            w += 2.0f;
        else
            break;
    }

    float result = w;
    if (lines > 1)
    {
        // Narrow a multi-line card as far as it goes without adding a line.
        float lo = juce::jmax (w * 0.45f, 40.0f);
        if (countLines (text, lo, style) <= lines)
        {
            result = lo;
        }
        else
        {
            // Bisection in which w always keeps the line count and lo always exceeds it. From w =
            // 278, lo starts at 125.1 and the first trial is 201; the search stops once the two
            // are within a pixel, or after nine trials.
            for (int i = 0; i < 9 && w - lo > 1.0f; ++i)
            {
                const float mid = std::floor ((lo + w) * 0.5f);
                if (countLines (text, mid, style) <= lines)
                    w = mid;
                else
                    lo = mid;
            }
            result = w;
        }
    }

    lastWidth = result;
    return result;
}

juce::Rectangle<int> TooltipCardLookAndFeel::getCardSize (const juce::String& text)
{
    // The extra 22 and 16 are twice the insets of 11 and 8 at which drawTooltip places the text,
    // so these numbers must change together. A layout of 150.3 by 40 gives a card of 175 by 56.
    const auto layout = layoutTip (text, cardTextWidth (text), style);
    return { juce::roundToInt (std::ceil (layout.getWidth() + 2.0f + 22.0f)),
             juce::roundToInt (std::ceil (layout.getHeight() + 16.0f)) };
}

TooltipCardLookAndFeel::Style TooltipCardLookAndFeel::getEffectiveStyle() const
{
    auto s = style;
    if (s.tinted && hasTint)
    {
        // Only the hue and a capped saturation come from the tint; the brightness is fixed, so a
        // bright editor still gets a dark card. A saturation of 0.8 becomes 0.45 in the background
        // and 0.27 in the border.
        const auto hue = tintColour.getHue();
        const auto saturation = juce::jmin (tintColour.getSaturation(), 0.45f);
        s.background = juce::Colour (hue, saturation, 0.075f, 1.0f);
        s.border = juce::Colour (hue, saturation * 0.6f, 0.25f, 1.0f);
    }
    return s;
}

void TooltipCardLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto s = getEffectiveStyle();
    const auto w = (float) width;
    const auto h = (float) height;

    // The layers go from the outside in: the shadow fills the full bounds, the background sits one
    // pixel inside, and the border's centre line at 1.5 puts its one-pixel stroke on the
    // background's outer edge.
    g.setColour (s.shadow);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, s.cornerRadius + 1.0f);
    g.setColour (s.background);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), s.cornerRadius);
    g.setColour (s.border);
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), s.cornerRadius, 1.0f);

    // The wrap width comes from the cached measurement rather than from the given size, so
    // rounding in the bounds cannot move a line break. The tinted style differs in colour only and
    // leaves the metrics valid.
    layoutTip (text, cardTextWidth (text), s)
        .draw (g, { 11.0f, 8.0f, juce::jmax (w - 22.0f, 0.0f), juce::jmax (h - 16.0f, 0.0f) });
}

juce::Rectangle<int> TooltipCardLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> position, juce::Rectangle<int> parentArea)
{
    // The provider is asked until it first returns a colour, which is then kept; an empty answer
    // is tried again at the next placement.
    if (style.tinted && ! hasTint && tintProvider)
    {
        if (const auto tint = tintProvider())
        {
            tintColour = *tint;
            hasTint = true;
        }
    }

    PlacementRequest request;
    const auto size = getCardSize (tipText);
    request.cardWidth = size.getWidth();
    request.cardHeight = size.getHeight();
    request.area = parentArea;
    request.margin = style.screenMargin;

    std::optional<Anchor> anchor;
    if (anchorProvider)
        anchor = anchorProvider (tipText, position);

    // The anchor has to be known first, because the provider leaves out the component whose bounds
    // it is given. Without an anchor it receives an empty rectangle.
    if (avoidProvider)
        request.avoid = avoidProvider (anchor ? anchor->bounds : juce::Rectangle<int>());

    const juce::Rectangle<float> mouseBox ((float) position.x - 26.0f, (float) position.y - 26.0f, 52.0f, 52.0f);

    if (anchor)
    {
        const auto b = anchor->bounds.toFloat();
        // A panel is large when it covers over 12% of the parent or is taller than 45% of it. In
        // an 800 by 600 parent the area limit is 57600, so a 300 by 200 panel counts and its card
        // goes beside the pointer instead of beside the panel.
        const bool largePanel = ! anchor->isControl
                                && (b.getWidth() * b.getHeight() > (float) parentArea.getWidth() * 0.12f * (float) parentArea.getHeight()
                                    || b.getHeight() > (float) parentArea.getHeight() * 0.45f);
        if (largePanel)
        {
            request.anchor = mouseBox;
            request.preferBelow = b.getY() + b.getHeight() * 0.5f > (float) position.y;
            request.region = b;
            // At 2.5 this square is heavy enough for placeCard to add positions just beyond it,
            // keeping the card off the spot being pointed at.
            request.avoid.push_back ({ { (float) position.x - 70.0f, (float) position.y - 70.0f, 140.0f, 140.0f }, 2.5f });
        }
        else
        {
            request.anchor = b;
            if (anchor->keepClear > 0.0f)
            {
                // The base positions lie 8 px from the anchor and so fall within a 20 px strip.
                // The heavy weight makes placeCard offer a twin beyond it, 28 px from the control.
                request.avoid.push_back ({ { b.getX(), b.getY() - anchor->keepClear, b.getWidth(), anchor->keepClear }, 4.0f });
                request.avoid.push_back ({ { b.getX(), b.getBottom(), b.getWidth(), anchor->keepClear }, 4.0f });
            }
        }
    }
    else
    {
        request.anchor = mouseBox;
        request.preferBelow = position.y < parentArea.getY() + parentArea.getHeight() / 2;
    }

    return placeCard (request);
}

//==============================================================================
juce::Rectangle<int> placeCard (const PlacementRequest& r)
{
    const float ax = r.anchor.getX(), ay = r.anchor.getY(), aw = r.anchor.getWidth(), ah = r.anchor.getHeight();
    const float cw = (float) r.cardWidth, ch = (float) r.cardHeight;

    // Limiting the margin to a quarter of each dimension leaves at least half of a very small area
    // usable.
    const float e = juce::jmin (r.margin, (float) r.area.getWidth() / 4.0f, (float) r.area.getHeight() / 4.0f);
    const float left = (float) r.area.getX() + e;
    const float top = (float) r.area.getY() + e;
    const float right = left + juce::jmax ((float) r.area.getWidth() - 2.0f * e, 0.0f);
    const float bottom = top + juce::jmax ((float) r.area.getHeight() - 2.0f * e, 0.0f);
    // A card larger than the usable area is pinned to the left and top edges, since the upper
    // limit never falls below the lower one.
    const float maxX = juce::jmax (right - cw, left);
    const float maxY = juce::jmax (bottom - ch, top);
    const auto clampX = [&] (float v)
    { return juce::jmin (juce::jmax (v, left), maxX); };
    const auto clampY = [&] (float v)
    { return juce::jmin (juce::jmax (v, top), maxY); };

    struct Candidate
    {
        juce::Rectangle<float> bounds;
        float score;
        Side side;
    };

    std::vector<Candidate> candidates;
    // Twelve base positions, up to twelve twins and four region corners make 28.
    candidates.reserve (28);

    const float centredX = ax + aw / 2.0f - cw / 2.0f;
    // Only the coordinate along the anchor's edge is clamped. The other stays as computed, so a
    // side without room is rejected later rather than pushed over the anchor. The small penalties
    // rank positions that are otherwise equal: centred first, then the preferred side.
    for (const float hx : { centredX, ax, ax + aw - cw })
    {
        const float pen = hx != centredX ? 0.01f : 0.0f;
        const float x = clampX (hx);
        candidates.push_back ({ { x, ay - 8.0f - ch, cw, ch }, pen + (r.preferBelow ? 0.03f : 0.0f), Side::above });
        candidates.push_back ({ { x, ay + ah + 8.0f, cw, ch }, pen + (r.preferBelow ? 0.0f : 0.03f), Side::below });
    }

    const float middleY = ay + ah / 2.0f - ch / 2.0f;
    for (const float vy : { middleY, ay, ay + ah - ch })
    {
        const float pen = vy != middleY ? 0.01f : 0.0f;
        const float y = clampY (vy);
        candidates.push_back ({ { ax + aw + 8.0f, y, cw, ch }, pen + 0.05f, Side::right });
        candidates.push_back ({ { ax - 8.0f - cw, y, cw, ch }, pen + 0.06f, Side::left });
    }

    // Escapes: a base position blocked by a heavy area gets a twin just beyond it.
    const auto numBase = candidates.size();
    // The count is fixed before the loop so that twins appended here do not get twins of their
    // own.
    for (size_t i = 0; i < numBase; ++i)
    {
        const auto base = candidates[i];
        juce::Rectangle<float> blocked;
        bool any = false;
        for (const auto& a : r.avoid)
        {
            if (a.weight >= 1.5f && overlaps (a.area, base.bounds))
            {
                // All heavy areas touching the position are merged, so a single move along the
                // card's side clears every one of them.
                blocked = any ? blocked.getUnion (a.area) : a.area;
                any = true;
            }
        }
        if (! any)
            continue;

        auto moved = base.bounds;
        switch (base.side)
        {
            case Side::above:
                moved.setY (blocked.getY() - 8.0f - ch);
                break;
            case Side::below:
                moved.setY (blocked.getBottom() + 8.0f);
                break;
            case Side::right:
                moved.setX (blocked.getRight() + 8.0f);
                break;
            case Side::left:
                moved.setX (blocked.getX() - 8.0f - cw);
                break;
        }
        candidates.push_back ({ moved, base.score + 0.02f, base.side });
    }

    // The corners let a card sit inside a large panel, 8 px from its edges, when places around the
    // pointer cost more. Their side value is not read after this point.
    if (r.region)
    {
        const auto& g = *r.region;
        const float x0 = g.getX() + 8.0f, y0 = g.getY() + 8.0f;
        const float x1 = x0 + juce::jmax (g.getWidth() - 16.0f, 0.0f) - cw;
        const float y1 = y0 + juce::jmax (g.getHeight() - 16.0f, 0.0f) - ch;
        for (const auto& [x, y] : { std::pair { x0, y0 }, std::pair { x1, y0 }, std::pair { x0, y1 }, std::pair { x1, y1 } })
            candidates.push_back ({ { clampX (x), clampY (y), cw, ch }, 0.04f, Side::above });
    }

    float best = std::numeric_limits<float>::max();
    std::optional<juce::Rectangle<float>> chosen;

    for (const auto& c : candidates)
    {
        const auto& b = c.bounds;
        if (b.getX() < left || b.getY() < top || b.getRight() > right || b.getBottom() > bottom)
            continue;
        if (overlaps (b, r.anchor))
            continue;

        // The overlap is measured against the smaller of area and card, so covering a 100 by 20
        // label of weight 1 completely costs 1.0 and covering half of it costs 0.5.
        float cost = 0.0f;
        for (const auto& a : r.avoid)
        {
            float ow = juce::jmin (a.area.getRight(), b.getRight()) - juce::jmax (a.area.getX(), b.getX());
            float oh = juce::jmin (a.area.getBottom(), b.getBottom()) - juce::jmax (a.area.getY(), b.getY());
            // Both extents can be negative for areas lying apart, and their product would then
            // look like a real overlap.
            if (ow < 0.0f || oh < 0.0f)
                ow = oh = 0.0f;
            const float norm = juce::jmax (juce::jmin (a.area.getWidth() * a.area.getHeight(), juce::jmax (cw * ch, 1.0f)), 1.0f);
            cost += ow * a.weight * oh / norm;
        }

        const float dx = juce::jmax (b.getX() - (ax + aw), ax - b.getRight(), 0.0f);
        const float dy = juce::jmax (b.getY() - (ay + ah), ay - b.getBottom(), 0.0f);
        const float dist = std::sqrt (dx * dx + dy * dy);

        // The first 8 px of distance are free and each further 500 px cost 1.0, so a twin 28 px
        // away pays 0.04 plus its 0.02 surcharge.
        const float total = c.score + cost + juce::jmax (dist - 8.0f, 0.0f) / 500.0f;
        // A later candidate must win by more than a rounding error, so ties go to the earlier one.
        if (best - 0.0001f > total)
        {
            best = total;
            chosen = b;
        }
    }

    if (! chosen)
    {
        // When nothing fits, the side with more room is used and clamped into the area, even if
        // the card then covers the anchor.
        const float y = bottom - (ay + ah) >= ay - top ? ay + ah + 8.0f : ay - 8.0f - ch;
        chosen = juce::Rectangle<float> (clampX (centredX), clampY (y), cw, ch);
    }

    // Rounding outwards can make the result a pixel larger than the requested card, but never
    // smaller.
    return chosen->getSmallestIntegerContainer();
}
} // namespace orvan::ui
