/*
 * Draws a veil over the whole parent and, centred on it, a card with a scrolling list of entries
 * grouped by section. resized() measures the rows and key labels first, then sizes the card, the
 * viewport, the key column and the list from them. The list's paint() walks the same rows with the
 * same constants as layoutRows(), so a change to the spacing in one must be made in the other. Run
 * resized() again after changing the entries, or the list keeps its old height and column width.
 * Escape or a click outside the card hides the sheet and then calls onDismiss.
 */
#include "ui_kit/ShortcutSheet.h"

#include "ui_kit/glass/GlassFonts.h"

#include <cmath>

namespace orvan::ui
{
namespace
{
const juce::Colour veil = juce::Colours::black.withAlpha ((juce::uint8) 0x8c);
const juce::Colour panel { 0xff14161c };
const juce::Colour panelBottom { 0xff0b0d11 };
const juce::Colour rim { 0xff272c35 };
const juce::Colour muted { 0xff79818c };
const juce::Colour faint { 0xff4e555f };
const juce::Colour text { 0xffc4cad3 };
const juce::Colour capFill { 0xff1b1f26 };
// Clear of every shade of the card's gradient, whose top is nearly 0xff1a1e25.
const juce::Colour ruleColour { 0xff272c35 };

// The measuring and the painting of the list share these heights, which keeps the last row inside
// the component.
constexpr int sectionHeight = 24;
constexpr int sectionGap = 10;
constexpr int rowHeight = 25;

juce::Font capFont() { return orvan::glass::glassFontWithKerning (9.5f, 0.08f, true); }
juce::Font wordFont() { return orvan::glass::glassFont (11.5f, false); }

// "CTRL + drag" gives "CTRL", "+" and "drag"; an empty label gives no tokens.
juce::StringArray tokensOf (const juce::String& label)
{
    juce::StringArray tokens;
    tokens.addTokens (label, " ", {});
    return tokens;
}

float tokenWidth (const juce::String& token)
{
    return ShortcutSheet::isKeyCap (token) ? capFont().getStringWidthFloat (token) + 12.0f
                                           : wordFont().getStringWidthFloat (token);
}
} // namespace

// Case decides the look: "SHIFT", "F5" and "/" are drawn as caps, while "Drag" and "Double-click"
// contain lowercase letters and stay plain words. A label must therefore spell its key names in
// capitals.
bool ShortcutSheet::isKeyCap (const juce::String& token)
{
    return token.isNotEmpty() && token != "+" && ! token.containsAnyOf ("abcdefghijklmnopqrstuvwxyz");
}

// Adds 4 px after each token, the last one too, just as paint() advances. "CTRL + drag" measures
// its three text widths plus 12 px of cap padding and 12 px of gaps.
float ShortcutSheet::measureKeysLabel (const juce::String& label)
{
    float width = 0.0f;
    for (const auto& token : tokensOf (label))
        width += tokenWidth (token) + 4.0f;
    return width;
}

//==============================================================================
int ShortcutSheet::ListComponent::layoutRows() const
{
    int height = 0;
    juce::String previous;
    for (const auto& entry : entries)
    {
        // Only neighbouring rows are compared, so the rows of a section must be adjacent or its
        // header appears twice. Leading rows with an empty section get no header.
        if (entry.section != previous)
        {
            previous = entry.section;
            // The first header has no gap above it. Sections of three and two rows take 24 + 75,
            // then 34 + 50, and with the final 4 px of slack the list is 187 px high.
            height += height == 0 ? sectionHeight : sectionHeight + sectionGap;
        }
        height += rowHeight;
    }
    return height + 4;
}

void ShortcutSheet::ListComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    float y = 0.0f;
    juce::String previous;

