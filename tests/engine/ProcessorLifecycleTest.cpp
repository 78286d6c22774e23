/*
 * Follows a processor from construction to deletion: default state, batch updates, channel
 * layouts, latency reporting, allocation and the MIDI learn pump. Several latency tests play the
 * engine's part by storing currentLatency and raising latencyChanged; timerCallback, called
 * directly or fired by the message loop, then carries the value to the host-facing latency and its
 * listeners. Tests that wait for the timer must run the message loop themselves, through helpers
 * that give up after a set time. The processors are built inside each test or its fixture, so no
 * processor state carries over.
 */
#include "art_store/ArtUsers.h"
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

#include <cmath>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* label;
    Set in, out;
    bool supported;
};

// Counts just the change notices whose details flag the latency, so notices about parameters or
// programs cannot disturb the count. A watcher must be removed from the processor before it goes
// out of scope.
class LatencyWatcher : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyNotifications;
    }

    int latencyNotifications = 0;
};

// googletest builds a new fixture for each test, so thresholds, flags or layouts changed in one
// test cannot reach the next.
class FreshProcessor : public ::testing::Test
{
protected:
    VelmoraAudioProcessor processor;
};
} // namespace

TEST_F (FreshProcessor, ReportsItsFixedFacts)
{
    EXPECT_EQ (processor.getName(), juce::String ("Velmora"));
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());

    // The bus counts are asserted, not merely expected, because the lines below dereference the
    // bus pointers, which would be null for a missing bus.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST_F (FreshProcessor, StartsInItsDefaultState)
{
    EXPECT_EQ (processor.parameters.state.getType(), VelmoraAudioProcessor::PARAMETERS);
    EXPECT_FALSE (processor.usingB.load());
    EXPECT_FALSE (processor.linkAll.load());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Until a program is chosen the two answers differ: the host is told program 0, while the
    // shown preset has index -1 and no user name.
    EXPECT_EQ (processor.shownPreset.index, -1);
    EXPECT_TRUE (processor.shownPreset.userPresetName.isEmpty());
    EXPECT_EQ (processor.makeEngineSettings().dspVersion, 2);
    EXPECT_FALSE (processor.getGuardedUndo().canUndo());
    EXPECT_FALSE (processor.getGuardedUndo().canRedo());
    EXPECT_TRUE (processor.isTimerRunning());
    EXPECT_EQ (processor.getTimerInterval(), 33);
}

TEST_F (FreshProcessor, BothSlotsHoldTheDefaultState)
{
    const auto current = processor.parameters.copyState();
    ASSERT_TRUE (processor.getSlotA().isValid());
    ASSERT_TRUE (processor.getSlotB().isValid());
    // isEquivalentTo compares contents, while comparing two ValueTree objects directly asks
    // whether they share the same underlying node. Both kinds of check are needed to prove equal
    // but separate trees.
    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (current));
    EXPECT_TRUE (processor.getSlotB().isEquivalentTo (current));
    // Each slot is a copy of its own, not a view of the live tree.
    EXPECT_NE (processor.getSlotA(), processor.parameters.state);
    EXPECT_NE (processor.getSlotA(), processor.getSlotB());
}

TEST_F (FreshProcessor, ThresholdReferencesStartAtTheDefaultThreshold)
{
    for (int band = 0; band < velmora::numBands; ++band)
        EXPECT_FLOAT_EQ (processor.getThresholdReference (band), -18.0f) << band;
}

TEST_F (FreshProcessor, EndingABatchRequestsAResetAndTakesNewReferences)
{
    // Written behind the listener's back, so only the snapshot can pick it up.
    auto* thresh = processor.parameters.getRawParameterValue ("band3_thresh");

    processor.beginBatchUpdate();
    thresh->store (-30.0f);
    processor.endBatchUpdate();

    EXPECT_TRUE (processor.engine.resetRequest.load());
    // The id is one-based, so band3 is index 2 here. Index 1 was not written and must keep the
    // default of -18.
    EXPECT_FLOAT_EQ (processor.getThresholdReference (2), -30.0f);
    EXPECT_FLOAT_EQ (processor.getThresholdReference (1), -18.0f);

    // Without a preceding begin it still does both.
    processor.engine.resetRequest.store (false);
    // The request flag was lowered first; left raised by the earlier batch, it would satisfy the
    // next check whatever endBatchUpdate did.
    thresh->store (-6.0f);
    processor.endBatchUpdate();
    EXPECT_TRUE (processor.engine.resetRequest.load());
    EXPECT_FLOAT_EQ (processor.getThresholdReference (2), -6.0f);
}

