/*
 * Drives a GestureCoalescer against the output trim of a whole processor and checks which begin,
 * set and end events reach the parameter, and in what order. The fixture builds the processor,
 * takes the trim from it and attaches a recorder; each test then makes its own coalescer, points
 * it at a parameter and sends values or steps. A gesture left alone ends after an idle time, so a
 * test that waits for that end has to run the message loop in real time. Checks made without
 * running the loop show what happens at once, inside the call itself.
 */
#include "ui_kit/GestureCoalescer.h"

#include "support/MessageLoop.h"
#include "support/ParameterRecorder.h"

#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using orvan::ui::FeelSettings;
using orvan::ui::GestureCoalescer;
using velmora::test::ParameterRecorder;

class GestureCoalescerTest : public ::testing::Test
{
protected:
    // The ID must exist in the processor. gtest's fatal assertions need a function that returns
    // void, so a wrong ID is reported with the non-fatal form.
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // getValue() is normalised to 0..1, so it goes back through the parameter's own range: for the
    // trim, 0.5 reads as 0 dB.
    float plain (const juce::String& id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    juce::UndoManager& undoManager() { return *processor.parameters.undoManager; }

    /** Lets the parameter state write pending values into its tree (and the undo history). */
    void flushToUndoHistory()
    {
        // JUCE's parameter state writes from a timer that slows down while nothing changes, to
        // half a second at most, so 700 ms covers at least one write.
        velmora::test::runMessageLoopFor (700);
    }

    // The order of these members matters: the trim is looked up in the processor and the recorder
    // attaches to the trim. Destruction runs backwards, so the recorder goes before the parameter
    // it watches.
    VelmoraAudioProcessor processor;
    juce::RangedAudioParameter& trim = param ("outputTrim"); // -24 .. 24 dB in 0.1 steps
    ParameterRecorder recorder { trim };
};

// Five values 100 ms apart span about 400 ms, the idle time itself, so each value has to restart
// the wait. If only the first one started it, the end could come in the middle of the burst.
TEST_F (GestureCoalescerTest, BurstIsOneGestureEndedAfterTheIdleTime)
{
    GestureCoalescer coalescer;
    coalescer.setParameter (&trim);

    for (int i = 1; i <= 5; ++i)
    {
        if (i > 1)
            velmora::test::runMessageLoopFor (100); // well inside the 400 ms idle time
        coalescer.setValue ((float) i);
    }
    // Read just after the last value, so slightly later than the wait began. The lower bound below
    // is therefore 390 ms and not the full 400.
    const auto lastStep = juce::Time::getMillisecondCounterHiRes();

    EXPECT_TRUE (coalescer.isGestureOpen());
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 0);

    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return recorder.count (ParameterRecorder::end) == 1; },
                                                     3000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - lastStep, 390.0);

    // The counts above say nothing about order; this also fixes that all five sets lie between the
    // begin and the end.
    EXPECT_EQ (recorder.events, (std::vector<ParameterRecorder::Event> { ParameterRecorder::begin, ParameterRecorder::set, ParameterRecorder::set, ParameterRecorder::set, ParameterRecorder::set, ParameterRecorder::set, ParameterRecorder::end }));
    EXPECT_FLOAT_EQ (plain ("outputTrim"), 5.0f);

    // A step after the gesture ended opens a second one.
    velmora::test::runMessageLoopFor (100);
    coalescer.setValue (6.0f);
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 2);
    coalescer.endGesture();
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 2);
    EXPECT_TRUE (recorder.gesturesAreBalanced());
}

TEST_F (GestureCoalescerTest, KeepAliveHoldsAnOpenGestureOnlyAndSnapsValues)
{
    GestureCoalescer coalescer;
    coalescer.setParameter (&trim);

    coalescer.keepAlive(); // nothing open: nothing happens
    EXPECT_TRUE (recorder.events.empty());

    coalescer.setValue (1.04f); // snapped to the 0.1 grid
    EXPECT_NEAR (plain ("outputTrim"), 1.0f, 1.0e-4f);

    // Eight rounds of 100 ms make 800 ms, twice the idle time, with no new value. The gesture
    // survives only because each call starts the wait again; once the calls stop, it ends by
    // itself.
    for (int i = 0; i < 8; ++i)
    {
        velmora::test::runMessageLoopFor (100);
        coalescer.keepAlive();
    }

    EXPECT_EQ (recorder.count (ParameterRecorder::end), 0);
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return recorder.count (ParameterRecorder::end) == 1; },
                                                     3000));
}

