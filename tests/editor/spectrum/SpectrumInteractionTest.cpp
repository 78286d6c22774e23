/*
 * Drives a SpectrumCrossoverDisplay bound to a real VelmoraAudioProcessor with pointer, wheel and
 * keyboard input, then checks parameter values, recorded gestures and undo steps. One fixture
 * builds the processor, a parent component, the display inside it and the driver, so each test
 * starts from default parameters. Most tests turn a frequency or level into a display position,
 * send input there and read the parameter back. Undo steps are written late, so a test has to run
 * the message loop before it counts them. Waits between inputs matter too: they decide whether two
 * clicks form a double-click and whether wheel notches belong to one burst.
 */
#include "editor/spectrum/SpectrumCrossoverDisplay.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/GuiDriver.h"
#include "support/ParameterRecorder.h"
#include "support/PresetTestSupport.h"
#include "support/Snapshot.h"
#include "ui_kit/ParameterValueEntry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace
{
using namespace velmora::test;
using Display = SpectrumCrossoverDisplay;

/** The display's parent: it sees the wheel events the display passes on. */
struct WheelCatcher : juce::Component
{
    // Overriding without calling the base class ends the event here, so a wheel event the display
    // passes on is counted once and travels no further up.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    // Grows over a whole test, so tests compare it with a count taken just before the input.
    int wheels = 0;
};

/** A display of a real processor in a real window, driven through the window's peer. */
class SpectrumInteractionRealFocus : public ::testing::Test
{
public:
    // The size and margins set here are the base for the fixed pixel figures in the tests, such as
    // the entry that starts at x = 52. The final flush lets writes from the setup reach the undo
    // history before a test takes its first count.
    SpectrumInteractionRealFocus()
    {
        display.setPlotMargins (52, 52, 152);
        display.setSize (1120, 560);
        parent.setSize (1120, 560);
        parent.addAndMakeVisible (display);
        driver = std::make_unique<GuiDriver> (parent);
        driver->focus (display);
        flush();
    }

    // The driver was given the parent, so it has to go while the parent and the display still
    // exist.
    ~SpectrumInteractionRealFocus() override { driver.reset(); }

    // Driver calls need points converted by this method. Calls made directly on the display, such
    // as hitTestTarget or a hand-built mouse event, take display coordinates as they are.
    juce::Point<float> at (float x, float y) { return driver->at (display, { x, y }); }
    float xOf (float hz) const { return display.frequencyToX (hz); }
    float yOf (float db) const { return display.levelToY (db); }
    float centreOf (int band) const
    {
        // The edges come as frequencies. Averaging their x positions gives the middle as seen on
        // screen, which the mean of the two frequencies would give only on a linear axis.
        const auto [lower, upper] = display.getBandEdges (band);
        return (xOf (lower) + xOf (upper)) * 0.5f;
    }

    /** Lets the parameter state write its tree, and so the undo history. */
    void flush() { runMessageLoopFor (700); }

    // The undo manager keeps one description for each step that can be undone, so the size of the
    // list is the number of steps.
    int undoSteps() const { return processor.parameters.undoManager->getUndoDescriptions().size(); }
    juce::String lastUndoName() const { return processor.parameters.undoManager->getUndoDescription(); }

    /** Flushes and expects that many new undo steps, the last with that name. */
    void expectUndoSteps (int before, int added, const juce::String& name)
    {
        // The count is a total since the baseline was taken, not since the last call: with one
        // baseline, three edits in a row are checked as 1, 2 and 3 added steps.
        flush();
        EXPECT_EQ (undoSteps(), before + added);
        // With no step added, the last name would belong to an older edit or be empty, so it is
        // not compared.
        if (added > 0)
            EXPECT_EQ (lastUndoName(), name);
    }

    juce::RangedAudioParameter& param (const juce::String& id) { return parameterOf (processor, id); }

    // The order of these members matters. The display is built from the processor, so the
    // processor comes first; destruction runs in reverse, so the display leaves its parent and
    // lets go of the processor while both still exist.
    VelmoraAudioProcessor processor;
    WheelCatcher parent;
    Display display { processor };
    std::unique_ptr<GuiDriver> driver;
};

//==============================================================================
TEST_F (SpectrumInteractionRealFocus, HitTestFindsBadgesCrossoversThresholdsAndBands)
{
    // The first argument is the band, the second picks the badge: 0 for solo, 1 for mute. Bands
    // and crossovers count from 0 in the display but from 1 in parameter ids, so band 2 here is
    // "band3" and crossover 2 is "xover3".
    const auto solo = display.getSoloMuteButtonBounds (2, 0);
    const struct
    {
        // The pairs of points bracket each hit zone: a badge still reacts 1.5 pixels outside its
        // bounds but not 2.5, a crossover 5.5 pixels from its line but not 6.5, a threshold 6.5
        // pixels below its line but not 7.5. Just right of crossover 2 lies band 3, because
        // crossover n separates bands n and n + 1.
        juce::Point<float> at;
        int kind, index;
    } cases[] = {
        { solo.getCentre(), Display::solo, 2 },
        { { solo.getX() - 1.5f, solo.getY() - 1.5f }, Display::solo, 2 },
        { { solo.getX() - 2.5f, solo.getCentreY() }, Display::band, 2 },
        { display.getSoloMuteButtonBounds (2, 1).getCentre(), Display::mute, 2 },
        { { xOf (1000.0f) + 5.5f, 250.0f }, Display::crossover, 2 },
        { { xOf (1000.0f) + 6.5f, 250.0f }, Display::band, 3 },
        { { centreOf (1), yOf (-18.0f) + 6.5f }, Display::threshold, 1 },
        { { centreOf (1), yOf (-18.0f) + 7.5f }, Display::band, 1 },
        { { 40.0f, 100.0f }, Display::none, -1 },
        { { 500.0f, 390.0f }, Display::none, -1 },
    };

    for (const auto& c : cases)
    {
        const auto hit = display.hitTestTarget (c.at);
        EXPECT_EQ (hit.kind, c.kind) << c.at.toString();
        EXPECT_EQ (hit.index, c.index) << c.at.toString();
    }
}

TEST_F (SpectrumInteractionRealFocus, ACrossoverDragStopsAtItsLimitsAndTurnsAtOnce)
{
    auto& xover = param ("xover3");
    // Records from here on, so the counts below cover the first drag with all its turns.
    ParameterRecorder recorder (xover);
    const auto before = undoSteps();

    driver->press (at (xOf (1000.0f), 250.0f));
    EXPECT_EQ (display.getDragTarget().kind, Display::crossover);
    // Aims past crossover 4 at 3500 Hz. The value stops at 3500 * 0.95 = 3325 and crossover 4 is
    // not pushed along.
    driver->drag (at (xOf (8000.0f), 250.0f));
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 3325.0f) << "95 % of crossover 4";

    // The virtual position stayed at the limit: turning back moves at once.
    driver->drag (at (xOf (8000.0f) - 20.0f, 250.0f));
    // The expected value is measured from the limit, 20 pixels left of 3325 Hz, and not from where
    // the pointer is. The 1 Hz tolerance leaves room for rounding.
    EXPECT_NEAR (getPlain (processor, "xover3"), display.xToFrequency (xOf (3325.0f) - 20.0f), 1.0f);

    driver->drag (at (0.0f, 250.0f));
    // 350 * 1.05 = 367.5, rounded up to 368: a lower limit rounds away from the neighbour, so the
    // gap never falls below 5 %.
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 368.0f) << "105 % of crossover 2";
    driver->release (at (0.0f, 250.0f));

    // Both turns and both stops belong to the one press, so the host sees a single gesture and the
    // history gets a single step.
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);
    EXPECT_TRUE (recorder.gesturesAreBalanced());
    EXPECT_EQ (display.getKeyboardCrossover(), 2);
    expectUndoSteps (before, 1, "Crossover");

    // With Shift the value moves a quarter of the pointer distance.
    setPlain (processor, "xover3", 1000.0f);
    driver->holdKeys (juce::ModifierKeys::shiftModifier);
    driver->press (at (xOf (1000.0f), 250.0f));
    driver->drag (at (xOf (1000.0f) + 40.0f, 250.0f));
    EXPECT_NEAR (getPlain (processor, "xover3"), display.xToFrequency (xOf (1000.0f) + 10.0f), 1.0f);
    driver->release (at (xOf (1000.0f) + 40.0f, 250.0f));
    driver->holdKeys ({});
}

