/*
 * Drives a SegmentSelector bound to a real processor parameter and checks three sides of it: what
 * the user does, what the host is told and what is painted. Clicks, keys and wheel turns go in
 * through GuiDriver, and HostRecorder notes the resulting gestures in order. A parameter change
 * moves the selected index at once, while the pill follows only as animate() is called, so tests
 * that look at the pill step the frames themselves. Painting is checked on off-screen snapshots.
 */
#include "ui_kit/glass/SegmentSelector.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/GuiDriver.h"
#include "support/MessageLoop.h"
#include "support/PointerMotion.h"
#include "support/Snapshot.h"
#include "ui_kit/glass/GlassPalette.h"

#include <gtest/gtest.h>

using orvan::glass::GlassPalette;
using orvan::glass::SegmentSelector;
using velmora::test::closeTo;
using velmora::test::GuiDriver;
using velmora::test::writePng;

namespace
{
// What the host sees of one parameter: gestures and values in order.
class HostRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    // Listening starts here and ends in the destructor, so the parameter must outlive the
    // recorder. Tests create it after their setup steps, which keeps those out of the record.
    explicit HostRecorder (juce::RangedAudioParameter& p)
        : parameter (p) { parameter.addListener (this); }
    ~HostRecorder() override { parameter.removeListener (this); }

    juce::StringArray events;

private:
    void parameterValueChanged (int, float value) override
    {
        // The listener receives the value in the 0 to 1 range; converting it back lets tests
        // compare with plain indices such as "set 2".
        events.add ("set " + juce::String (parameter.convertFrom0to1 (value)));
    }

    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    juce::RangedAudioParameter& parameter;
};

// GoogleTest builds a new fixture for each test, so each one starts from a new processor with
// default parameter values. Selectors and recorders are locals of the test body and are destroyed
// before the processor they refer to.
class SegmentSelectorRealFocus : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& oversampling() { return *processor.parameters.getParameter ("harmOs"); }

    // The parameter takes values from 0 to 1, so the index is converted first. Listeners are
    // notified, just as when a host moves the parameter.
    void setIndex (int index) { oversampling().setValueNotifyingHost (oversampling().convertTo0to1 ((float) index)); }

    std::unique_ptr<SegmentSelector> makeSelector (juce::String title = "OS", bool vertical = false)
    {
        auto s = std::make_unique<SegmentSelector> (oversampling(), juce::StringArray { "OFF", "2X", "4X" }, vertical, title);
        // At 300 pixels wide each of the three segments spans 100, which is where the x positions
        // in the tests come from. With a title, the track starts at y = 17.
        s->setBounds (0, 0, 300, 40);
        return s;
    }

    juce::Image snapshot (SegmentSelector& s)
    {
        // The canvas starts in the palette's background colour, so parts the selector leaves
        // unpainted can be recognised by it.
        auto image = velmora::test::makeCanvas (s.getWidth(), s.getHeight(), GlassPalette::background);
        juce::Graphics g (image);
        s.paintEntireComponent (g, true);
        return image;
    }

    VelmoraAudioProcessor processor;
};
} // namespace

TEST_F (SegmentSelectorRealFocus, StartsOnTheParametersValueWithThePillInPlace)
{
    // The value is set before the selector exists: a new selector must show the pill already at 2,
    // with no glide from 0.
    setIndex (2);
    auto s = makeSelector();
    EXPECT_EQ (s->getSelectedIndex(), 2);
    EXPECT_FLOAT_EQ (s->getHighlightPosition(), 2.0f);
    EXPECT_EQ (s->getHoverIndex(), -1);
    EXPECT_TRUE (s->getWantsKeyboardFocus());
    EXPECT_EQ (s->getTitle(), "OS");
    EXPECT_EQ (s->getDescription(), "OFF, 2X, 4X");
    EXPECT_EQ (s->getAccent().getARGB(), 0xffff4a2bu);
    EXPECT_EQ (s->getSecondaryAccent().getARGB(), 0xffff7d57u);

    // An empty title still needs a name for assistive technology, so a general one takes its
    // place.
    EXPECT_EQ (makeSelector ({})->getTitle(), "Selector");
}

