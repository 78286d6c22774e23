/*
 * Tests the shortcut list and the sheet that shows it, from label text through layout and input to
 * painted pixels. Rows are registered in a list under whichever section is current, the sheet lays
 * them out when it is resized, and the drawing tests take a snapshot of a parent component and
 * read single pixels from it. Several tests share one register of 22 rows, so changing its rows or
 * sections shifts the expected heights and pixel positions.
 */
#include "ui_kit/ShortcutSheet.h"
#include "support/Snapshot.h"
#include "ui_kit/ShortcutList.h"

#include <gtest/gtest.h>

using namespace orvan::ui;

namespace
{
/** Three sections of 7, 8 and 7 rows, as the editor registers them. */
ShortcutList editorLikeRegister()
{
    // Entries take the section that is current when they are added, so a section must be set
    // before its rows. addGestureRows() brings its own, CONTROLS.
    ShortcutList list;
    list.addGestureRows();
    list.section = "VELMORA";
    for (int i = 0; i < 8; ++i)
        list.addEntry ({}, "CMD SHIFT Z or CMD Y", "Row " + juce::String (i), {});
    list.section = "SPECTRUM DISPLAY";
    for (int i = 0; i < 7; ++i)
        list.addEntry ({}, "Drag a crossover", "Row " + juce::String (i), {});
    return list;
}

} // namespace

TEST (ShortcutLabels, NameModifiersAndKeys)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    struct Case
    {
        K key;
        const char* label;
    };
    // The text character wins over the key code, so '/' typed as '?' reads SHIFT ?, and a key code
    // of 0 still gets a label. Backspace and delete both read DELETE.
    const std::vector<Case> cases {
        { K ('z', M::commandModifier | M::shiftModifier, 0), "CTRL SHIFT Z" },
        { K (K::deleteKey, M::altModifier, 0), "ALT DELETE" },
        { K (K::backspaceKey), "DELETE" },
        { K (K::returnKey), "ENTER" },
        { K (K::escapeKey), "ESC" },
        { K (K::spaceKey), "SPACE" },
        { K (K::tabKey), "TAB" },
        { K (K::leftKey), "LEFT" },
        { K (K::downKey), "DOWN" },
        { K ('/', M::shiftModifier, '?'), "SHIFT ?" },
        { K (0, M(), '?'), "?" },
        { K ('s'), "S" },
        { K (K::F1Key), "F1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ShortcutList::keysLabelFor (c.key), juce::String (c.label)) << c.label;
}

TEST (ShortcutLabels, TokensAreCapsUnlessTheyHoldLowerCaseOrArePlus)
{
    for (const auto* cap : { "CTRL", "Z", "?", "1", "ARROWS" })
        EXPECT_TRUE (ShortcutSheet::isKeyCap (cap)) << cap;
    // One lower-case letter is enough to make a token plain text, so Double-click is no cap
    // despite its capital D. The empty string is not a cap either.
    for (const auto* word : { "+", "or", "drag", "Double-click", "" })
        EXPECT_FALSE (ShortcutSheet::isKeyCap (word)) << word;
}

TEST (ShortcutList, GestureRowsAndKeysLandUnderTheirSections)
{
    ShortcutList list;
    list.addGestureRows();
    ASSERT_EQ (list.entries.size(), 7u);
    EXPECT_EQ (list.entries[0].keysLabel, juce::String ("Drag"));
    EXPECT_EQ (list.entries[1].keysLabel, juce::String ("SHIFT + drag"));
    EXPECT_EQ (list.entries[5].keysLabel, ShortcutList::commandKeyName() + " + click");
#if JUCE_MAC
    EXPECT_EQ (ShortcutList::commandKeyName(), juce::String ("CMD"));
#else
    EXPECT_EQ (ShortcutList::commandKeyName(), juce::String ("CTRL")) << "Linux and Windows keyboards say Ctrl";
#endif
    EXPECT_EQ (list.entries[6].description, juce::String ("Nudge one grid step; SHIFT = fine"));
    for (const auto& e : list.entries)
    {
        // Gesture rows are there to be read: they carry no key presses and an empty action, so
        // code that runs an entry's action has to test it first.
        EXPECT_EQ (e.section, juce::String ("CONTROLS"));
        EXPECT_TRUE (e.keys.isEmpty());
        EXPECT_FALSE ((bool) e.action);
    }

    // The two actions add 1 and 10, so a total of 11 shows that each ran once.
    int fired = 0;
    list.section = "VELMORA";
    list.addKey (juce::KeyPress ('s'), "Solo the shown band", [&]
                 { ++fired; });
    list.addEntry (toKeyPressArray ({ juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0),
                                      juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0) }),
                   "CMD SHIFT Z or CMD Y",
                   "Redo",
                   [&]
                   { fired += 10; });
    EXPECT_EQ (list.entries[7].section, juce::String ("VELMORA"));
    EXPECT_EQ (list.entries[7].keysLabel, juce::String ("S"));
    EXPECT_EQ (list.entries[8].keys.size(), 2);
    list.entries[7].action();
    list.entries[8].action();
    EXPECT_EQ (fired, 11);
}