//==============================================================================
/** The crossovers as set, crossover 1 first. */
std::array<float, 5> crossoversOf (VelmoraAudioProcessor& processor)
{
    std::array<float, 5> values {};
    for (int i = 0; i < 5; ++i)
        values[(size_t) i] = getPlain (processor, "xover" + juce::String (i + 1));
    return values;
}

/** Empty when every crossover lies in 20..20000 Hz and at least 5 % above the
    one below it (the lower limit the display gives it); else what is wrong. */
std::string orderFault (const std::array<float, 5>& x)
{
    // Returns the first fault as text, so that a failed comparison with the empty string prints
    // which crossover is wrong and its value. The range is checked before the distance to the
    // neighbour.
    for (size_t i = 0; i < 5; ++i)
    {
        if (x[i] < 20.0f || x[i] > 20000.0f)
            return "crossover " + std::to_string (i + 1) + " at " + std::to_string (x[i]);
        // Rounding up matches the display's lower limit: above 350 Hz the least value allowed is
        // 368. A crossover stopped by the one above it passes as well: 3325 * 1.05 = 3491.25,
        // rounded up to 3492, is still below 3500.
        if (i > 0 && x[i] < std::ceil (x[i - 1] * 1.05f))
            return "crossover " + std::to_string (i + 1) + " at " + std::to_string (x[i]) + " too close above " + std::to_string (x[i - 1]);
    }
    return {};
}