    for (const auto& entry : entries)
    {
        if (entry.section != previous)
        {
            previous = entry.section;
            if (y > 0.0f)
                y += (float) sectionGap;

            const auto title = entry.section.toUpperCase();
            const auto font = orvan::glass::glassFontWithKerning (9.5f, 0.18f, true);
            // The 2 px of slack keeps rounding from shortening the title to an ellipsis; the limit
            // to w leaves no negative space for the rule.
            const auto t = juce::jmin (w, font.getStringWidthFloat (title) + 2.0f);
            g.setColour (muted);
            g.setFont (font);
            g.drawText (title, juce::Rectangle<float> (0.0f, y, t, (float) sectionHeight), juce::Justification::centredLeft, true);

            const auto left = w - t;
            const auto gap = juce::jmin (left, 8.0f);
            if (left - gap > 1.0f)
            {
                // One whole physical row, so the rule is a crisp line.
                const auto k = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
                // Snaps the top edge down to a physical pixel. At scale 1.5 with y = 0, 11.5
                // becomes 17.25 physical, is floored to 17 and maps back to about 11.33.
                const auto top = std::floor ((y + 11.5f) * k) / k;
                // Rounds to whole physical pixels, at least one: a scale of 1.5 gives two of them,
                // or about 1.33 logical units.
                const auto thickness = juce::jmax (1.0f, std::round (k)) / k;
                g.setColour (ruleColour);
                g.fillRect (juce::Rectangle<float> (std::floor ((t + gap) * k) / k, top, left - gap, thickness));
            }
            y += (float) sectionHeight;
        }

        // A cap is 17 px high around this line, so it spans y + 3.5 to y + 20.5 within the 25 px
        // row.
        const auto centre = y + 12.0f;
        float x = 0.0f;
        for (const auto& token : tokensOf (entry.keysLabel))
        {
            if (isKeyCap (token))
            {
                const auto c = capFont().getStringWidthFloat (token) + 12.0f;
                g.setColour (capFill);
                g.fillRoundedRectangle (x, centre - 8.5f, c, 17.0f, 4.0f);
                g.setColour (rim);
                // Inset by half a pixel so that the 1 px stroke stays within the filled cap.
                g.drawRoundedRectangle (x + 0.5f, centre - 8.0f, juce::jmax (c - 1.0f, 0.0f), 16.0f, 4.0f, 1.0f);
                g.setColour (text);
                g.setFont (capFont());
                g.drawText (token, juce::Rectangle<float> (x, centre - 8.5f, c, 17.0f), juce::Justification::centred, true);
                x += c + 4.0f;
            }
            else
            {
                const auto c = wordFont().getStringWidthFloat (token);
                g.setColour (muted);
                g.setFont (wordFont());
                g.drawText (token, juce::Rectangle<float> (x, y, c + 2.0f, (float) rowHeight), juce::Justification::centredLeft, true);
                // The advance must match tokenWidth() plus 4, not the drawn box, which is only 2
                // px wider than the text.
                x += c + 4.0f;
            }
        }

        g.setColour (text);
        g.setFont (orvan::glass::glassFont (13.0f, false));
        g.drawText (entry.description,
                    juce::Rectangle<float> ((float) keyColumnWidth + 14.0f, y, juce::jmax (w - (float) keyColumnWidth - 14.0f, 0.0f), (float) rowHeight),
                    juce::Justification::centredLeft,
                    true);
        y += (float) rowHeight;
    }
}

//==============================================================================
ShortcutSheet::ShortcutSheet()
{
    setTitle ("Keyboard shortcuts");
    setDescription ("The plugin's shortcut and gesture guide");
    // Lets the sheet hold keyboard focus, so that Escape can reach keyPressed().
    setWantsKeyboardFocus (true);
    setTooltip (juce::String::fromUTF8 ("KEYBOARD SHORTCUTS \xe2\x80\x94 gesture and key guide; Esc or click outside closes"));

    addAndMakeVisible (viewport);
    // The false leaves ownership here: list is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (8);
    auto& bar = viewport.getVerticalScrollBar();
    bar.setColour (juce::ScrollBar::thumbColourId, faint);
    bar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);

    setVisible (false);
}

ShortcutSheet::~ShortcutSheet() = default;

void ShortcutSheet::dismiss()
{
    // Hidden before the callback runs, so onDismiss already finds the sheet invisible.
    setVisible (false);
    if (onDismiss)
        onDismiss();
}

void ShortcutSheet::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.getPosition()))
        dismiss();
}

