#include "ui_kit/TooltipCardLookAndFeel.h"

#include <gtest/gtest.h>

using namespace orvan::ui;

namespace
{
PlacementRequest request (juce::Rectangle<float> anchor, int w = 100, int h = 40)
{
    PlacementRequest r;
    r.cardWidth = w;
    r.cardHeight = h;
    r.anchor = anchor;
    r.area = { 0, 0, 800, 600 };
    return r;
}
} // namespace

TEST (TooltipPlacement, AButtonWithRoomGetsTheCardCentredAbove)
{
    const auto placed = placeCard (request ({ 300, 300, 60, 20 }));
    EXPECT_EQ (placed, juce::Rectangle<int> (280, 252, 100, 40));
}

TEST (TooltipPlacement, PreferBelowFlipsTheFirstChoice)
{
    auto r = request ({ 300, 300, 60, 20 });
    r.preferBelow = true;
    EXPECT_EQ (placeCard (r), juce::Rectangle<int> (280, 328, 100, 40));
}

TEST (TooltipPlacement, ASliderKeepsItsValueStripsClearSoTheCardGoesBeside)
{
    TooltipCardLookAndFeel lf;
    lf.anchorProvider = [] (const juce::String&, juce::Point<int>)
    {
        return std::optional<TooltipCardLookAndFeel::Anchor> ({ { 300, 300, 60, 60 }, true, 20.0f });
    };
    const auto tip = encodeCardText ({ "GAIN", "Adds level.", {}, {} });
    const auto size = lf.getCardSize (tip);
    const auto placed = lf.getTooltipBounds (tip, { 330, 330 }, { 0, 0, 800, 600 });

    // Right of the slider, vertically centred on it.
    EXPECT_EQ (placed.getX(), 368);
    EXPECT_EQ (placed.getY(), juce::roundToInt (std::floor (330.0f - (float) size.getHeight() / 2.0f)));
}

TEST (TooltipPlacement, EscapesGoBeyondHeavyAreasAndScoreAsSpecified)
{
    // Heavy strips above and below the anchor: the escape beyond the upper
    // strip costs 0.02 plus its extra distance, which beats the lower escape
    // (0.03 more) and the sides (overlapping the strips or far away).
    auto r = request ({ 300, 300, 60, 20 });
    r.avoid.push_back ({ { 250, 270, 200, 30 }, 4.0f });
    r.avoid.push_back ({ { 250, 320, 200, 30 }, 4.0f });
    const auto placed = placeCard (r);
    EXPECT_EQ (placed.getY(), 270 - 8 - 40);
    EXPECT_EQ (placed.getX(), 280);
}

TEST (TooltipPlacement, LargePanelsPlaceAroundTheMouseAndPreferTheFreeHalf)
{
    TooltipCardLookAndFeel lf;
    const juce::Rectangle<int> panel (0, 0, 800, 400);
    lf.anchorProvider = [panel] (const juce::String&, juce::Point<int>)
    {
        return std::optional<TooltipCardLookAndFeel::Anchor> ({ panel, false, 0.0f });
    };
    const auto tip = encodeCardText ({ "SPECTRUM", "Shows the bands.", {}, {} });

    // Mouse in the upper half of the panel: below the mouse box and clear of the 140 px square.
    const auto upper = lf.getTooltipBounds (tip, { 400, 100 }, { 0, 0, 800, 600 });
    EXPECT_GE (upper.getY(), 100 + 26 + 8);

    // Mouse in the lower half: above.
    const auto lower = lf.getTooltipBounds (tip, { 400, 300 }, { 0, 0, 800, 600 });
    EXPECT_LE (lower.getBottom(), 300 - 26 - 8);
}

TEST (TooltipPlacement, WithoutAnAnchorTheMouseHalfDecides)
{
    TooltipCardLookAndFeel lf;
    const auto tip = encodeCardText ({ "X", "Y.", {}, {} });
    EXPECT_GT (lf.getTooltipBounds (tip, { 400, 100 }, { 0, 0, 800, 600 }).getY(), 100);
    EXPECT_LT (lf.getTooltipBounds (tip, { 400, 500 }, { 0, 0, 800, 600 }).getBottom(), 500);
}

TEST (TooltipPlacement, AnAnchorAtTheTopGetsTheCardBelow)
{
    // Above would leave the area; below (0.03) beats the sides (0.05, 0.06).
    auto r = request ({ 300, 10, 60, 20 });
    const auto placed = placeCard (r);
    EXPECT_EQ (placed.getY(), 38);
}

TEST (TooltipPlacement, TooSmallAnAreaFallsBackToTheClampedCentre)
{
    auto r = request ({ 10, 10, 20, 10 }, 300, 200);
    r.area = { 0, 0, 100, 80 };
    const auto placed = placeCard (r);
    // Margin limited to a quarter of the area: min (6, 25, 20) = 6; card wider than the area: x is the left bound.
    EXPECT_EQ (placed.getX(), 6);
    EXPECT_EQ (placed.getY(), 6);
    EXPECT_EQ (placed.getWidth(), 300);
}

TEST (TooltipPlacement, MarginNeverExceedsAQuarterOfTheArea)
{
    auto r = request ({ 2, 2, 4, 4 }, 4, 4);
    r.area = { 0, 0, 16, 16 };
    r.margin = 10.0f;
    const auto placed = placeCard (r);
    EXPECT_GE (placed.getX(), 4);
    EXPECT_GE (placed.getY(), 4);
    EXPECT_LE (placed.getRight(), 12);
    EXPECT_LE (placed.getBottom(), 12);
}

TEST (TooltipPlacement, TintIsAskedAgainUntilOneArrives)
{
    TooltipCardLookAndFeel lf;
    int calls = 0;
    std::optional<juce::Colour> answer;
    lf.tintProvider = [&]
    { ++calls; return answer; };
    lf.getTooltipBounds ("A", { 10, 10 }, { 0, 0, 400, 300 });
    lf.getTooltipBounds ("A", { 10, 10 }, { 0, 0, 400, 300 });
    EXPECT_EQ (calls, 2);
    EXPECT_FALSE (lf.hasTintColour());
    answer = juce::Colours::red;
    lf.getTooltipBounds ("A", { 10, 10 }, { 0, 0, 400, 300 });
    lf.getTooltipBounds ("A", { 10, 10 }, { 0, 0, 400, 300 });
    EXPECT_EQ (calls, 3);
    EXPECT_TRUE (lf.hasTintColour());
}

TEST (TooltipPlacement, NearlyEqualTotalsKeepTheEarlierCandidate)
{
    // Both free, above and below differ only by the below penalty of 0.03. An
    // area over the above candidate that costs it a little more than that
    // still leaves it first: a later candidate must be cheaper by more than
    // 0.0001 to win.
    const float exactWeight = 0.03f * 4000.0f / (100.0f * 40.0f);
    auto placedWithAboveCosting = [&] (float cost)
    {
        auto r = request ({ 300, 300, 60, 20 });
        r.avoid.push_back ({ { 280, 252, 100, 40 }, exactWeight * cost / 0.03f });
        return placeCard (r).getY();
    };

    const int above = placedWithAboveCosting (0.0f);
    EXPECT_EQ (above, 252);
    EXPECT_EQ (placedWithAboveCosting (0.03f + 0.00005f), above) << "within the tie margin";
    EXPECT_GT (placedWithAboveCosting (0.03f + 0.0003f), above) << "beyond it, below wins";
}