TEST_F (SpectrumInteractionRealFocus, CrossoversKeepTheirOrderThroughDragsWheelsKeysAndEntries)
{
    // A long drag of crossover 1 to the right in 2-pixel steps, and "1k"
    // entered into it again and again, stop below crossover 2.
    {
        // x follows the pointer and not the line, so it keeps growing by 2 pixels a step, 400 in
        // all, after the line has stopped at its limit.
        auto x = xOf (120.0f);
        driver->press (at (x, 250.0f));
        for (int n = 0; n < 200; ++n)
            driver->drag (at (x += 2.0f, 250.0f));
        driver->release (at (x, 250.0f));
        EXPECT_EQ (orderFault (crossoversOf (processor)), "");
        // 350 * 0.95 = 332.5, rounded down to 332. Upper limits round down and lower limits round
        // up, both away from the neighbour.
        EXPECT_FLOAT_EQ (getPlain (processor, "xover1"), 332.0f) << "95 % of crossover 2";

        for (int n = 0; n < 40; ++n)
        {
            // Each entry asks for 1000 Hz, far above crossover 2, and has to be held at 332.
            // Repeating it 40 times would reveal a commit that pushes crossover 2 up a little each
            // time.
            display.openCrossoverEntry (0);
            display.getCrossoverEntry (0).getTypingField().setText ("1k");
            display.getCrossoverEntry (0).commitEditing();
            display.closeValueEntries();
        }
        EXPECT_EQ (orderFault (crossoversOf (processor)), "");
        EXPECT_FLOAT_EQ (getPlain (processor, "xover2"), 350.0f) << "nobody moved crossover 2";
    }

    // Seeded random runs of every kind of edit on every crossover, from the
    // defaults and from crossovers packed as tight as the limits allow.
    const struct
    {
        juce::int64 seed;
        // The packed starts obey the 5 % rule with rounding up. From 20: 21, then 22.05 gives 23,
        // 24.15 gives 25 and 26.25 gives 27. In such a row an inner crossover has almost no room,
        // so nearly every edit runs into a limit.
        std::array<float, 5> start;
    } runs[] = {
        { 1, { 120, 350, 1000, 3500, 10000 } },
        { 2, { 120, 126, 133, 140, 147 } },
        { 3, { 20, 21, 23, 25, 27 } },
        { 4, { 14400, 15200, 16000, 16900, 17800 } },
    };

    for (const auto& run : runs)
    {
        // An entry left open by the previous run could still act on its crossover while the start
        // values are set.
        display.closeValueEntries();
        for (int i = 0; i < 5; ++i)
            setPlain (processor, "xover" + juce::String (i + 1), run.start[(size_t) i]);
        // Checks the table itself: a start that breaks the rule would otherwise be blamed on the
        // first edit.
        ASSERT_EQ (orderFault (crossoversOf (processor)), "") << "start of run " << run.seed;

        // The seed fixes the sequence, so a failure can be replayed from the run and step in its
        // message. Adding, removing or moving a call to random changes all the steps after it.
        juce::Random random (run.seed);
        for (int step = 0; step < 120; ++step)
        {
            const auto i = random.nextInt (5);
            // Read again on each step, because earlier edits have moved the lines.
            const auto lineX = xOf (crossoversOf (processor)[(size_t) i]);
            const auto y = 60.0f + random.nextFloat() * 300.0f;
            const auto shift = random.nextBool();
            juce::String what;

            switch (random.nextInt (4))
            {
                case 0:
                {
                    what = "drag";
                    driver->holdKeys (shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
                    auto x = lineX;
                    driver->press (at (x, y));
                    // From 1 to 6 pixels per move, left or right. The loop below makes 0 to 59
                    // moves, so a press and release with no drag between them occurs too.
                    const auto stepPx = (random.nextBool() ? 1.0f : -1.0f) * (1.0f + (float) random.nextInt (6));
                    for (int n = random.nextInt (60); --n >= 0;)
                        driver->drag (at (x += stepPx, y));
                    driver->release (at (x, y));
                    break;
                }
                case 1:
                {
                    what = "wheel";
                    driver->holdKeys (shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
                    const auto notch = random.nextBool() ? 0.14f : -0.14f;
                    // One to eight events of one to three notches each, so single jumps of several
                    // steps are tried as well as bursts.
                    for (int n = 1 + random.nextInt (8); --n >= 0;)
                        driver->wheel (at (lineX, y), notch * (float) (1 + random.nextInt (3)));
                    // Without the pause the burst may still be running when the next step starts,
                    // so other edits also get tested in the middle of one.
                    driver->wait (random.nextBool() ? 0 : 600);
                    break;
                }
                case 2:
                {
                    what = "keys";
                    driver->holdKeys ({});
                    // The click makes this crossover the one the arrow keys move. Focus is then
                    // given to the display, so that the keys reach it.
                    driver->click (at (lineX, y));
                    driver->focus (display);
                    driver->holdKeys (shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
                    const auto key = random.nextBool() ? juce::KeyPress::rightKey : juce::KeyPress::leftKey;
                    for (int n = 1 + random.nextInt (20); --n >= 0;)
                        driver->key (key);
                    break;
                }
                default:
                {
                    what = "entry";
                    // Spreads the values evenly over the logarithm of 20 to 20000 Hz, so low
                    // frequencies come up as often as high ones: a draw of 0.5 gives about 632 Hz,
                    // typed as "0.632k" or "632".
                    const auto hz = 20.0f * std::pow (1000.0f, random.nextFloat());
                    const auto text = random.nextBool() ? juce::String (hz / 1000.0f, 3) + "k" : juce::String (juce::roundToInt (hz));
                    what << " " << text;
                    display.openCrossoverEntry (i);
                    display.getCrossoverEntry (i).getTypingField().setText (text);
                    display.getCrossoverEntry (i).commitEditing();
                    display.closeValueEntries();
                    break;
                }
            }
            // Lets go of Shift before the next step, whichever case ran.
            driver->holdKeys ({});

            // Looks at all five crossovers and not just the edited one, so a neighbour that was
            // pushed out of place is caught too.
            const auto fault = orderFault (crossoversOf (processor));
            ASSERT_EQ (fault, "") << "run " << run.seed << ", step " << step << ": " << what << " on crossover " << i + 1;
        }
    }
}

TEST_F (SpectrumInteractionRealFocus, AThresholdDragSnapsUnlessShiftIsHeld)
{
    const struct
    {
        // Without Shift, -0.3 is pulled to 0 and -12.1 to -12, while -12.3 is too far away to
        // snap. With Shift the same targets stay as they are. 5 dB lies above the range and ends
        // at 0.
        float target, expected;
        bool shift;
    } cases[] = {
        { -0.3f, 0.0f, false },
        { -12.1f, -12.0f, false },
        { -12.3f, -12.3f, false },
        { -0.3f, -0.3f, true },
        { -12.1f, -12.1f, true },
        { 5.0f, 0.0f, false },
    };

    ParameterRecorder recorder (param ("band2_thresh"));
    const auto x = centreOf (1) + 30.0f;

    for (const auto& c : cases)
    {
        setPlain (processor, "band2_thresh", -18.0f);
        // Cleared after the value is set back, so the counts below belong to this drag alone.
        recorder.clear();
        driver->holdKeys (c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        const auto start = at (x, yOf (-18.0f));
        driver->press (start);
        // With Shift the pointer travels four times as far.
        const auto travel = (yOf (c.target) - yOf (-18.0f)) * (c.shift ? 4.0f : 1.0f);
        driver->drag (start + juce::Point<float> (0.0f, travel * 0.5f));
        driver->drag (start + juce::Point<float> (0.0f, travel));
        driver->release (start + juce::Point<float> (0.0f, travel));
        driver->holdKeys ({});

        // The tolerance stays below 0.1 dB, so a value that snapped from -12.1 to -12 cannot pass
        // for one that did not.
        EXPECT_NEAR (getPlain (processor, "band2_thresh"), c.expected, 0.051f) << c.target << (c.shift ? " with Shift" : "");
        EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
        EXPECT_TRUE (recorder.gesturesAreBalanced());
    }

    EXPECT_EQ (display.getSelectedBand(), 1);

    // An off band's threshold cannot be taken.
    setPlain (processor, "band2_on", 0.0f);
    setPlain (processor, "band2_thresh", -18.0f);
    recorder.clear();
    driver->press (at (x, yOf (-18.0f)));
    driver->drag (at (x, yOf (-6.0f)));
    driver->release (at (x, yOf (-6.0f)));
    // Not even an empty gesture may be sent, since a host could take one for a touch of the
    // parameter.
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_FLOAT_EQ (getPlain (processor, "band2_thresh"), -18.0f);
}

TEST_F (SpectrumInteractionRealFocus, BadgesToggleSoloAndMuteInOneStepEach)
{
    setPlain (processor, "band3_on", 0.0f); // the ON state does not matter
    flush();
    const auto before = undoSteps();
    const auto solo = display.getSoloMuteButtonBounds (2, 0);
    const auto mute = display.getSoloMuteButtonBounds (2, 1);

    driver->click (at (solo.getCentreX(), solo.getCentreY()));
    EXPECT_FLOAT_EQ (getPlain (processor, "band3_solo"), 1.0f);
    expectUndoSteps (before, 1, "Solo");

    // The second click turns solo off again and still counts as a step of its own. The flush
    // before it is long enough that the two clicks are no double-click.
    driver->click (at (solo.getX() - 1.5f, solo.getCentreY())); // inside the 2-pixel margin
    EXPECT_FLOAT_EQ (getPlain (processor, "band3_solo"), 0.0f);
    expectUndoSteps (before, 2, "Solo");

    driver->wait (600); // no double-click
    driver->click (at (mute.getCentreX(), mute.getCentreY()));
    EXPECT_FLOAT_EQ (getPlain (processor, "band3_mute"), 1.0f);
    expectUndoSteps (before, 3, "Mute");
    // Both values are 0 or 1, so a sum of 0 shows that neither neighbouring band was soloed.
    EXPECT_FLOAT_EQ (getPlain (processor, "band2_solo") + getPlain (processor, "band4_solo"), 0.0f);
}

TEST_F (SpectrumInteractionRealFocus, DoubleClickResetsAThresholdAlsoDuringItsDrag)
{
    const auto x = centreOf (3) + 20.0f;
    setPlain (processor, "band4_thresh", -30.0f);
    flush();
    const auto before = undoSteps();

    // Two clicks in quick succession at one spot arrive as a double-click. Each is also a press
    // and release on the line, and only the reset may leave an undo step.
    driver->click (at (x, yOf (-30.0f)));
    driver->click (at (x, yOf (-30.0f)));
    EXPECT_FLOAT_EQ (getPlain (processor, "band4_thresh"), -18.0f);
    expectUndoSteps (before, 1, "Reset threshold"); // the clicks' drags changed nothing

    // A double-click that arrives while the press of a drag still holds (as
    // some hosts send it): the drag goes on from -18.
    setPlain (processor, "band4_thresh", -30.0f);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Builds an event in display coordinates that is handed straight to the display's handlers,
    // which allows an order the driver's clicks do not give: the double-click before the button is
    // released.
    const auto event = [&] (float y, int clicks)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> p (x, y);
        return juce::MouseEvent (source, p, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, now, p, now, clicks, false);
    };
    ParameterRecorder recorder (param ("band4_thresh"));
    display.mouseDown (event (yOf (-30.0f), 2));
    display.mouseDoubleClick (event (yOf (-30.0f), 2));
    EXPECT_FLOAT_EQ (getPlain (processor, "band4_thresh"), -18.0f);
    // Moves up from the press point by the distance between -18 and -10 dB. Starting from the
    // reset value of -18 this ends at -10; a drag still counting from -30 would end well below
    // that.
    display.mouseDrag (event (yOf (-30.0f) - (yOf (-18.0f) - yOf (-10.0f)), 2));
    display.mouseUp (event (yOf (-30.0f) - (yOf (-18.0f) - yOf (-10.0f)), 2));
    EXPECT_NEAR (getPlain (processor, "band4_thresh"), -10.0f, 0.051f);
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1) << "the reset joined the running gesture";
    EXPECT_TRUE (recorder.gesturesAreBalanced());

    // Nothing on an off band.
    driver->wait (600);
    setPlain (processor, "band4_thresh", -30.0f);
    setPlain (processor, "band4_on", 0.0f);
    driver->click (at (x, yOf (-30.0f)));
    driver->click (at (x, yOf (-30.0f)));
    EXPECT_FLOAT_EQ (getPlain (processor, "band4_thresh"), -30.0f);
}

TEST_F (SpectrumInteractionRealFocus, WheelStepsCrossoversBySemitonesAndThresholdsByDecibels)
{
    // The wheel distance that makes one step in these tests; its negative steps down.
    const auto notch = 0.14f;
    const auto overCrossover = at (xOf (1000.0f), 250.0f);
    auto& xover = param ("xover3");
    ParameterRecorder recorder (xover);
    const auto before = undoSteps();

    driver->wheel (overCrossover, notch);
    // Steps go to the next semitone of a grid tuned to 440 Hz instead of adding a semitone to the
    // value. 1000 Hz lies 14.2 semitones above 440, so the next is 15: 440 * 2^(15/12) = 1046.5,
    // rounded to 1047. The one after it is 1108.7, rounded to 1109.
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 1047.0f);
    driver->wheel (at (xOf (1047.0f), 250.0f), notch);
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 1109.0f);
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1) << "one gesture for the run";

    // A wheel has no release, so the gesture ends only some time after the last notch. The loop
    // has to run until then, for up to two seconds.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return recorder.count (ParameterRecorder::end) == 1; },
                                      2000));
    expectUndoSteps (before, 1, "Wheel edit");
    EXPECT_EQ (display.getKeyboardCrossover(), 2);

    setPlain (processor, "xover3", 1000.0f);
    driver->holdKeys (juce::ModifierKeys::shiftModifier);
    driver->wheel (overCrossover, notch);
    driver->holdKeys ({});
    // With Shift the grid is ten times finer, in steps of 10 cents. 1000 Hz is at 142.1 on it, so
    // the next step is 143, about 1005 Hz.
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), std::round (440.0f * std::pow (2.0f, 143.0f / 120.0f)));

    const struct
    {
        // A plain notch goes to the next whole decibel, -18.4 to -18, and one with Shift to the
        // next tenth, -18.4 to -18.3. At -60, the bottom of the range, a notch down changes
        // nothing.
        float from, delta, expected;
        bool shift;
    } thresholds[] = { { -18.4f, notch, -18.0f, false }, { -18.4f, notch, -18.3f, true }, { -60.0f, -notch, -60.0f, false } };

    for (const auto& c : thresholds)
    {
        setPlain (processor, "band2_thresh", c.from);
        // Ends the burst before this one; for the first case, that burst would still hold the
        // crossover and take the notch.
        driver->wait (600);
        driver->holdKeys (c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        driver->wheel (at (centreOf (1) + 30.0f, yOf (c.from)), c.delta);
        driver->holdKeys ({});
        EXPECT_NEAR (getPlain (processor, "band2_thresh"), c.expected, 1.0e-4f) << c.from;
    }

    // Over a band or a badge, or with a button held, the parent gets the wheel
    // (once the last burst has ended).
    driver->wait (600);
    const auto passedBefore = parent.wheels;
    driver->wheel (at (centreOf (4), 300.0f), notch);
    driver->wheel (at (display.getSoloMuteButtonBounds (4, 0).getCentreX(), display.getSoloMuteButtonBounds (4, 0).getCentreY()), notch);
    EXPECT_EQ (parent.wheels, passedBefore + 2);
}