TEST_F (SegmentSelectorRealFocus, ParameterValuesRoundAndClampToTheSegments)
{
    auto s = makeSelector();
    struct Case
    {
        float value;
        int index;
    };
    // A half rounds up, so 0.5 selects 1, while 2.5 would round to 3 and is held at the last
    // index, 2. The value 1e30 does not fit in an int and must still end at 2.
    for (auto c : { Case { 1.6f, 2 }, Case { -0.4f, 0 }, Case { 0.5f, 1 }, Case { 1.49f, 1 }, Case { 2.5f, 2 }, Case { 40.0f, 2 }, Case { -7.0f, 0 }, Case { 1.0e30f, 2 } })
    {
        s->onParameterValue (c.value);
        EXPECT_EQ (s->getSelectedIndex(), c.index) << c.value;
    }

    // The last case left segment 2 selected, and a NaN must not disturb that.
    s->onParameterValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (s->getSelectedIndex(), 2);

    // With no choices there is no last index to clamp to, so the selection stays at 0 whatever the
    // value.
    SegmentSelector empty (oversampling(), {}, false, {});
    empty.onParameterValue (2.0f);
    EXPECT_EQ (empty.getSelectedIndex(), 0);
}

TEST_F (SegmentSelectorRealFocus, HostChangesMoveTheSelectionAndThePillGlidesAfter)
{
    auto s = makeSelector();
    setIndex (2);
    EXPECT_EQ (s->getSelectedIndex(), 2);
    // The selection has already changed but no frame has run, so the pill is still at its old
    // place.
    EXPECT_FLOAT_EQ (s->getHighlightPosition(), 0.0f);

    auto gap = 2.0f;
    int frames = 0;
    while (std::abs (2.0f - s->getHighlightPosition()) > 0.002f)
    {
        s->animate();
        const auto newGap = 2.0f - s->getHighlightPosition();
        // Each frame covers 32 % of the remaining way. From a gap of 2 the first frame leaves
        // 1.36, which puts the pill at 0.64.
        EXPECT_NEAR (newGap, 0.68f * gap, 1.0e-5f) << "frame " << frames;
        gap = newGap;
        // Stops the loop with a failure if the pill never arrives, instead of letting the test
        // hang.
        ASSERT_LT (++frames, 100);
    }
    EXPECT_EQ (frames, 18); // 2 * 0.68^18 < 0.002 < 2 * 0.68^17

    // Arrived: no final snap, and no more movement.
    const auto rest = s->getHighlightPosition();
    // The pill rests within 0.002 of its target, too little to see on a 100-pixel segment. Ending
    // the motion there means later frames change nothing.
    EXPECT_NE (rest, 2.0f);
    for (int i = 0; i < 5; ++i)
        s->animate();
    EXPECT_EQ (s->getHighlightPosition(), rest);
}

TEST_F (SegmentSelectorRealFocus, SegmentHitTestSkipsTheTitleStripAndTheOutside)
{
    auto s = makeSelector();
    struct Case
    {
        int x, y, segment;
    };
    // Edges belong to the segment that starts there: x = 99 is still segment 0 and x = 100 is
    // segment 1. Row 16 is the last of the title strip, and x = 300 and y = 40 are just outside.
    for (auto c : { Case { 0, 17, 0 }, Case { 99, 39, 0 }, Case { 100, 20, 1 }, Case { 299, 30, 2 }, Case { 150, 16, -1 }, Case { 150, 0, -1 }, Case { -1, 30, -1 }, Case { 300, 30, -1 }, Case { 150, 40, -1 } })
        EXPECT_EQ (s->getSegmentAt ({ c.x, c.y }), c.segment) << c.x << "," << c.y;

    auto column = makeSelector ({}, true);
    column->setBounds (0, 0, 60, 90);
    // Without a title the column uses its full 90 pixels, 30 for each segment, so y = 29 and y =
    // 30 fall on either side of a border.
    for (auto c : { Case { 30, 0, 0 }, Case { 30, 29, 0 }, Case { 30, 30, 1 }, Case { 59, 89, 2 }, Case { 60, 10, -1 } })
        EXPECT_EQ (column->getSegmentAt ({ c.x, c.y }), c.segment) << c.x << "," << c.y;

    // A titled selector too short for a track takes no clicks at all.
    s->setBounds (0, 0, 300, 10);
    for (int y = -1; y <= 10; ++y)
        EXPECT_EQ (s->getSegmentAt ({ 150, y }), -1) << y;
}

