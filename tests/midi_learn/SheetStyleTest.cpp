/*
 * Checks the sheet's style values and the text button drawn with them, partly through getters and
 * partly through pixels. The word tests render the component to an image, then search one pixel
 * row for an exact colour to locate the underline, or scan alpha to judge text strength. Expected
 * widths are measured through the same style the word uses, so they follow the installed font. The
 * last test needs a real desktop window that can take keyboard focus.
 */
#include "midi_learn/SheetStyle.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using tarvel::midi::ControllerWord;
using tarvel::midi::SheetStyle;
using velmora::test::renderComponent;

// Uses the pixel counter as a plain visitor: the callback records the alpha and returns false, and
// the count is ignored. With no pixels visited the result is 0.
int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    int best = 0;
    velmora::test::countPixels (image, area, [&best] (juce::Colour c) { best = juce::jmax (best, (int) c.getAlpha()); return false; });
    return best;
}

/** The columns of the underline row painted in a colour. */
juce::Range<int> underlineIn (const juce::Image& image, int y, juce::Colour colour)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, y) == colour)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    // The end is exclusive, so first 0 and last 39 give 0 to 40. Gaps between the two are not
    // detected.
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

//==============================================================================
TEST (SheetStyle, CopiesTakeEverythingButTheScale)
{
    SheetStyle a;
    a.scale = 1.5f;
    a.accent = juce::Colours::red;
    a.underlineThickness = 2.0f;
    a.fontProvider = [] (int, float) { return juce::Font (7.0f); };

    SheetStyle b;
    b.scale = 0.8f;
    // Assignment keeps the target's own 0.8, whereas the copy constructor below starts at 1
    // instead of taking over 1.5.
    b = a;
    EXPECT_EQ (b.scale, 0.8f);
    EXPECT_EQ (b.accent, juce::Colours::red);
    EXPECT_EQ (b.underlineThickness, 2.0f);
    EXPECT_TRUE ((bool) b.fontProvider);

    const SheetStyle c (a);
    EXPECT_EQ (c.scale, 1.0f) << "a copy-constructed style has scale 1";
    EXPECT_EQ (c.accent, juce::Colours::red);

    const auto& d = SheetStyle::getDefault();
    EXPECT_EQ (d.backdrop, juce::Colour (0xcc000000));
    EXPECT_EQ (d.accentSoft, juce::Colour (0xff86d4f2));
    EXPECT_EQ (d.minScale, 0.75f);
    EXPECT_EQ (d.maxScale, 2.0f);
}

TEST (SheetStyle, FontsComeFromTheProviderOrTheBuiltInRoles)
{
    SheetStyle style;
    style.scale = 1.5f;
    const struct
    {
        int role;
        float height, kerning;
    } table[] = { { SheetStyle::title, 12, 0.2f }, { SheetStyle::listText, 13, 0 }, { SheetStyle::value, 13, 0 },
                  { SheetStyle::word, 13, 0 },   { SheetStyle::caption, 10, 0.12f }, { SheetStyle::note, 11, 0 } };
    for (const auto& row : table)
    {
        const auto font = style.getFont (row.role);
        // The title's 12 becomes 18 at scale 1.5. Kerning is compared unscaled because it is
        // already a factor relative to the font height.
        EXPECT_FLOAT_EQ (font.getHeight(), row.height * 1.5f) << row.role;
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), row.kerning) << row.role;
        EXPECT_FALSE (font.isBold()) << row.role;
    }

    int seenRole = -1;
    float seenScale = 0.0f;
    style.fontProvider = [&] (int role, float scale)
    {
        seenRole = role;
        seenScale = scale;
        return juce::Font (5.0f);
    };
    // The provider's font is used as it comes: 5, not 5 times 1.5. The provider gets the scale as
    // an argument and has to apply it itself.
    EXPECT_FLOAT_EQ (style.getFont (SheetStyle::note).getHeight(), 5.0f);
    EXPECT_EQ (seenRole, 5);
    EXPECT_EQ (seenScale, 1.5f);

    EXPECT_EQ (style.transformText (SheetStyle::title, "Controller mappings"), "CONTROLLER MAPPINGS");
    EXPECT_EQ (style.transformText (SheetStyle::caption, "Range"), "RANGE");
    EXPECT_EQ (style.transformText (SheetStyle::word, "Learn"), "Learn");
    style.upperCaseTitle = false;
    style.upperCaseCaptions = false;
    EXPECT_EQ (style.transformText (SheetStyle::title, "Mappings"), "Mappings");
    EXPECT_EQ (style.transformText (SheetStyle::caption, "Range"), "Range");
}