TEST (ShortcutSheetLayout, ContentHeightAndCardGeometry)
{
    ShortcutSheet sheet;
    sheet.getList().entries = editorLikeRegister().entries;
    // 22 rows of 25 px, three headings of 24, two gaps of 10 between sections and 4 px extra: 550
    // + 72 + 20 + 4 = 646.
    EXPECT_EQ (sheet.getList().layoutRows(), 646);

    sheet.setBounds (0, 0, 1120, 800);
    EXPECT_EQ (sheet.getCardBounds(), juce::Rectangle<int> (250, 80, 620, 640));
    // Inset from the card by 22 px at each side, 40 above and 32 below, so 640 - 72 = 568. The
    // content is 646 px high and therefore has to scroll.
    EXPECT_EQ (sheet.getViewport().getBounds(), juce::Rectangle<int> (272, 120, 576, 568));
    EXPECT_EQ (sheet.getList().getWidth(), 566);
    EXPECT_EQ (sheet.getList().getHeight(), 646);
    // The column follows measured text, which varies with the font, so only its limits are checked
    // here.
    EXPECT_GE (sheet.getList().keyColumnWidth, 110);
    EXPECT_LE (sheet.getList().keyColumnWidth, 240);

    sheet.setBounds (0, 0, 300, 200);
    // On a narrow sheet the card gives up its 620 px width to keep a margin: 300 - 20 = 280.
    EXPECT_EQ (sheet.getCardBounds().getWidth(), 280);
    EXPECT_EQ (sheet.getCardBounds().getHeight(), 160);

    ShortcutSheet empty;
    empty.setBounds (0, 0, 400, 100);
    // With no entries only the 4 px extra remains, and the card still gets a usable height.
    EXPECT_EQ (empty.getList().layoutRows(), 4);
    EXPECT_EQ (empty.getCardBounds().getHeight(), 97);
}

TEST (ShortcutSheetLayout, KeyColumnFollowsTheWidestLabel)
{
    ShortcutSheet sheet;
    sheet.getList().entries = { { "A", "x", "", {}, {} } };
    sheet.setBounds (0, 0, 800, 600);
    // A one-letter label is narrower than the minimum, so the column stays at 110.
    EXPECT_EQ (sheet.getList().keyColumnWidth, 110);

    const juce::String wide ("CTRL ALT SHIFT DELETE or CTRL ALT SHIFT BACKSPACE and more words here");
    sheet.getList().entries = { { wide, "x", "", {}, {} } };
    // Assigning entries lays nothing out, and setting the same bounds again would not call
    // resized(), so the test calls it directly.
    sheet.resized();
    EXPECT_EQ (sheet.getList().keyColumnWidth, 240);

    const juce::String medium ("CTRL SHIFT Z or CTRL Y");
    sheet.getList().entries = { { medium, "x", "", {}, {} } };
    sheet.resized();
    // Between the limits the width is the measured label rounded up, so no fraction of a pixel is
    // cut off.
    EXPECT_EQ (sheet.getList().keyColumnWidth, juce::jlimit (110, 240, (int) std::ceil (ShortcutSheet::measureKeysLabel (medium))));
}

TEST (ShortcutSheetClosing, EscapeAndClicksOutsideCloseClicksInsideDoNot)
{
    juce::Component owner;
    owner.setSize (1120, 800);
    ShortcutSheet sheet;
    owner.addChildComponent (sheet);
    sheet.getList().entries = editorLikeRegister().entries;
    sheet.setBounds (owner.getLocalBounds());
    int dismissed = 0;
    sheet.onDismiss = [&]
    { ++dismissed; };

    sheet.setVisible (true);
    // Escape closes the sheet only without modifiers. For keys it doesn't use, keyPressed()
    // returns false, which leaves them to other handlers.
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (dismissed, 1);

    const auto card = sheet.getCardBounds();
    // Shows the sheet again, presses at p and returns true if that closed it. Calling mouseDown()
    // directly means no window or real mouse is needed.
    auto pressAt = [&] (juce::Point<int> p)
    {
        sheet.setVisible (true);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent e (source, p.toFloat(), {}, {}, {}, {}, {}, {}, &sheet, &sheet, juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), 1, false);
        sheet.mouseDown (e);
        return ! sheet.isVisible();
    };
    EXPECT_FALSE (pressAt (card.getTopLeft())); // title area, left/top edge included
    EXPECT_FALSE (pressAt ({ card.getX() + 40, card.getBottom() - 10 })); // footer
    EXPECT_TRUE (pressAt ({ card.getRight(), card.getY() + 10 })); // right edge excluded
    EXPECT_TRUE (pressAt ({ 5, 5 }));
    // One dismissal came from Escape and two from the presses outside; the presses on the card add
    // none.
    EXPECT_EQ (dismissed, 3);

    // The sheet gets no setBounds() call here: it has to follow its parent's size by itself.
    owner.setSize (900, 700);
    EXPECT_EQ (sheet.getBounds(), juce::Rectangle<int> (0, 0, 900, 700));
}