TEST_F (SegmentSelectorRealFocus, AClickSendsOneCompleteGesture)
{
    auto s = makeSelector();
    GuiDriver gui (*s);
    HostRecorder host (oversampling());

    // x = 250 lies in the third segment. The host needs the begin and end around the value to
    // record the click as one edit.
    gui.click (gui.at (*s, { 250, 30 }));
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set 2", "end" }));
    EXPECT_EQ (s->getSelectedIndex(), 2);
    // A click also takes the keyboard focus, so the arrow keys work right after it.
    EXPECT_TRUE (s->hasKeyboardFocus (false));

    // Clearing the record leaves just the next two clicks to judge. Neither changes the value, so
    // not even an empty gesture may reach the host.
    host.events.clear();
    gui.click (gui.at (*s, { 260, 25 })); // already selected
    gui.click (gui.at (*s, { 50, 5 })); // on the title
    EXPECT_TRUE (host.events.isEmpty());

    // At 10 pixels high no track is left below the title, so the click finds no segment.
    s->setSize (300, 10);
    gui.click (gui.at (*s, { 20, 8 }));
    EXPECT_TRUE (host.events.isEmpty());
}

TEST_F (SegmentSelectorRealFocus, EmptyChoicesDrawATrackAndClickToTheFirstValue)
{
    // The parameter starts at 1 so that the click has something to change; from 0 a click that did
    // nothing would pass as well.
    setIndex (1);
    SegmentSelector empty (oversampling(), {}, false, {});
    empty.setBounds (0, 0, 100, 24);
    GuiDriver gui (empty);
    gui.click (gui.at (empty, { 80, 12 }));
    EXPECT_FLOAT_EQ (oversampling().convertFrom0to1 (oversampling().getValue()), 0.0f);

    // The one cell is the whole track, so the lit pill fills it.
    auto image = snapshot (empty);
    writePng (image, "segment-selector-empty");
    EXPECT_TRUE (velmora::test::isWarm (image.getPixelAt (50, 12)));
}