TEST (ControllerWord, OnWordsAreUnderlinedInTheAccentAndDisabledOnesAreFaint)
{
    SheetStyle style;
    style.accent = juce::Colour (0xffff00ff);
    ControllerWord word ("Learn", "LEARN - bind the next controller you move");
    // The word refers to this style rather than copying it, so later edits show in the next
    // render. The style is declared first and therefore outlives the word.
    word.setStyle (&style);
    word.setSize (80, 30);
    EXPECT_EQ (word.getTooltip(), "LEARN - bind the next controller you move");
    EXPECT_EQ (word.getTitle(), "Learn");
    EXPECT_TRUE (word.getWantsKeyboardFocus());

    const auto textWidth = (int) std::ceil (style.getTextWidth (SheetStyle::word, "Learn"));
    EXPECT_EQ (word.getPreferredWidth(), textWidth + 2);
    const auto y = 30 / 2 + 11; // below the text

    auto image = renderComponent (word);
    EXPECT_EQ (maxAlpha (image, image.getBounds()), 255) << "idle text at full strength";
    EXPECT_TRUE (underlineIn (image, y, style.accent).isEmpty()) << "no underline while idle";

    // Hovered: the strong text colour, still no underline.
    const auto strongPixels = [&style] (const juce::Image& i)
    { return velmora::test::countPixels (i, i.getBounds(), [&style] (juce::Colour c) { return c == style.textStrong; }); };
    // Zero while idle proves that the pixels found after the state change come from hovering.
    EXPECT_EQ (strongPixels (image), 0);
    word.setState (juce::Button::buttonOver);
    image = renderComponent (word);
    EXPECT_GT (strongPixels (image), 0);
    EXPECT_TRUE (underlineIn (image, y, style.accent).isEmpty());
    EXPECT_TRUE (underlineIn (image, y, style.textMuted).isEmpty());
    word.setState (juce::Button::buttonNormal);

    word.setToggleState (true, juce::dontSendNotification);
    image = renderComponent (word);
    EXPECT_EQ (underlineIn (image, y, style.accent), juce::Range<int> (0, textWidth));

    // Disabled: 35 % of the colour's alpha, and never an underline.
    word.setEnabled (false);
    image = renderComponent (word);
    // 0.35 times 255 is 89.25, hence 89 with one step of tolerance. The toggle is still on, so the
    // missing underline below is due to the disabled state alone.
    EXPECT_NEAR (maxAlpha (image, image.getBounds()), 89, 1);
    EXPECT_TRUE (underlineIn (image, y, style.accent).isEmpty());
    word.setEnabled (true);

    // Narrower than its text, centred right: the underline is the word's width, ending at its edge.
    word.setSize (textWidth / 2, 30);
    word.justification = juce::Justification::centredRight;
    image = renderComponent (word);
    EXPECT_EQ (underlineIn (image, y, style.accent), juce::Range<int> (0, textWidth / 2));

    word.setSize (80, 30);
    image = renderComponent (word);
    // With room to spare, the underline moves right along with the text and starts at 80 minus the
    // text width.
    EXPECT_EQ (underlineIn (image, y, style.accent), juce::Range<int> (80 - textWidth, 80));

    // A thicker underline at a larger scale, held inside the word.
    style.underlineThickness = 2.0f;
    style.scale = 2.0f;
    word.justification = juce::Justification::centredLeft;
    word.setSize (200, 40);
    image = renderComponent (word);
    // Measured again because the font grows with the scale; the earlier width was taken at scale
    // 1.
    const auto bigWidth = (int) std::ceil (style.getTextWidth (SheetStyle::word, "Learn"));
    // 20 + 22 is 42, outside a component 40 high, so 36 wins. A thickness of 2 at scale 2 fills
    // four rows, 36 to 39, of which the first and last are checked.
    EXPECT_EQ (underlineIn (image, 40 - 4, style.accent), juce::Range<int> (0, bigWidth)) << "y = min(20 + 22, 40 - 4)";
    EXPECT_EQ (underlineIn (image, 40 - 1, style.accent), juce::Range<int> (0, bigWidth));
}

TEST (ControllerWord, TheShownTextIsTheDisplayTextWhenThereIsOne)
{
    ControllerWord word ("100%", "");
    word.displayText = "100";
    EXPECT_EQ (word.getShownText(), "100");
    // No style was set, so the default one does the measuring. The width follows the shown 100,
    // while the button text keeps its percent sign.
    EXPECT_EQ (word.getPreferredWidth(), (int) std::ceil (SheetStyle::getDefault().getTextWidth (SheetStyle::word, "100")) + 2);
    EXPECT_EQ (word.getButtonText(), "100%");
}

TEST (ControllerWordRealFocus, AFocusedWordIsUnderlinedInTheMutedColour)
{
    SheetStyle style;
    juce::Component window;
    window.setSize (200, 60);
    ControllerWord word ("Close", ""), other ("Other", "");
    word.setStyle (&style);
    window.addAndMakeVisible (word);
    window.addAndMakeVisible (other);
    word.setBounds (10, 10, 100, 30);
    other.setBounds (120, 10, 70, 30);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    // Wait for the window system's focus too: arriving later, it would hand
    // the focus back to the word after the test has taken it away.
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&] { return window.getPeer() != nullptr && window.getPeer()->isFocused(); }, 3000));
    // Comes after the window wait because a component can only take the focus while it is showing
    // on screen.
    word.grabKeyboardFocus();
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&] { return word.hasKeyboardFocus (false); }, 3000));

    const auto textWidth = (int) std::ceil (style.getTextWidth (SheetStyle::word, "Close"));
    auto image = renderComponent (word);
    // Row 26, as 15 is half the word's height of 30. The word is not toggled on, so focus alone
    // draws this line.
    EXPECT_EQ (underlineIn (image, 15 + 11, style.textMuted), juce::Range<int> (0, textWidth));

    // The focus moves to another word: whatever the window system does later, it stays there.
    other.grabKeyboardFocus();
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&] { return other.hasKeyboardFocus (false); }, 3000));
    // Leaves 20 ms for late window events, so that a focus jumping back to the word fails the next
    // check instead of spoiling the render.
    velmora::test::runMessageLoopFor (20);
    ASSERT_FALSE (word.hasKeyboardFocus (false));
    image = renderComponent (word);
    EXPECT_TRUE (underlineIn (image, 15 + 11, style.textMuted).isEmpty());
    window.removeFromDesktop();
}
} // namespace