TEST_F (GestureCoalescerTest, NonFiniteValuesAndMissingParameterAreDropped)
{
    GestureCoalescer coalescer;
    coalescer.setValue (1.0f); // no parameter yet
    coalescer.setParameter (&trim);
    // NaN compares false with every number, so clamping to a range can't be relied on to stop it.
    // Neither value may even open a gesture, and the same holds for a step count of zero.
    coalescer.setValue (std::numeric_limits<float>::quiet_NaN());
    coalescer.setValue (std::numeric_limits<float>::infinity());
    coalescer.stepBy (0, {}, false);
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_FALSE (coalescer.isGestureOpen());
}

TEST_F (GestureCoalescerTest, ChangingTheParameterEndsTheGestureOnTheOldOne)
{
    auto& mix = param ("mix");
    // Declared before the coalescer and so destroyed after it: the gesture still open on the mix
    // at the end of the test is closed while this recorder is alive.
    ParameterRecorder mixRecorder (mix);
    GestureCoalescer coalescer;

    coalescer.setParameter (&trim);
    coalescer.setValue (2.0f);
    // The old gesture has to end inside this call, as no message loop runs before the check. The
    // new parameter gets no event until a value is sent to it.
    coalescer.setParameter (&mix);

    EXPECT_EQ (recorder.events, (std::vector<ParameterRecorder::Event> { ParameterRecorder::begin, ParameterRecorder::set, ParameterRecorder::end }));
    EXPECT_TRUE (mixRecorder.events.empty());

    coalescer.setValue (0.5f);
    EXPECT_EQ (mixRecorder.count (ParameterRecorder::begin), 1);
}

TEST_F (GestureCoalescerTest, DestroyingTheCoalescerEndsTheGestureOnce)
{
    {
        GestureCoalescer coalescer;
        coalescer.setParameter (&trim);
        coalescer.setValue (3.0f);
    }

    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);
    // Longer than the 400 ms idle time, so a wait that outlived the coalescer would show up here
    // as a second end.
    velmora::test::runMessageLoopFor (600);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);
}

TEST_F (GestureCoalescerTest, StartHookThatDestroysTheCoalescerCausesNoBegin)
{
    auto coalescer = std::make_unique<GestureCoalescer>();
    coalescer->setParameter (&trim);
    // The hook runs before the begin is sent. setValue() has to notice on return that its own
    // object is gone, then leave without touching a member or the parameter.
    coalescer->setOnGestureStart ([&]
                                  { coalescer.reset(); });
    coalescer->setValue (3.0f);

    EXPECT_EQ (coalescer, nullptr);
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_FLOAT_EQ (plain ("outputTrim"), 0.0f);
}

TEST_F (GestureCoalescerTest, StartHookThatEndsTheGestureDropsTheValue)
{
    GestureCoalescer coalescer;
    coalescer.setParameter (&trim);
    coalescer.setOnGestureStart ([&]
                                 { coalescer.endGesture(); });
    // Ending inside the hook calls off a gesture the parameter has not heard of yet, so neither a
    // begin nor a stray end may be recorded, and the 3.0 is lost with it.
    coalescer.setValue (3.0f);

    EXPECT_TRUE (recorder.events.empty());
    EXPECT_FALSE (coalescer.isGestureOpen());
}

TEST_F (GestureCoalescerTest, HostCallbacksThatCallBackInAreSafe)
{
    // A host that writes a value during the begin is ignored; one that ends the
    // gesture or destroys the control during a value change is honoured after it.
    auto coalescer = std::make_unique<GestureCoalescer>();
    coalescer->setParameter (&trim);

    recorder.onEvent = [&] (ParameterRecorder::Event e)
    {
        if (e == ParameterRecorder::begin && coalescer != nullptr)
            coalescer->setValue (-10.0f);
    };
    coalescer->setValue (4.0f);
    EXPECT_EQ (recorder.events, (std::vector<ParameterRecorder::Event> { ParameterRecorder::begin, ParameterRecorder::set }));
    EXPECT_FLOAT_EQ (plain ("outputTrim"), 4.0f);

    recorder.onEvent = [&] (ParameterRecorder::Event e)
    {
        if (e == ParameterRecorder::set)
            coalescer->endGesture();
    };
    // No message loop has run since the 4.0, so this value joins the gesture still open. The end
    // asked for during the set event is the first one recorded.
    coalescer->setValue (5.0f);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);
    EXPECT_FALSE (coalescer->isGestureOpen());

    recorder.onEvent = [&] (ParameterRecorder::Event e)
    {
        if (e == ParameterRecorder::set)
            coalescer.reset();
    };
    // Opens the second gesture, then loses the coalescer from within its own call. The end must
    // still be sent, or the host would be left with an open gesture.
    coalescer->setValue (6.0f);
    EXPECT_EQ (coalescer, nullptr);
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 2);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 2);
    EXPECT_TRUE (recorder.gesturesAreBalanced());
}