TEST (ShortcutSheetLook, DrawsVeilCardTitleAndCaps)
{
    juce::Component owner;
    owner.setSize (1120, 800);
    ShortcutSheet sheet;
    owner.addAndMakeVisible (sheet);
    sheet.getList().entries = editorLikeRegister().entries;
    sheet.setBounds (owner.getLocalBounds());
    sheet.setVisible (true);

    const auto image = owner.createComponentSnapshot (owner.getLocalBounds());
    velmora::test::writePng (image, "shortcut-sheet");

    // The veil: black at alpha 0x8c over a transparent owner.
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0x8c);
    // The card body is nearly opaque and dark.
    const auto body = image.getPixelAt (560, 700);
    // The sampled point lies below the viewport, which ends at 688, and above the card's bottom at
    // 720, so no list row can cover it.
    EXPECT_GE (body.getAlpha(), 0xf0);
    EXPECT_LT (body.getBrightness(), 0.15f);

    // The SHIFT cap of the second row ("SHIFT + drag") is filled with 0xff1b1f26.
    const auto rowY = sheet.getViewport().getY() + 24 + 25 + 12;
    // rowY skips the 24 px heading and the first 25 px row, then goes 12 px down to cross the
    // middle of the second. One matching pixel is enough, since letters and gaps along that line
    // have other colours.
    bool sawCap = false;
    for (int x = sheet.getViewport().getX(); x < sheet.getViewport().getX() + 120 && ! sawCap; ++x)
    {
        const auto c = image.getPixelAt (x, rowY);
        sawCap = std::abs (c.getRed() - 0x1b) <= 3 && std::abs (c.getGreen() - 0x1f) <= 3 && std::abs (c.getBlue() - 0x26) <= 3;
    }
    EXPECT_TRUE (sawCap);
}

TEST (ShortcutSheetLook, EachSectionRuleIsOneCrispRowThatShowsOnTheCard)
{
    juce::Component owner;
    owner.setSize (1120, 800);
    ShortcutSheet sheet;
    owner.addAndMakeVisible (sheet);
    sheet.getList().entries = editorLikeRegister().entries;
    sheet.setBounds (owner.getLocalBounds());
    sheet.setVisible (true);
    const auto image = owner.createComponentSnapshot (owner.getLocalBounds());

    // Where the rules belong: 11.5 px into each section heading.
    std::vector<int> expected;
    // Repeats the list's own layout to find where each heading starts. For this register the rules
    // land on rows 11, 220 and 454.
    int y = 0;
    juce::String previous;
    for (const auto& entry : sheet.getList().entries)
    {
        if (entry.section != previous)
        {
            previous = entry.section;
            if (y > 0)
                y += 10;
            // A one-pixel line centred at 11.5 fills pixel row 11 exactly, hence the whole number.
            expected.push_back (y + 11);
            y += 24;
        }
        y += 25;
    }

    // Down a column near the list's right end, where only the rules are drawn.
    const auto& viewport = sheet.getViewport();
    const int x = viewport.getX() + sheet.getList().getWidth() - 4;
    auto differs = [] (juce::Colour a, juce::Colour b)
    {
        // Adds up the three channel differences, so tiny rounding differences still count as the
        // same colour.
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) >= 12;
    };

    std::vector<int> found;
    // Two rows are left out at each end so that the samples at row - 2 and row + 2 stay inside the
    // viewport.
    for (int row = viewport.getY() + 2; row < viewport.getBottom() - 2; ++row)
    {
        const auto c = image.getPixelAt (x, row);
        // Looking two rows away gives a single hit per one-pixel rule and leaves the direct
        // neighbours for the checks below: a rule blurred over two rows would tint one of them.
        if (differs (c, image.getPixelAt (x, row - 2)) && differs (c, image.getPixelAt (x, row + 2)))
        {
            found.push_back (row - viewport.getY());
            EXPECT_FALSE (differs (image.getPixelAt (x, row - 1), image.getPixelAt (x, row - 2))) << "a soft row above " << row;
            EXPECT_FALSE (differs (image.getPixelAt (x, row + 1), image.getPixelAt (x, row + 2))) << "a soft row below " << row;
        }
    }

    std::vector<int> visible;
    // Rules too close to the viewport's lower edge are dropped, as the scan can't report them. The
    // last one, at 454, is well within 568, so all three stay.
    for (const auto rule : expected)
        if (rule + 2 < viewport.getHeight() - 2)
            visible.push_back (rule);

    // Without this, two empty lists would compare equal and the test would pass with no rule
    // drawn.
    ASSERT_GE (visible.size(), 2u);
    EXPECT_EQ (found, visible);
}