TEST_F (SpectrumInteractionRealFocus, AWheelBurstKeepsTheLineItStartedOn)
{
    // Each step moves the line further than its hit zone reaches; the burst
    // stays on it all the same.
    const auto notch = 0.14f;
    setPlain (processor, "band2_thresh", -18.0f);
    const auto overThreshold = at (centreOf (1) + 30.0f, yOf (-18.0f));
    for (int n = 0; n < 5; ++n)
    {
        driver->wheel (overThreshold, notch);
        // Short enough that the next notch still belongs to the same burst, unlike the 600 used
        // further down to end one.
        driver->wait (40);
    }
    EXPECT_NEAR (getPlain (processor, "band2_thresh"), -13.0f, 1.0e-4f) << "five notches, five dB";

    // After a pause the pointer's target counts again: the band area passes the wheel on.
    driver->wait (600);
    const auto passedBefore = parent.wheels;
    // The pointer has not moved, but the line is now 5 dB above it, out of reach of the hit zone,
    // so the notch goes to the parent.
    driver->wheel (overThreshold, notch);
    EXPECT_EQ (parent.wheels, passedBefore + 1);
    EXPECT_NEAR (getPlain (processor, "band2_thresh"), -13.0f, 1.0e-4f);

    // A crossover too: five semitones above 1000 Hz on the 440 Hz grid.
    const auto overCrossover = at (xOf (1000.0f), 250.0f);
    for (int n = 0; n < 5; ++n)
    {
        driver->wheel (overCrossover, notch);
        driver->wait (40);
    }
    // 1000 Hz lies between steps 14 and 15 of the grid, so five notches reach step 19: 440 *
    // 2^(19/12) = 1318.5, rounded to 1319.
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), std::round (440.0f * std::pow (2.0f, 19.0f / 12.0f)));

    // An arrow key ends the burst's hold: the next notch goes where the pointer is.
    ASSERT_TRUE (driver->focus (display));
    EXPECT_TRUE (driver->key (juce::KeyPress::leftKey));
    const auto crossoverAfterKey = getPlain (processor, "xover3");
    // Were the burst still holding crossover 3, this notch would move it, although the pointer is
    // elsewhere.
    driver->wheel (overThreshold, notch);
    EXPECT_EQ (getPlain (processor, "xover3"), crossoverAfterKey);
}