// Mono and stereo may keep their width and mono may widen to stereo. Folding stereo down, a
// disabled bus on either side, or more than two channels is refused.
TEST_F (FreshProcessor, AcceptsOnlyTheLayoutsItCanProcess)
{
    const LayoutCase cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), true },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "disabled/stereo", Set::disabled(), Set::stereo(), false },
        { "disabled/mono", Set::disabled(), Set::mono(), false },
        { "stereo/disabled", Set::stereo(), Set::disabled(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "stereo/5.1", Set::stereo(), Set::create5point1(), false },
        { "quad/stereo", Set::quadraphonic(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported) << c.label;
    }

    // A layout without any bus counts as empty sets.
    EXPECT_FALSE (processor.isBusesLayoutSupported ({}));
}

TEST_F (FreshProcessor, CopiesAMonoInputToBothOutputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::mono());
    layout.outputBuses.add (Set::stereo());
    // The layout is set before prepareToPlay, so the processor prepares for one input and two
    // outputs instead of its default stereo pair.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 64);

    // Channel 1 holds something else; the mono input replaces it before processing.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    // 40 blocks of 64 samples make 2560 samples, about 53 ms at 48 kHz, and only the last block is
    // measured. The sine's phase runs on from block to block, so the input has no jumps at the
    // borders.
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 64; ++i)
        {
            buffer.setSample (0, i, 0.25f * (float) std::sin (0.05 * (block * 64 + i)));
            buffer.setSample (1, i, 0.9f);
        }

        processor.processBlock (buffer, midi);
    }

    // Rules out silence first, since two silent channels would also pass the equality check below.
    // One sine cycle is about 126 samples, so a 64-sample block spans just over half of it and
    // includes a peak of one sign or the other.
    EXPECT_GT (buffer.getMagnitude (0, 0, 64), 0.05f);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;
}

//==============================================================================
TEST (ProcessorLatency, OneTimerTickReportsAChangedEngineLatency)
{
    VelmoraAudioProcessor processor;
    LatencyWatcher watcher;
    processor.addListener (&watcher);

    processor.engine.currentLatency.store (480);
    processor.engine.latencyChanged.store (true);
    // Calling the callback directly makes this exactly one tick and needs no message loop.
    processor.timerCallback();

    EXPECT_EQ (processor.getLatencySamples(), 480);
    EXPECT_EQ (watcher.latencyNotifications, 1);
    EXPECT_FALSE (processor.engine.latencyChanged.load());

    // Nothing flagged: the next tick does nothing.
    processor.engine.currentLatency.store (960);
    processor.timerCallback();
    EXPECT_EQ (processor.getLatencySamples(), 480);
    EXPECT_EQ (watcher.latencyNotifications, 1);

    // The watcher is declared after the processor and so is destroyed first; without this line the
    // processor would be left with a dangling listener.
    processor.removeListener (&watcher);
}

TEST (ProcessorLatency, TheRunningTimerDeliversTheReport)
{
    VelmoraAudioProcessor processor;
    processor.engine.currentLatency.store (480);
    processor.engine.latencyChanged.store (true);
    // Nothing calls timerCallback here, so the value can only arrive if the constructor's timer
    // really fires. The 3000 ms is a ceiling for slow machines, not a fixed wait.
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return processor.getLatencySamples() == 480; },
                                                     3000));
}

