/*
 * Follows the MIDI learn engine from construction to shutdown through a real processor. Its state
 * moves by two routes: direct calls that replace the state or shut the engine down, and ticks that
 * arrive once a test runs the message loop. The accept word carries the generation with bit 0 as
 * the accepting flag, so generations advance in steps of two.
 */
#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/MidiLearn.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
class MidiLearnLifecycle : public ::testing::Test
{
protected:
    // Must stay declared before the reference below, which is initialised from it.
    VelmoraAudioProcessor processor;
    tarvel::midi::MidiLearn& learn = processor.getMidiLearn();
};
} // namespace

TEST_F (MidiLearnLifecycle, StartsIdleAndAcceptsNothing)
{
    EXPECT_EQ (learn.getAcceptWord(), 0u);
    EXPECT_EQ (learn.getGeneration(), 0u);
    EXPECT_EQ (learn.getStateEpoch(), 0u);
    EXPECT_FALSE (learn.isDefaultChecked());
    EXPECT_EQ (learn.getStatus(), juce::String ("Nothing received"));
    EXPECT_TRUE (learn.getLearnTarget().isEmpty());
}

TEST_F (MidiLearnLifecycle, AFirstTickWithoutMappingsLeavesTheAcceptBitClear)
{
    velmora::test::runMessageLoopFor (60);
    EXPECT_EQ ((learn.getAcceptWord() & 1u), 0u);
    EXPECT_EQ (learn.getNumQueued(), 0u);

    // After a replaced state the tick rebuilds, still without accepting.
    learn.noteStateReplaced();
    velmora::test::runMessageLoopFor (60);
    EXPECT_EQ (learn.getGeneration(), 4u);
    // One replacement accounts for 2 of the 4, ticks for the rest. The word equals the generation
    // because bit 0 is clear.
    EXPECT_EQ (learn.getAcceptWord(), 4u);
}

TEST_F (MidiLearnLifecycle, AReplacedStateMovesTheEpochAndGenerationAndStopsAccepting)
{
    learn.noteStateReplaced();
    EXPECT_TRUE (learn.isDefaultChecked());
    EXPECT_EQ (learn.getStateEpoch(), 1u);
    EXPECT_EQ (learn.getGeneration(), 2u);
    EXPECT_EQ (learn.getAcceptWord(), 2u);

    learn.noteStateReplaced();
    EXPECT_EQ (learn.getStateEpoch(), 2u);
    EXPECT_EQ (learn.getGeneration(), 4u);
    EXPECT_EQ ((learn.getAcceptWord() & 1u), 0u);
}

TEST_F (MidiLearnLifecycle, NotingAReplacedStateReentersTheProcessorLock)
{
    // Held by this thread during the call, so a lock that could not be re-entered would hang here.
    const juce::ScopedLock sl (processor.processorLock);
    learn.noteStateReplaced();
    EXPECT_EQ (learn.getStateEpoch(), 1u);
}

TEST_F (MidiLearnLifecycle, GesturesAreCreatedOnceAndCountUserGestures)
{
    EXPECT_EQ (learn.getNumGestures(), processor.getParameters().size());
    learn.ensureGestures();
    EXPECT_EQ (learn.getNumGestures(), processor.getParameters().size());

    auto* p = processor.parameters.getParameter ("band1_knee");
    const auto before = learn.getGestureCounter();
    p->beginChangeGesture();
    p->endChangeGesture();
    // The begin and the end each count as one.
    EXPECT_EQ (learn.getGestureCounter(), before + 2);
}

TEST_F (MidiLearnLifecycle, ShutdownIsIdempotentAndDetachesEverything)
{
    learn.noteStateReplaced();
    learn.shutdown();
    EXPECT_EQ (learn.getPump(), nullptr);
    // Shutdown clears the whole word, not just bit 0; otherwise it would still read 2, the
    // generation checked next.
    EXPECT_EQ (learn.getAcceptWord(), 0u);
    EXPECT_EQ (learn.getGeneration(), 2u); // untouched
    EXPECT_EQ (learn.getNumGestures(), 0);

    // Gestures no longer reach the engine.
    auto* p = processor.parameters.getParameter ("band1_knee");
    const auto before = learn.getGestureCounter();
    p->beginChangeGesture();
    p->endChangeGesture();
    EXPECT_EQ (learn.getGestureCounter(), before);

    learn.shutdown();
    EXPECT_EQ (learn.getPump(), nullptr);
}

TEST (MidiLearnShutdown, FromAnotherThreadDeletesThePumpOnTheMessageThread)
{
    auto processor = std::make_unique<VelmoraAudioProcessor>();
    std::thread other ([&]
                       { processor->getMidiLearn().shutdown(); });
    other.join();

    EXPECT_EQ (processor->getMidiLearn().getPump(), nullptr);
    // No message loop has run since the join, so the processor is gone before the queued deletion
    // executes.
    processor.reset();
    // The posted deletion runs now and finds nothing else to touch.
    velmora::test::runMessageLoopFor (50);
}
