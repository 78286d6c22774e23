/*
 * Shows a choice parameter as a row or column of segments with a lit pill gliding to the selected
 * one. Clicks, arrow keys and the wheel write the parameter and leave the selection alone; it
 * changes when the attachment reports the new value, so host changes and user input take the same
 * path. The selected index is therefore the target, and animate, called once per frame, moves the
 * drawn pill toward it. Hit test and painter compute the layout separately and must agree.
 */
#include "ui_kit/glass/SegmentSelector.h"

#include "ui_kit/ControlFeel.h"
#include "ui_kit/ControllerLink.h"
#include "ui_kit/glass/GlassDrawing.h"
#include "ui_kit/glass/GlassFonts.h"
#include "ui_kit/glass/GlassPalette.h"
#include "ui_kit/glass/GlassPills.h"

#include <cmath>

namespace orvan::glass
{
namespace
{
// Fraction of the remaining gap the pill covers per frame, and how close
// counts as arrived (no final snap: the pill simply stops being moved).
constexpr float glideRate = 0.32f;
constexpr float arrivedWithin = 0.002f;

// The hit test and the painter both put the track below the title strip.
constexpr int titleStripHeight = 17;
// Text height and gap must add up to titleStripHeight (15 + 2 = 17), or clicks would land on a
// different segment than the one drawn there.
constexpr float titleTextHeight = 15.0f;
constexpr float titleGap = 2.0f;
} // namespace

SegmentSelector::SegmentSelector (juce::RangedAudioParameter& parameter,
                                  const juce::StringArray& segmentChoices,
                                  bool isVertical,
                                  juce::String selectorTitle)
    : choices (segmentChoices), vertical (isVertical), title (std::move (selectorTitle))
{
    attachment = std::make_unique<juce::ParameterAttachment> (parameter, [this] (float value)
                                                              { onParameterValue (value); });

    orvan::ui::setTitleAndDescription (*this, title.isNotEmpty() ? title : juce::String ("Selector"), choices.joinIntoString (", "));
    setWantsKeyboardFocus (true);

    // On the message thread this calls onParameterValue before returning, so the next line can put
    // the pill straight on the current segment instead of letting it glide in from the first.
    attachment->sendInitialUpdate();
    highlightPosition = (float) selectedIndex;
}

SegmentSelector::~SegmentSelector()
{
    // The parameter must stop calling back before any member goes.
    attachment.reset();
}

void SegmentSelector::setAccentColours (juce::Colour newAccent, juce::Colour newSecondary)
{
    if (newAccent == accent && newSecondary == secondaryAccent)
        return;

    accent = newAccent;
    secondaryAccent = newSecondary;
    repaint();
}

// With no segments the upper limit becomes 0 rather than -1, so the result is 0.
int SegmentSelector::clampIndex (int index) const noexcept
{
    return juce::jlimit (0, std::max (0, getNumSegments() - 1), index);
}

// The attachment delivers the plain parameter value, not the 0..1 form, so it is the segment index
// itself. With four segments, 1.8 selects 2 and 9 selects 3. A value that is not finite keeps the
// present selection.
void SegmentSelector::onParameterValue (float value)
{
    if (! std::isfinite (value))
        return;

    // Clamped as a float first, so a wild value cannot overflow the conversion.
    const auto limit = (float) std::max (0, getNumSegments() - 1);
    selectedIndex = clampIndex ((int) std::round (juce::jlimit (0.0f, limit, value)));
    repaint();
}

// Each call leaves 68 % of the gap. A move of one segment takes 17 calls to come within 0.002;
// after that nothing is repainted until the selection changes.
void SegmentSelector::animate()
{
    const auto gap = (float) selectedIndex - highlightPosition;
    if (std::abs (gap) <= arrivedWithin)
        return;

    highlightPosition += glideRate * gap;
    repaint();
}

// Returns -1 outside the track, which includes the title strip. On a horizontal selector 300 wide
// with three segments, x = 150 gives 3 * 0.5 = 1.5, so segment 1.
int SegmentSelector::getSegmentAt (juce::Point<int> p) const
{
    const auto titleHeight = title.isNotEmpty() ? std::min (getHeight(), titleStripHeight) : 0;
    const auto trackHeight = getHeight() - titleHeight;

    // Passing this test also means that the width and the track height are above 0, so the
    // divisions below are sound.
    if (p.x < 0 || p.y < titleHeight || p.x >= getWidth() || p.y >= getHeight())
        return -1;

    const auto along = vertical ? (float) (p.y - titleHeight) / (float) trackHeight
                                : (float) p.x / (float) getWidth();
    return clampIndex ((int) ((float) std::max (1, getNumSegments()) * along));
}

void SegmentSelector::send (int index)
{
    // A complete gesture; the attachment skips it when the value is already there.
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture ((float) index);
}

// Selection happens on the press itself; -1 from the hit test means there is nothing to select.
void SegmentSelector::mouseDown (const juce::MouseEvent& e)
{
    if (! orvan::ui::isPlainLeftPress (e))
        return;

    const auto k = getSegmentAt (e.getPosition());
    if (k >= 0)
        send (k);
}

void SegmentSelector::mouseMove (const juce::MouseEvent& e)
{
    const auto k = getSegmentAt (e.getPosition());
    // Repainting just when the segment changes avoids a redraw for every pixel the mouse travels.
    if (k != hoverIndex)
    {
        hoverIndex = k;
        repaint();
    }
}

void SegmentSelector::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

// Left and up both step back, right and down both step forward, whatever the orientation. Keys
// held with a modifier are declined so that other handlers can have them.
bool SegmentSelector::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    int step = 0;
    if (key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::upKey))
        step = -1;
    else if (key.isKeyCode (juce::KeyPress::rightKey) || key.isKeyCode (juce::KeyPress::downKey))
        step = 1;
    else
        return false;

    const auto next = clampIndex (selectedIndex + step);
    if (next != selectedIndex)
        send (next);

    // An arrow key counts as used even at the first or last segment, where nothing is sent, so it
    // does not go on to a parent component.
    return true;
}