TEST_F (SpectrumInteractionRealFocus, AWheelEventAtTheSameTimeIsDroppedAndAHeldButtonPassesItOn)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Taken once, outside the lambda, so that all three events carry the same time stamp. Reading
    // the clock for each event could make them differ, and the repeat would then count as a new
    // notch.
    const auto time = juce::Time::getCurrentTime();
    const auto event = [&] (juce::ModifierKeys mods)
    {
        const juce::Point<float> p (xOf (1000.0f), 250.0f);
        return juce::MouseEvent (source, p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, time, p, time, 0, false);
    };

    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.14f;

    display.mouseWheelMove (event ({}), notch);
    display.mouseWheelMove (event ({}), notch);
    // Had both events counted, the value would be 1109, two semitone steps up.
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 1047.0f) << "the repeat was dropped";

    const auto passedBefore = parent.wheels;
    // Has the same time stamp as the events before it and still reaches the parent, so a held
    // button is not treated as a repeat.
    display.mouseWheelMove (event (juce::ModifierKeys::leftButtonModifier), notch);
    EXPECT_EQ (parent.wheels, passedBefore + 1);
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 1047.0f);
}

TEST_F (SpectrumInteractionRealFocus, KeysOpenEntriesAndStepTheLastCrossover)
{
    // The crossover last pressed takes the keys.
    driver->click (at (xOf (3500.0f), 250.0f));
    EXPECT_EQ (display.getKeyboardCrossover(), 3);
    ASSERT_TRUE (driver->focus (display));

    auto& xover = param ("xover4");
    ParameterRecorder recorder (xover);
    const auto before = undoSteps();

    EXPECT_TRUE (driver->key (juce::KeyPress::rightKey));
    EXPECT_TRUE (driver->key (juce::KeyPress::rightKey));
    // 3500 Hz is just below step 36 of the semitone grid, so the first press gives 3520 and the
    // second, step 37, gives 3729.
    EXPECT_FLOAT_EQ (getPlain (processor, "xover4"), std::round (440.0f * std::pow (2.0f, 37.0f / 12.0f))) << "3520, then 3729";
    driver->holdKeys (juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (driver->key (juce::KeyPress::leftKey));
    driver->holdKeys ({});
    // On the grid of 10 cents, 3729 Hz is next to step 370, and one step down is 369, about 3708
    // Hz.
    EXPECT_FLOAT_EQ (getPlain (processor, "xover4"), std::round (440.0f * std::pow (2.0f, 369.0f / 120.0f))) << "10 cents down";
    // Arrow keys share the wheel's way of grouping: the three presses make one gesture, which ends
    // by itself after a pause and is named "Wheel edit" too.
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return recorder.count (ParameterRecorder::end) == 1; },
                                      2000));
    expectUndoSteps (before, 1, "Wheel edit");

    // Arrows with Ctrl or Alt are the editor's.
    const auto value = getPlain (processor, "xover4");
    for (auto modifier : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        driver->holdKeys (modifier);
        // False means the display did not use the key, so JUCE offers it to the parent components.
        EXPECT_FALSE (driver->key (juce::KeyPress::rightKey));
        driver->holdKeys ({});
    }
    EXPECT_EQ (getPlain (processor, "xover4"), value);

    ASSERT_TRUE (driver->focus (display));
    EXPECT_TRUE (driver->key (juce::KeyPress::returnKey));
    EXPECT_EQ (display.getOpenEntryIndex(), 3);
    EXPECT_TRUE (display.getCrossoverEntry (3).isVisible());
    EXPECT_TRUE (display.getCrossoverEntry (3).isEditing());

    // Escape in the display closes every entry.
    ASSERT_TRUE (driver->focus (display));
    EXPECT_TRUE (driver->key (juce::KeyPress::escapeKey));
    EXPECT_EQ (display.getOpenEntryIndex(), -1);
    EXPECT_FALSE (display.getCrossoverEntry (3).isVisible());
}