bool ShortcutSheet::keyPressed (const juce::KeyPress& key)
{
    // The comparison includes modifiers, so Shift + Escape does not match and is passed on as
    // unhandled.
    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
    {
        dismiss();
        return true;
    }
    return false;
}

void ShortcutSheet::parentSizeChanged()
{
    // Setting an unchanged size does not trigger resized(), so this alone does not pick up new
    // entries.
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void ShortcutSheet::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int content = list.layoutRows();

    // Leaves 30 px on each side between the limits: a width of 500 gives a 440 px card, 1000 gives
    // 620, and 300 gives the minimum of 280.
    const int cardWidth = juce::jlimit (280, 620, w - 60);
    // The 72 px are 40 for the heading and 32 for the footer. With 187 px of content in a height
    // of 500 the card is 259 px high; longer content stops at 400 and scrolls. The minimum of 97
    // keeps one 25 px row visible and wins over the 80% limit.
    const int cardHeight = juce::jmax (juce::jmin (content + 72, (int) (h * 0.8)), 97);
    card = { (w - cardWidth) / 2, (h - cardHeight) / 2, cardWidth, cardHeight };

    viewport.setBounds (card.getX() + 22, card.getY() + 40, juce::jmax (cardWidth - 44, 0), cardHeight - 72);

    float widest = 0.0f;
    for (const auto& entry : list.entries)
        widest = juce::jmax (widest, measureKeysLabel (entry.keysLabel));
    // Rounded up so that a fractional width is not cut off, then limited so that neither very
    // short nor very long labels upset the columns.
    list.keyColumnWidth = juce::jlimit (110, 240, (int) std::ceil (widest));

    // Takes off the 8 px scroll bar and 2 px of space, so the bar does not cover the descriptions:
    // a 620 px card gives a 566 px list.
    list.setSize (juce::jmax (juce::jmax (cardWidth - 44, 0) - 8 - 2, 50), content);
}

void ShortcutSheet::paint (juce::Graphics& g)
{
    g.fillAll (veil);

    const auto c = card.toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (c, 10.0f);

    // Drawn before the card body, which then covers the part of the shadow beneath it.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 22, { 0, 8 }).drawForPath (g, shape);

    g.setGradientFill (juce::ColourGradient (panel.brighter (0.05f).withAlpha ((juce::uint8) 0xfb),
                                             c.getCentreX(),
                                             c.getY(),
                                             panelBottom.withAlpha ((juce::uint8) 0xfb),
                                             c.getCentreX(),
                                             c.getBottom(),
                                             false));
    g.fillPath (shape);

    {
        // The clip must end with this block: the rim stroke is centred on the path, and its outer
        // half would otherwise be cut away.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (shape);
        g.setColour (juce::Colour (0xfff2f5f8).withAlpha ((juce::uint8) 0x0e));
        g.fillRect (juce::Rectangle<float> (c.getX() + 6.0f, c.getY() + 0.8f, c.getWidth() - 12.0f, 1.0f));
    }

    g.setColour (rim);
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    const int cw = card.getWidth(), ch = card.getHeight();

    g.setColour (muted);
    g.setFont (orvan::glass::glassFontWithKerning (11.0f, 0.22f, true));
    // The text box ends 40 px below the card's top, where the viewport begins.
    g.drawText ("KEYBOARD SHORTCUTS",
                juce::Rectangle<int> (card.getX() + 22, card.getY() + 14, juce::jmax (cw - 44, 0), juce::jmax (juce::jmin (ch, 40) - 14, 0)),
                juce::Justification::centredLeft,
                true);

    g.setColour (faint);
    g.setFont (orvan::glass::glassFontWithKerning (9.5f, 0.1f, true));
    // Occupies the last 32 px of the card less a 14 px bottom margin, in the strip that resized()
    // keeps free below the viewport.
    g.drawText ("ESC OR CLICK OUTSIDE TO CLOSE",
                juce::Rectangle<int> (card.getX() + 22, card.getY() + ch - juce::jmin (ch, 32), juce::jmax (cw - 44, 0), juce::jmax (juce::jmin (ch, 32) - 14, 0)),
                juce::Justification::centredLeft,
                true);
}
} // namespace orvan::ui