TEST_F (SegmentSelectorRealFocus, ArrowKeysStepWithinTheSegments)
{
    auto s = makeSelector();
    GuiDriver gui (*s);
    // Clicking the segment that is already selected gives focus without a gesture. The recorder is
    // created afterwards and starts empty.
    gui.click (gui.at (*s, { 50, 30 })); // focus, on the selected segment
    ASSERT_TRUE (s->hasKeyboardFocus (false));
    HostRecorder host (oversampling());

    // Right and down both step forward, whatever the selector's orientation.
    gui.key (juce::KeyPress::rightKey);
    gui.key (juce::KeyPress::downKey);
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set 1", "end", "begin", "set 2", "end" }));

    host.events.clear();
    // Already on the last segment: the key is taken, nothing is sent.
    EXPECT_TRUE (s->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (host.events.isEmpty());

    // From segment 2, up and left lead to 1 and 0. The third press is at the end and adds no
    // gesture, hence two gestures for three keys.
    gui.key (juce::KeyPress::upKey);
    gui.key (juce::KeyPress::leftKey);
    gui.key (juce::KeyPress::leftKey);
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set 1", "end", "begin", "set 0", "end" }));
    EXPECT_EQ (s->getSelectedIndex(), 0);

    host.events.clear();
    // Arrows with a modifier are refused, so a parent or the host can use them as shortcuts. They
    // are tried by a direct call, which shows the return value, and through the driver, which
    // shows that the host gets nothing.
    for (auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        EXPECT_FALSE (s->keyPressed (juce::KeyPress (juce::KeyPress::rightKey, mods, 0)));
        gui.holdKeys (mods);
        gui.key (juce::KeyPress::rightKey);
        // The modifier is released again, or it would still be held for the next round.
        gui.holdKeys ({});
    }
    EXPECT_FALSE (s->keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (s->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // One check covers the modifier loop and the two unrelated keys, since the record was cleared
    // before them.
    EXPECT_TRUE (host.events.isEmpty());
}

TEST_F (SegmentSelectorRealFocus, WheelUpMovesTowardTheFirstSegment)
{
    // Starting at the last segment leaves room for an upward step.
    setIndex (2);
    auto s = makeSelector();
    GuiDriver gui (*s);
    HostRecorder host (oversampling());
    const auto p = gui.at (*s, { 150, 30 });

    gui.wheel (p, 0.14f); // one notch up
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set 1", "end" }));

    host.events.clear();
    // Only one segment remains below 1, so the move is cut to that one step and is still sent as a
    // whole gesture.
    gui.wheel (p, -0.9f); // two notches down, stopped at the end
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set 2", "end" }));

    host.events.clear();
    gui.wheel (p, -0.42f); // past the end: nothing to send
    EXPECT_TRUE (host.events.isEmpty());

    // A trackpad steps once its small movements add up.
    gui.wheel (p, 0.02f, true);
    // The two movements add up to 0.04, which is not yet a step. The third brings the sum to 0.065
    // and moves one segment, from 2 to 1.
    gui.wheel (p, 0.02f, true);
    EXPECT_TRUE (host.events.isEmpty());
    gui.wheel (p, 0.025f, true);
    EXPECT_EQ (host.events, juce::StringArray ({ "begin", "set 1", "end" }));
    EXPECT_EQ (s->getSelectedIndex(), 1);
}

TEST_F (SegmentSelectorRealFocus, PaintsTheTrackPillAndLabelsInTheirColours)
{
    auto s = makeSelector();
    // This snapshot is taken before any pointer event, and the hover check below uses it as its
    // baseline.
    const auto idle = snapshot (*s);
    writePng (idle, "segment-selector-idle");

    // Track below the title, lit pill on segment 0, dark ink label on the pill.
    // The title is centred above the track: bright ink at the middle, the
    // background beside it.
    EXPECT_TRUE (closeTo (idle.getPixelAt (60, 8), GlassPalette::background, 2));
    EXPECT_TRUE (closeTo (idle.getPixelAt (240, 8), GlassPalette::background, 2));
    EXPECT_GT (velmora::test::countPixels (idle, { 135, 0, 30, 15 }, [] (juce::Colour c)
                                           { return c.getBrightness() > 0.35f; }),
               10);
    // Row 36 is near the bottom of the track, below the labels, so it shows the bare track colour.
    EXPECT_TRUE (closeTo (idle.getPixelAt (150, 36), GlassPalette::field, 6));
    // The pill is sampled at x = 15, to the left of its label, so that the dark ink cannot be
    // picked up by mistake.
    EXPECT_TRUE (velmora::test::isWarm (idle.getPixelAt (15, 28)));
    EXPECT_FALSE (velmora::test::isWarm (idle.getPixelAt (150, 28)));
    EXPECT_GT (velmora::test::countPixels (idle, { 0, 0, 300, 15 }, [] (juce::Colour c)
                                           { return c.getBrightness() > 0.35f; }),
               10);
    // Counting dark pixels instead of testing one keeps the check independent of the exact shape
    // of the letters.
    EXPECT_GT (velmora::test::countPixels (idle, { 20, 18, 60, 20 }, [] (juce::Colour c)
                                           { return c.getBrightness() < 0.15f; }),
               10);

    // A hovered label is brighter than an idle one. The display's real
    // pointer is put far away first, so only the test's own events hover.
    ASSERT_TRUE (velmora::test::movePointerTo (1900, 1190));
    // The pointer move arrives as an event, so the message loop must run before the tests can rely
    // on it.
    velmora::test::runMessageLoopFor (50);
    // The counted area leaves out 20 pixels at each side of the segment. Its 0.85 threshold is
    // high enough that an idle label has no matching pixel, so a match means the label was
    // brightened.
    const auto brightLabelPixels = [] (const juce::Image& image, int segment)
    { return velmora::test::countPixels (image, { segment * 100 + 20, 18, 60, 20 }, [] (juce::Colour c)
                                         { return c.getBrightness() > 0.85f; }); };
    EXPECT_EQ (brightLabelPixels (idle, 1), 0);
    {
        GuiDriver gui (*s);
        // From outside first: a pointer already at this spot (a test before
        // left it there) would make no move at all.
        gui.move (gui.at (*s, { 150, -10 }));
        gui.move (gui.at (*s, { 150, 30 }));
        EXPECT_EQ (s->getHoverIndex(), 1);
        const auto hovered = snapshot (*s);
        writePng (hovered, "segment-selector-hover");
        EXPECT_GT (brightLabelPixels (hovered, 1), 5);
        // Leaving the component must clear the hover index, not keep the last one.
        gui.move (gui.at (*s, { 150, -10 }));
        EXPECT_EQ (s->getHoverIndex(), -1);
    }
    s->setTopLeftPosition (0, 0);

    // Mid-glide the pill sits between segments.
    setIndex (2);
    // Three frames leave a gap of 2 * 0.68^3, about 0.63, so the pill is near 1.37 and clearly
    // between two segments.
    for (int i = 0; i < 3; ++i)
        s->animate();
    const auto gliding = snapshot (*s);
    writePng (gliding, "segment-selector-gliding");
    // Adding 0.5 turns the position into the centre of the pill: (1.37 + 0.5) * 100 is about x =
    // 187.
    const auto x = (int) ((s->getHighlightPosition() + 0.5f) * 100.0f);
    EXPECT_TRUE (velmora::test::isWarm (gliding.getPixelAt (x, 36)));
}

TEST_F (SegmentSelectorRealFocus, NewAccentsRelightThePillAndAColumnStacksItsSegments)
{
    auto s = makeSelector ({}, true);
    s->setBounds (0, 0, 70, 96);
    s->setAccentColours (juce::Colour (0xff43a6e0), juce::Colour (0xff7cc4ee));
    // The pill has one segment to travel, and 0.68^17 is already below 0.002, so 40 frames are
    // more than enough for it to settle.
    setIndex (1);
    for (int i = 0; i < 40; ++i)
        s->animate();

    const auto image = snapshot (*s);
    writePng (image, "segment-selector-column-blue");
    // Each of the three cells is 32 pixels high. y = 48 is the middle of the second cell, where
    // the pill is, and y = 16 is the middle of the first, which must show plain track again.
    const auto pill = image.getPixelAt (12, 48);
    EXPECT_GT (pill.getBlue(), pill.getRed() + 60);
    EXPECT_FALSE (velmora::test::isWarm (image.getPixelAt (12, 16)));
    EXPECT_TRUE (closeTo (image.getPixelAt (12, 16), GlassPalette::field, 12));
}

TEST_F (SegmentSelectorRealFocus, TheFocusedSelectorShowsARing)
{
    // Both selectors share one parent, so a click on the second takes the focus away from the
    // first within the same window.
    juce::Component row;
    row.setSize (300, 90);
    auto s = makeSelector();
    auto untitled = makeSelector ({});
    untitled->setBounds (0, 60, 300, 28);
    row.addAndMakeVisible (*s);
    row.addAndMakeVisible (*untitled);
    GuiDriver gui (row);

    // The ring is found by its warm colour. The strips along the top and bottom are therefore
    // taken over segment 1, since the lit pill, which is warm too, sits on segment 0.
    const auto ringPixels = [] (const juce::Image& image, juce::Rectangle<int> area)
    { return velmora::test::countPixels (image, area, [] (juce::Colour c)
                                         { return velmora::test::isWarm (c); }); };

    gui.click (gui.at (*s, { 50, 30 }));
    ASSERT_TRUE (s->hasKeyboardFocus (false));
    const auto focused = snapshot (*s);
    writePng (focused, "segment-selector-focused");
    // Along the top of the track and down both ends, inside the component.
    EXPECT_GT (ringPixels (focused, { 100, 14, 100, 3 }), 80);
    // These two-pixel columns are the outermost ones of the 300-pixel component, so a ring drawn
    // outside its bounds would be clipped and missed here.
    EXPECT_GT (ringPixels (focused, { 0, 22, 2, 12 }), 4);
    EXPECT_GT (ringPixels (focused, { 298, 22, 2, 12 }), 4);

    // Without a title the track fills the component and the ring still shows.
    gui.click (gui.at (*untitled, { 50, 14 }));
    ASSERT_TRUE (untitled->hasKeyboardFocus (false));
    // The same strip held over 80 ring pixels a moment ago; losing the focus must remove them
    // completely.
    EXPECT_EQ (ringPixels (snapshot (*s), { 100, 14, 100, 3 }), 0);
    const auto plain = snapshot (*untitled);
    writePng (plain, "segment-selector-focused-untitled");
    // Rows 0 to 1 and 26 to 27 are the first and last of the 28-pixel height, so the ring is
    // checked along both long edges.
    EXPECT_GT (ringPixels (plain, { 100, 0, 100, 2 }), 80);
    EXPECT_GT (ringPixels (plain, { 100, 26, 100, 2 }), 80);
}