void SegmentSelector::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& details)
{
    const auto steps = wheel.consume (details, juce::Time::currentTimeMillis());
    if (steps == 0)
        return;

    // Wheel up (positive steps) moves toward the first segment.
    const auto next = clampIndex (selectedIndex - steps);
    if (next != selectedIndex)
        send (next);
}

// The focus ring is drawn from the live focus state, so gaining or losing focus needs a repaint to
// show.
void SegmentSelector::focusGained (FocusChangeType)
{
    repaint();
}

void SegmentSelector::focusLost (FocusChangeType)
{
    repaint();
}

void SegmentSelector::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    auto top = 0.0f;
    if (title.isNotEmpty())
    {
        const auto titleHeight = std::min (h, titleTextHeight);
        g.setColour (GlassPalette::textMuted);
        g.setFont (glassFontWithKerning (9.5f, 0.12f, true));
        g.drawText (title, juce::Rectangle<float> (0.0f, 0.0f, w, titleHeight), juce::Justification::centred, true);
        top = titleHeight + std::min (h - titleHeight, titleGap);
    }
    const auto th = h - top;

    // A horizontal track is a full capsule; a vertical one gets a fixed radius, as half its height
    // would be far too round.
    const auto corner = vertical ? 10.0f : th / 2.0f;
    const juce::Rectangle<float> track (0.0f, top, w, th);

    g.setColour (GlassPalette::field);
    g.fillRoundedRectangle (track, corner);

    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path trackPath;
        trackPath.addRoundedRectangle (track, corner);
        g.reduceClipRegion (trackPath);

        g.setGradientFill (juce::ColourGradient::vertical (withAlphaByte (GlassPalette::black, 0x47), top, withAlphaByte (GlassPalette::black, 0), top + 0.4f * th));
        g.fillRect (juce::Rectangle<float> (0.0f, top, w, 0.4f * th));

        g.setColour (withAlphaByte (GlassPalette::white, 0x0b));
        g.fillRect (juce::Rectangle<float> (2.0f, top + th - 1.2f, w - 4.0f, 1.0f));
    }

    g.setColour (withAlphaByte (GlassPalette::edge, 0xe6));
    g.drawRoundedRectangle (nonNegative (0.5f, top + 0.5f, w - 1.0f, th - 1.0f), corner, 1.0f);

    if (hasKeyboardFocus (false))
    {
        // The ring hugs the track from outside, but a component cannot draw
        // beyond its bounds: where it would, it is pulled in to stay visible.
        const auto ring = nonNegative (-1.4f, top - 1.4f, w + 2.8f, th + 2.8f)
                              .getIntersection (getLocalBounds().toFloat().reduced (0.6f));
        // The 0.6 inset above is half of this 1.2 stroke, so a ring pulled in ends exactly at the
        // component's edge.
        g.setColour (withAlphaByte (accent, 0xa6));
        g.drawRoundedRectangle (ring, std::min (corner + 1.4f, ring.getHeight() / 2.0f), 1.2f);
    }

    const auto n = getNumSegments();
    // With no segments this divides by 1: the pill fills the track and no labels follow.
    const auto cell = (vertical ? th : w) / (float) std::max (1, n);
    // Takes a fractional position, so the gliding pill and the fixed labels share one formula:
    // with cells 100 wide, 0.32 starts at x = 32.
    const auto cellAt = [&] (float position)
    {
        return vertical ? juce::Rectangle<float> (0.0f, top + position * cell, w, cell)
                        : juce::Rectangle<float> (position * cell, top, cell, th);
    };

    // The 2.5 inset leaves room for the halo that drawLitGlass paints 1.8 outside the pill.
    const auto pill = cellAt (highlightPosition).reduced (2.5f);
    drawLitGlass (g, pill, accent, secondaryAccent, pill.getHeight() / 2.0f, false);

    g.setFont (glassFontWithKerning (10.5f, 0.08f, true));
    for (int i = 0; i < n; ++i)
    {
        // Text colour follows the target, not the pill, so a label turns dark at once while the
        // pill is still on its way. Selection wins over hover.
        g.setColour (i == selectedIndex ? GlassPalette::ink
                                        : (i == hoverIndex ? GlassPalette::textBright : GlassPalette::textMuted));
        g.drawText (choices[i], cellAt ((float) i), juce::Justification::centred, true);
    }
}
} // namespace orvan::glass