TEST_F (GestureCoalescerTest, StepByWalksTheFeelGrid)
{
    GestureCoalescer coalescer;
    coalescer.setParameter (&trim);

    FeelSettings linear; // 5 % of the 48 dB travel
    // One step is 0.05 * 48 = 2.4 dB, so two steps from 0 give 4.8. The fine step after it is 0.48
    // dB.
    coalescer.stepBy (2, linear, false);
    EXPECT_NEAR (plain ("outputTrim"), 4.8f, 1.0e-4f);
    coalescer.stepBy (-1, linear, true); // fine: 1 %
    EXPECT_NEAR (plain ("outputTrim"), 4.3f, 1.0e-4f); // 4.32 snapped to the 0.1 grid

    FeelSettings absolute;
    absolute.stepMode = FeelSettings::absoluteSteps;
    absolute.step = 1.0;
    // From 4.3 a plain addition would give 5.3; the step lands on the next multiple of 1 dB
    // instead. Thirty more would reach 35, beyond the 24 dB end.
    coalescer.stepBy (1, absolute, false); // off the grid: to the next whole dB
    EXPECT_NEAR (plain ("outputTrim"), 5.0f, 1.0e-4f);
    coalescer.stepBy (30, absolute, false); // clamped to the range
    EXPECT_NEAR (plain ("outputTrim"), 24.0f, 1.0e-4f);

    auto& crossover = param (velmora::xoverParameterId (0));
    ParameterRecorder crossoverRecorder (crossover);
    FeelSettings octaves;
    octaves.stepMode = FeelSettings::logarithmicSteps;
    octaves.step = 2.0;
    octaves.origin = 1000.0;
    coalescer.setParameter (&crossover);
    // Sets the starting point past the coalescer, so it adds no begin to the count below. Steps
    // then multiply by 2 from the 1000 origin: one up gives 2000, two down give 500.
    crossover.setValueNotifyingHost (crossover.convertTo0to1 (1000.0f));
    coalescer.stepBy (1, octaves, false);
    EXPECT_NEAR (plain (velmora::xoverParameterId (0)), 2000.0f, 0.5f);
    coalescer.stepBy (-2, octaves, false);
    EXPECT_NEAR (plain (velmora::xoverParameterId (0)), 500.0f, 0.5f);
    EXPECT_EQ (crossoverRecorder.count (ParameterRecorder::begin), 1);
}

TEST_F (GestureCoalescerTest, BurstIsOneNamedUndoStep)
{
    auto& undo = processor.getGuardedUndo();
    GestureCoalescer coalescer;
    coalescer.setParameter (&trim);
    // The named transaction is opened before the first value, so the tree writes that follow
    // during the burst are collected under that name.
    coalescer.setOnGestureStart ([&undo]
                                 { undo.beginNewTransaction ("Adjust value"); });

    FeelSettings steps;
    steps.stepMode = FeelSettings::absoluteSteps;
    steps.step = 1.0;

    // Compared as a difference, so whatever the history already holds doesn't matter.
    const auto before = undoManager().getUndoDescriptions().size();
    for (int i = 0; i < 5; ++i)
    {
        coalescer.stepBy (1, steps, false);
        velmora::test::runMessageLoopFor (120); // the parameter state writes its tree meanwhile
    }
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return recorder.count (ParameterRecorder::end) == 1; },
                                                     3000));
    flushToUndoHistory();

    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    EXPECT_EQ (recorder.count (ParameterRecorder::set), 5);
    EXPECT_EQ (undoManager().getUndoDescriptions().size(), before + 1);
    EXPECT_EQ (undoManager().getUndoDescription(), "Adjust value");
    EXPECT_FLOAT_EQ (plain ("outputTrim"), 5.0f);

    // A single undo has to take back all five steps, from 5 dB to 0, though the tree may have been
    // written several times in between.
    ASSERT_TRUE (undo.undo());
    velmora::test::runMessageLoopFor (100);
    EXPECT_FLOAT_EQ (plain ("outputTrim"), 0.0f);
}
} // namespace