TEST (ProcessorLatency, ConsumesAFlagForAnUnchangedLatencyWithoutNotifying)
{
    VelmoraAudioProcessor processor;
    // Set before the watcher is added, so that this change from 0 to 96 is not counted as a
    // notification.
    processor.setLatencySamples (96);
    LatencyWatcher watcher;
    processor.addListener (&watcher);

    processor.engine.currentLatency.store (96);
    processor.engine.latencyChanged.store (true);

    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return ! processor.engine.latencyChanged.load(); },
                                                     2000));
    // The flag is already consumed; another 80 ms leaves room for about two more ticks at 33 ms,
    // so a late notification would still be counted.
    velmora::test::runMessageLoopFor (80);
    EXPECT_EQ (processor.getLatencySamples(), 96);
    EXPECT_EQ (watcher.latencyNotifications, 0);

    processor.removeListener (&watcher);
}

TEST (ProcessorLatency, IgnoresANewValueUntilTheEngineFlagsIt)
{
    VelmoraAudioProcessor processor;
    processor.engine.currentLatency.store (240);
    // 120 ms covers three ticks at 33 ms. The 240 must stay unreported because the flag, not a
    // difference in value, triggers the report.
    velmora::test::runMessageLoopFor (120);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

// The timer has a fast rate, latencyTimerMs, and a slow one, latencyRestingMs, for when the
// latency has settled. A lookahead change on the message thread switches to the fast rate at once.
// The same change from another thread leaves the rate alone until a resting tick finds the
// engine's flag, so its report may take a whole resting interval.
TEST (ProcessorLatency, TheTimerRestsOnceSettledAndHurriesForASettingThatMovesTheLatency)
{
    VelmoraAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Plays one silent block. A lookahead change needs this step, because the engine takes it up
    // and flags the new latency while processing.
    const auto play = [&]
    {
        block.clear();
        processor.processBlock (block, midi);
    };
    // Waits for a given interval, and also requires a running timer so that a stopped one is not
    // mistaken for a resting one.
    const auto ticksAt = [&] (int intervalMs, int withinMs)
    {
        return velmora::test::runMessageLoopUntil ([&]
                                                   { return processor.isTimerRunning() && processor.getTimerInterval() == intervalMs; },
                                                   withinMs);
    };
    auto& lookahead = *processor.parameters.getParameter ("lookaheadMs");

    ASSERT_EQ (processor.getTimerInterval(), VelmoraAudioProcessor::latencyTimerMs);
    play();
    ASSERT_TRUE (ticksAt (VelmoraAudioProcessor::latencyRestingMs, 5000)) << "never rested";

    // Set on the message thread: ticking fast at once, the next block's latency reported.
    lookahead.setValueNotifyingHost (lookahead.convertTo0to1 (5.0f));
    // The message loop has not run since the change, so the faster rate must have been set inside
    // the parameter call itself.
    EXPECT_EQ (processor.getTimerInterval(), VelmoraAudioProcessor::latencyTimerMs);
    play();
    // 5 ms of lookahead at 48 kHz is 240 samples; the 10 ms used further down gives 480.
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return processor.getLatencySamples() == 240; },
                                                     1000));
    EXPECT_TRUE (ticksAt (VelmoraAudioProcessor::latencyRestingMs, 5000)) << "never rested again";

    // A setting that does not move the latency leaves it resting.
    auto& mix = *processor.parameters.getParameter ("mix");
    mix.setValueNotifyingHost (mix.convertTo0to1 (0.5f));
    EXPECT_EQ (processor.getTimerInterval(), VelmoraAudioProcessor::latencyRestingMs);

    // Set on another thread, as a host's automation: the resting tick finds the flag.
    std::thread ([&]
                 {
                     lookahead.setValueNotifyingHost (lookahead.convertTo0to1 (10.0f));
                     play(); })
        .join();
    // The thread has been joined but the message loop has not run yet, so no tick can have seen
    // the flag and the interval is still the resting one.
    EXPECT_EQ (processor.getTimerInterval(), VelmoraAudioProcessor::latencyRestingMs);
    // The next resting tick can be almost a full interval away; two intervals plus 500 ms leave
    // room for a late one.
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return processor.getLatencySamples() == 480; },
                                                     2 * VelmoraAudioProcessor::latencyRestingMs + 500));
    EXPECT_EQ (processor.getTimerInterval(), VelmoraAudioProcessor::latencyTimerMs);
    processor.releaseResources();
}