//==============================================================================
TEST_F (SpectrumInteractionRealFocus, EntriesReadHertzAndKilohertzWithinTheNeighbours)
{
    const struct
    {
        const char* text;
        int crossover;
        // No value means the text is refused. Text outside 20 to 20000 Hz is refused, but a
        // frequency in that range that is too near a neighbour is moved to the limit: for
        // crossover 2, "200" gives 368 and "5k" gives 3325. "0x3e8", "inf" and "nan" are in the
        // table because C's number parsing accepts them.
        std::optional<float> value;
    } cases[] = {
        { "1.5k", 2, 1500.0f },
        { "1.5 kHz", 2, 1500.0f },
        { "1.5KHZ", 2, 1500.0f },
        { "1500", 2, 1500.0f },
        { " 1500 Hz ", 2, 1500.0f },
        { "15 Hz", 0, std::nullopt },
        { "25k", 4, std::nullopt },
        { "19.9", 0, std::nullopt },
        { "20", 0, 20.0f },
        { "200", 2, 368.0f },
        { "5k", 2, 3325.0f },
        { "1.5kk", 2, std::nullopt },
        { "abc", 2, std::nullopt },
        { "0x3e8", 2, std::nullopt },
        { "0x3e8 Hz", 2, std::nullopt },
        { "inf", 4, std::nullopt },
        { "nan", 2, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto value = display.crossoverTextToValue (c.text, c.crossover);
        EXPECT_EQ (value.has_value(), c.value.has_value()) << c.text;
        // Reads the values only if both exist; a mismatch has already been reported by the line
        // above.
        if (value.has_value() && c.value.has_value())
            EXPECT_FLOAT_EQ (*value, *c.value) << c.text;
    }

    // Neighbours with no room refuse everything.
    setPlain (processor, "xover2", 1000.0f);
    setPlain (processor, "xover3", 1020.0f);
    setPlain (processor, "xover4", 1080.0f);
    // The lower limit is 1000 * 1.05 = 1050 and the upper 1080 * 0.95 = 1026, so no value fits
    // between them, and even 1040, which lies between the neighbours, is refused.
    EXPECT_FALSE (display.crossoverTextToValue ("1040", 2).has_value());

    EXPECT_EQ (Display::crossoverValueToText (1000.0f), "1000 Hz");
    EXPECT_EQ (Display::crossoverValueToText (1500.5f), "1500.5 Hz");
}

TEST_F (SpectrumInteractionRealFocus, AnEntryOpensAboveItsCrossoverAndCommitsOneStep)
{
    display.openCrossoverEntry (2);
    auto& entry = display.getCrossoverEntry (2);
    EXPECT_EQ (entry.getBounds().getWidth(), 184);
    EXPECT_EQ (entry.getBounds().getHeight(), 52);
    EXPECT_EQ (entry.getY(), 66);
    EXPECT_NEAR ((float) entry.getBounds().getCentreX(), xOf (1000.0f), 1.0f);
    EXPECT_EQ (entry.getComponentID(), "xover3");

    const auto before = undoSteps();
    entry.getTypingField().setText ("2k");
    EXPECT_TRUE (entry.commitEditing());
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 2000.0f);
    flush();
    EXPECT_EQ (undoSteps(), before + 1);

    // Stands in for the display's regular update, which is what hides an entry once its edit has
    // ended.
    display.updateFromProcessor (16.0f);
    EXPECT_FALSE (entry.isVisible()) << "closed by the next frame";
    EXPECT_EQ (display.getOpenEntryIndex(), -1);

    // The wheel and arrows on an entry change nothing.
    display.openCrossoverEntry (2);
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.14f;
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    entry.mouseWheelMove (juce::MouseEvent (source, {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &entry, &entry, now, {}, now, 0, false), notch);
    // The entry reports the key as used although nothing changes, so the key does not go on to the
    // components around it.
    EXPECT_TRUE (entry.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 2000.0f);
    display.closeValueEntries();

    // The first crossover at 20 Hz: the entry starts at the plot's edge.
    setPlain (processor, "xover1", 20.0f);
    display.openCrossoverEntry (0);
    EXPECT_EQ (display.getCrossoverEntry (0).getX(), 52);
    display.closeValueEntries();

    // A wide display opens a larger entry.
    display.setSize (1680, 560);
    display.openCrossoverEntry (4);
    // 1680 is 1.5 times the fixture's width of 1120, and the entry grows by the same factor: 184
    // to 276 wide, 52 to 78 high, and its top moves from 66 to 99. The display's height has not
    // changed.
    EXPECT_EQ (display.getCrossoverEntry (4).getBounds().getWidth(), 276);
    EXPECT_EQ (display.getCrossoverEntry (4).getBounds().getHeight(), 78);
    EXPECT_EQ (display.getCrossoverEntry (4).getY(), 99);
    EXPECT_LE (display.getCrossoverEntry (4).getRight(), (int) display.getPlotBounds().getRight());
}

TEST_F (SpectrumInteractionRealFocus, ARealDoubleClickOpensTheEntryAndTypingSetsTheFrequency)
{
    // Hovering shows the readout, the accent line and the left-right cursor.
    driver->move (at (xOf (1000.0f), 250.0f));
    EXPECT_EQ (display.getHoverTarget().kind, Display::crossover);
    EXPECT_EQ (display.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    EXPECT_TRUE (display.getTooltip().startsWith (juce::String::fromUTF8 ("CROSSOVER \xe2\x80\x94 drag")));
    auto hover = display.createComponentSnapshot (display.getLocalBounds());
    writePng (hover, "spectrum-hover-crossover3");
    const auto lineX = juce::roundToInt (xOf (1000.0f));
    // Looks at three columns around the line, as it may fall between pixels, over 100 rows. More
    // than 50 of these 300 pixels have to be strongly red, which allows for a blended edge.
    EXPECT_GT (countPixels (hover, { lineX - 1, 150, 3, 100 }, [] (juce::Colour c)
                            { return c.getRed() > 180 && c.getGreen() < 120; }),
               50)
        << "the accent line";
    EXPECT_GT (countPixels (hover, { lineX - 35, 15, 70, 14 }, [] (juce::Colour c)
                            { return c.getBrightness() > 0.8f; }),
               20)
        << "the 1.00 kHz readout";

    driver->click (at (xOf (1000.0f), 250.0f));
    driver->click (at (xOf (1000.0f), 250.0f));
    auto& entry = display.getCrossoverEntry (2);
    ASSERT_TRUE (entry.isEditing());
    // The whole text is selected when the entry opens, so the typing below replaces it instead of
    // adding to it.
    EXPECT_EQ (entry.getTypingField().getHighlightedText(), "1000 Hz");
    writePng (display.createComponentSnapshot (display.getLocalBounds()), "spectrum-entry-open");

    driver->type ("1.5k");
    driver->key (juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (getPlain (processor, "xover3"), 1500.0f);
}
} // namespace