//==============================================================================
TEST (ProcessorAllocation, CreatesAlignedInstancesThatDeleteThroughAnyBase)
{
    // Later counts are compared with this one, so processors that are already alive elsewhere do
    // not matter.
    const auto before = tarvel::family::art::getLiveProcessorCount();

    auto* a = createPluginFilter();
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (a) % 64, 0u);
    EXPECT_NE (dynamic_cast<VelmoraAudioProcessor*> (a), nullptr);
    EXPECT_EQ (tarvel::family::art::getLiveProcessorCount(), before + 1);

    auto* asOwner = dynamic_cast<tarvel::GuardedUndoOwner*> (a);
    ASSERT_NE (asOwner, nullptr);
    EXPECT_EQ (&asOwner->getGuardedUndo(), &dynamic_cast<VelmoraAudioProcessor*> (a)->getGuardedUndo());
    // Deletes through a secondary base, whose pointer may differ from the start of the object. The
    // virtual destructor must find the whole object, and the count shows that it was destroyed.
    // The pointer a is dangling from here on.
    delete asOwner;
    EXPECT_EQ (tarvel::family::art::getLiveProcessorCount(), before);

    juce::Timer* asTimer = new VelmoraAudioProcessor();
    // The cast back to the full type matters: the Timer base may sit at an offset inside the
    // object, so its own address need not be a multiple of 64.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (dynamic_cast<VelmoraAudioProcessor*> (asTimer)) % 64, 0u);
    delete asTimer;

    juce::AudioProcessorValueTreeState::Listener* asListener = new VelmoraAudioProcessor();
    delete asListener;

    std::unique_ptr<juce::AudioProcessor> asProcessor (new VelmoraAudioProcessor());
    asProcessor.reset();

    // Covers the last three deletions together: an instance whose full destructor was skipped
    // would leave the count above its starting value.
    EXPECT_EQ (tarvel::family::art::getLiveProcessorCount(), before);
}

//==============================================================================
TEST (ProcessorMidiPump, RunsEveryTenMillisecondsWithAMessageLoop)
{
    VelmoraAudioProcessor processor;
    auto* pump = processor.getMidiLearn().getPump();
    ASSERT_NE (pump, nullptr);
    EXPECT_TRUE (pump->isTimerRunning());
    EXPECT_EQ (pump->getTimerInterval(), 10);
    EXPECT_EQ (processor.getMidiLearn().getId(), juce::String ("Velmora"));
    // One gesture for each parameter, so adding a parameter must also extend the MIDI learn list.
    EXPECT_EQ (processor.getMidiLearn().getNumGestures(), velmora::numParameters);
}

TEST (ProcessorMidiPump, StaysStoppedWithoutAMessageManager)
{
    // The child process drops its message manager before building the processor.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The death test runs in a child process, so deleting the message manager there leaves this
    // one's intact. The threadsafe style starts the test program afresh instead of carrying on
    // from a bare fork. Exit code 0 means the pump exists and is stopped, 1 that it is absent or
    // running, and 2 that the message manager survived. The inner scope destroys the processor
    // before _Exit, which runs no destructors. The name check limits the deletion to a test home,
    // sparing a real user's.
    EXPECT_EXIT (
        {
            juce::MessageManager::deleteInstance();
            if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
                std::_Exit (2);

            int result = 0;
            {
                VelmoraAudioProcessor processor;
                auto* pump = processor.getMidiLearn().getPump();
                if (pump == nullptr || pump->isTimerRunning())
                    result = 1;
            }
            // Leaving this way skips the runner's own clean-up of its home.
            const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
            if (home.getFileName().startsWith ("velmora-test-"))
                home.deleteRecursively();
            std::_Exit (result);
        },
        ::testing::ExitedWithCode (0),
        "");
}
