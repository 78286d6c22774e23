/*
 * Tests the path of a control change through MidiLearn: a MIDI thread queues it through
 * getDeviceInput(), and a pump tick drains the queue, either binding a parameter that is being
 * learned or moving the mapped ones. Mappings live in the "Controller" child of the parameter
 * tree, from which the bindings are built. Every change of mappings, learning or state starts a
 * new generation, and entries queued under an older one are dropped, so the order of send, change
 * and tick decides what each test sees. The last test leaves the ticking to the real timer.
 */
#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/MidiLearn.h"
#include "support/MessageLoop.h"
#include "support/MidiMappings.h"
#include "support/MinimalProcessor.h"
#include "ui_kit/SharedSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
using tarvel::midi::Mapping;
using tarvel::midi::MidiLearn;
using velmora::test::mapping;

// Channels count from 1 to 16, as juce::MidiMessage::controllerEvent takes them; controller and
// value run from 0 to 127.
struct Cc
{
    int channel, controller, value;
};

/** Counts the change gestures of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

/** Control changes as JUCE's MIDI thread delivers them. */
void sendTo (MidiLearn& learn, const std::vector<Cc>& messages)
{
    // A separate thread is used because the handler is called off the message thread in real use.
    // The join means that the messages are queued, or refused, by the time this returns, so the
    // next tick sees a settled queue.
    std::thread ([&learn, messages]
                 {
                     for (const auto& m : messages)
                         learn.getDeviceInput().handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (m.channel, m.controller, m.value)); })
        .join();
}

// Each test gets a processor of its own but shares the machine's settings store. Nothing moves
// between a send() and the next tick() unless the test runs the message loop, so queued MIDI can
// be examined in between.
class MidiLearnEngine : public ::testing::Test
{
protected:
    void send (std::initializer_list<Cc> messages) { sendTo (learn, messages); }

    void tick() { learn.getPump()->timerCallback(); }

    // The raw value is in the parameter's own units, such as decibels or an index, not in the 0 to
    // 1 of getValue().
    float plain (const char* id) const { return processor.parameters.getRawParameterValue (id)->load(); }
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }

    /** A value as the user sets it: one gesture. */
    void userEdit (const char* id, float plainValue)
    {
        // setValueNotifyingHost takes 0 to 1, so the plain value is converted first. The begin and
        // end calls mark the edit as the user's, which is what MidiLearn must tell apart from its
        // own moves.
        auto& p = parameter (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
        p.endChangeGesture();
    }

    /** What the parameter state's timer does: files changed values into the undo history. */
    void file() { processor.parameters.copyState(); }

    /** The value the parameter tree holds, as a saved state has it. */
    float inTree (const char* id) { return (float) processor.parameters.state.getChildWithProperty ("id", id).getProperty ("value"); }

    VelmoraAudioProcessor processor;
    MidiLearn& learn = processor.getMidiLearn();
};

//==============================================================================
TEST_F (MidiLearnEngine, ControlChangesMoveTheirParametersAsTheMappingSays)
{
    // With 0 to 2 as the range of mix, 64 gives 64 / 127 * 2 = 1.008, which the parameter snaps to
    // 1.01. In the reversed rows the value 0 takes the first bound, 0.8, and -60 + 0.8 * 60 is
    // -12; 127 takes 0.2 and gives -48.
    const struct
    {
        const char* what;
        Mapping m;
        std::vector<Cc> messages;
        const char* id;
        float expected;
    } table[] = {
        { "mix at 64", mapping ("mix", 7), { { 1, 7, 64 } }, "mix", 1.01f },
        { "mix at 127", mapping ("mix", 7), { { 1, 7, 127 } }, "mix", 2.0f },
        { "a reversed range at 0", mapping ("band1_thresh", 7, 0, 0.8f, 0.2f), { { 1, 7, 0 } }, "band1_thresh", -12.0f },
        { "a reversed range at 127", mapping ("band1_thresh", 7, 0, 0.8f, 0.2f), { { 1, 7, 127 } }, "band1_thresh", -48.0f },
        { "channel 5 ignores channel 6", mapping ("mix", 7, 5), { { 6, 7, 127 } }, "mix", 1.0f },
        { "channel 5 takes channel 5", mapping ("mix", 7, 5), { { 5, 7, 127 } }, "mix", 2.0f },
        { "any channel takes 16", mapping ("mix", 7, 0), { { 16, 7, 0 } }, "mix", 0.0f },
        { "another CC", mapping ("mix", 7), { { 1, 8, 0 } }, "mix", 1.0f },
        { "a switch follows", mapping ("band1_solo", 20), { { 1, 20, 127 } }, "band1_solo", 1.0f },
        { "a choice follows", mapping ("harmOs", 21), { { 1, 21, 127 } }, "harmOs", 2.0f },
        { "a choice in the middle", mapping ("harmOs", 21), { { 1, 21, 64 } }, "harmOs", 1.0f },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        // Rows that expect no movement compare with the default, 1.0 for mix, so every row starts
        // from there.
        parameter (row.id).setValueNotifyingHost (parameter (row.id).getDefaultValue());
        ASSERT_TRUE (learn.setMapping (row.m));
        tick();
        std::vector<Cc> messages (row.messages);
        std::thread ([this, messages]
                     {
                         for (const auto& m : messages)
                             learn.getDeviceInput().handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (m.channel, m.controller, m.value));
                     })
            .join();
        tick();
        EXPECT_NEAR (plain (row.id), row.expected, 1.0e-4f);
        // Without the tree the next tick drops the bindings, so a mapping of this row cannot move
        // a parameter in a later one.
        processor.parameters.state.removeChild (processor.parameters.state.getChildWithName ("Controller"), nullptr);
        tick();
    }
}

TEST_F (MidiLearnEngine, FourteenBitPairsApplyOncePerTickAndEachLaterHalfKeepsTheOther)
{
    // A high-resolution mapping on CC 1 takes its fine half from CC 33, 32 higher. The two form
    // coarse * 128 + fine, from 0 to 16383.
    ASSERT_TRUE (learn.setMapping (mapping ("band1_thresh", 1, 0, 0.0f, 1.0f, true)));
    tick();
    GestureCounter gestures (parameter ("band1_thresh"));

    send ({ { 1, 1, 64 }, { 1, 33, 0 } });
    tick();
    // 64 * 128 + 0 = 8192, and 8192 / 16383 of the 60 dB range lands at -29.998, which snaps to
    // -30.
    EXPECT_NEAR (plain ("band1_thresh"), -30.0f, 1.0e-4f);
    EXPECT_EQ (gestures.begins, 1) << "one value per tick";

    // A coarse half alone, before any fine half on that channel, applies nothing.
    send ({ { 2, 1, 100 } });
    tick();
    EXPECT_NEAR (plain ("band1_thresh"), -30.0f, 1.0e-4f);
    // The coarse 100 sent before was kept: the fine 127 completes it to 12927, or about -12.66 dB.
    // The tolerance leaves room for the parameter's snapping.
    send ({ { 2, 33, 127 } });
    tick();
    EXPECT_NEAR (plain ("band1_thresh"), -60.0f + 60.0f * (100 * 128 + 127) / 16383.0f, 0.051f);

    // Later, a coarse half alone applies with the fine half it had.
    send ({ { 2, 1, 127 } });
    tick();
    EXPECT_NEAR (plain ("band1_thresh"), 0.0f, 1.0e-4f) << "the controller reaches its end";
    send ({ { 2, 33, 0 } });
    tick();
    EXPECT_NEAR (plain ("band1_thresh"), -60.0f + 60.0f * (127 * 128) / 16383.0f, 0.051f);
}

TEST_F (MidiLearnEngine, ToggleSwitchesOncePerPress)
{
    ASSERT_TRUE (learn.setMapping (mapping ("band1_mute", 30, 0, 0.0f, 1.0f, false, true)));
    tick();
    parameter ("band1_mute").setValueNotifyingHost (0.0f);

    // Traced through: 127 presses and switches on, the second 127 is the same press, 0 releases
    // and changes nothing. The next 127 switches off, 100 is still held, 10 counts as a release,
    // and 64 is already enough for a new press.
    const struct
    {
        int value;
        float expected;
    } presses[] = { { 127, 1.0f }, { 127, 1.0f }, { 0, 1.0f }, { 127, 0.0f }, { 100, 0.0f }, { 10, 0.0f }, { 64, 1.0f } };
    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.value);
        send ({ { 1, 30, press.value } });
        tick();
        EXPECT_EQ (plain ("band1_mute"), press.expected);
    }

    EXPECT_FALSE (learn.setMapping (mapping ("mix", 31, 0, 0.0f, 1.0f, false, true))) << "toggle needs a switch";
}

/** A host with a few plain parameters, no snapping: 14-bit values land exactly. */
struct FewParameters : velmora::test::MinimalProcessor
{
    // Both parameters run from 0 to 1 without a step, so getValue() returns the 14-bit fraction
    // itself and the test can compare without a snapping tolerance.
    FewParameters()
        : state (*this, nullptr, "PARAMETERS", { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("level", 1), "Level", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f), std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("depth", 1), "Depth", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f) })
    {
    }

    juce::CriticalSection lock;
    juce::AudioProcessorValueTreeState state;
};

TEST (MidiLearnFourteenBit, EachHalfMovesTheValueWithTheOthersLastOncePerTick)
{
    // The host is declared first so that it outlives the MidiLearn, which works on the host's
    // state and holds the address of its lock.
    FewParameters host;
    MidiLearn learn (host.state, &host.lock, "FourteenBit");
    learn.ensureGestures();
    ASSERT_TRUE (learn.setMapping (mapping ("level", 1, 0, 0.0f, 1.0f, true)));
    learn.getPump()->timerCallback();
    auto& level = *host.state.getParameter ("level");
    GestureCounter gestures (level);

    // Each step starts from the halves the one before left behind, so their order matters. The
    // fourth sends five messages ending in coarse 21 with fine 6 and expects 21 * 128 + 6 = 2694
    // as a single change. The fifth puts a lone half on channel 2, so the value stays at 2694 and
    // no gesture is counted.
    const struct
    {
        const char* what;
        std::vector<Cc> messages;
        int coarse, fine, values;
    } steps[] = {
        { "the fine half first, then the coarse", { { 1, 33, 127 }, { 1, 1, 100 } }, 100, 127, 1 },
        { "a coarse half alone keeps the fine", { { 1, 1, 101 } }, 101, 127, 1 },
        { "a fine half alone keeps the coarse", { { 1, 33, 0 } }, 101, 0, 1 },
        { "pairs in one tick: only the last", { { 1, 1, 10 }, { 1, 33, 5 }, { 1, 1, 20 }, { 1, 33, 6 }, { 1, 1, 21 } }, 21, 6, 1 },
        { "another channel waits for both its halves", { { 2, 1, 127 } }, 21, 6, 0 },
        { "and then moves alone", { { 2, 33, 1 } }, 127, 1, 1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto before = gestures.begins;
        sendTo (learn, step.messages);
        learn.getPump()->timerCallback();
        EXPECT_FLOAT_EQ (level.getValue(), (float) (step.coarse * 128 + step.fine) / 16383.0f);
        // One gesture stands for one value written, so this also catches a tick that writes
        // intermediate values and ends on the right one.
        EXPECT_EQ (gestures.begins - before, step.values) << "value changes this tick";
    }
    EXPECT_NEAR ((float) (100 * 128 + 127) / 16383.0f, 0.789050f, 1.0e-6f);
    learn.shutdown();
}

TEST (MidiLearnDefault, NeverReplacesAControllerTreeAlreadyThere)
{
    orvan::ui::SharedSettings settings;
    // The name given to the constructor forms the middle of the settings key: "DefaultCheck" is
    // looked up as controller.DefaultCheck.default.
    const juce::String key ("controller.DefaultCheck.default");
    ASSERT_TRUE (settings.setValue (key, MidiLearn::createDefaultText ({ mapping ("depth", 9) })));

    const struct
    {
        const char* what;
        std::function<void (FewParameters&, MidiLearn&)> before;
        std::vector<Mapping> expected;
        const char* device;
    } rows[] = {
        { "none there: the default", [] (FewParameters&, MidiLearn&) {}, { mapping ("depth", 9) }, "" },
        { "a mapping set before the first tick", [] (FewParameters&, MidiLearn& learn)
          { ASSERT_TRUE (learn.setMapping (mapping ("level", 7))); },
          { mapping ("level", 7) },
          "" },
        { "a tree already in the parameter tree", [] (FewParameters& host, MidiLearn&)
          {
              auto tree = MidiLearn::createControllerTree ({ mapping ("level", 8) });
              tree.setProperty ("device", "dev-3", nullptr);
              host.state.state.appendChild (tree, nullptr);
          },
          { mapping ("level", 8) },
          "dev-3" },
        { "a tree of another version there", [] (FewParameters& host, MidiLearn&)
          {
              // Version 2 is not read, so no mappings result, yet the tree's mere presence must
              // keep the default out. Otherwise a state in another format would be replaced.
              auto tree = MidiLearn::createControllerTree ({ mapping ("level", 8) });
              tree.setProperty ("version", 2, nullptr);
              host.state.state.appendChild (tree, nullptr);
          },
          {},
          "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        FewParameters host;
        MidiLearn learn (host.state, &host.lock, "DefaultCheck");
        learn.ensureGestures();
        // This has to come before the first tick, since that is when the default is considered. An
        // ASSERT that fails inside a row's function leaves that function only, and the row still
        // runs to its comparisons.
        row.before (host, learn);
        learn.getPump()->timerCallback();
        EXPECT_EQ (learn.getMappings(), row.expected);
        EXPECT_EQ (learn.getStoredDevice(), row.device);
        learn.shutdown();
    }
    // The stored default would otherwise be there for the next MidiLearn created under this name.
    EXPECT_TRUE (settings.setValue (key, juce::var()));
}

TEST_F (MidiLearnEngine, AddingAMappingKeepsTheOthersHalfPairsAndPresses)
{
    ASSERT_TRUE (learn.setMapping (mapping ("band1_thresh", 1, 0, 0.0f, 1.0f, true)));
    ASSERT_TRUE (learn.setMapping (mapping ("band1_mute", 30, 0, 0.0f, 1.0f, false, true)));
    tick();
    const auto threshold = plain ("band1_thresh");

    // A coarse half waits for its fine half; the button is held down.
    send ({ { 1, 1, 100 }, { 1, 30, 127 } });
    tick();
    ASSERT_EQ (plain ("band1_mute"), 1.0f);
    ASSERT_EQ (plain ("band1_thresh"), threshold);

    // An added mapping rebuilds the bindings; the half and the press have to be carried over for
    // those whose mapping did not change.
    ASSERT_TRUE (learn.setMapping (mapping ("mix", 7)));
    // The fine 127 joins the stored coarse 100. The second 127 on CC 30 comes without a release,
    // so it may not toggle again.
    send ({ { 1, 33, 127 }, { 1, 30, 127 } });
    tick();
    EXPECT_NEAR (plain ("band1_thresh"), -60.0f + 60.0f * (100 * 128 + 127) / 16383.0f, 0.051f) << "the pair completes";
    EXPECT_EQ (plain ("band1_mute"), 1.0f) << "still the same press";

    // A mapping replaced starts afresh.
    ASSERT_TRUE (learn.setMapping (mapping ("band1_mute", 30, 1, 0.0f, 1.0f, false, true)));
    send ({ { 1, 30, 127 } });
    tick();
    EXPECT_EQ (plain ("band1_mute"), 0.0f);
}

TEST_F (MidiLearnEngine, AControlChangeQueuedBeforeALearnStartsIsNotLearned)
{
    // Some mapping has to exist, since MIDI is not queued while nothing is bound or learned and
    // the early CC 7 would then prove nothing.
    ASSERT_TRUE (learn.setMapping (mapping ("mix", 20)));
    tick();

    send ({ { 1, 7, 64 } }); // before the click on "Learn controller"
    // Starting to listen opens a new generation, which leaves the queued CC 7 behind in the old
    // one.
    learn.startListening ("band2_ratio");
    tick();
    EXPECT_EQ (learn.getLearnTarget(), "band2_ratio");
    EXPECT_EQ (learn.getStatus(), "Listening: move a controller");
    EXPECT_EQ (learn.getMappings(), std::vector<Mapping> { mapping ("mix", 20) });

    send ({ { 1, 8, 64 } });
    tick();
    // A learned mapping takes the channel of the message that made it, here 1, rather than
    // listening on any channel.
    EXPECT_EQ (learn.getMappings().back(), mapping ("band2_ratio", 8, 1));
}

TEST_F (MidiLearnEngine, ControllerMovesStayOutOfTheUndoHistory)
{
    auto& undo = processor.getGuardedUndo();
    ASSERT_TRUE (learn.setMapping (mapping ("mix", 7)));
    tick();
    // Values still waiting are filed before the history is cleared, so that no leftover of the
    // setup turns up as a step later.
    file();
    processor.parameters.undoManager->clearUndoHistory();
    const auto history = [this]
    { return processor.parameters.undoManager->getUndoDescriptions(); };

    // The user's step, then a controller move: Undo takes back the step alone.
    undo.beginNewTransaction ("Knee");
    userEdit ("band1_knee", 0.9f);
    file();
    // The controller moves mix from 1.0 to 0 after the user's step. Had this been filed as
    // history, "Knee" would no longer be the sole description and one undo would not reach the
    // knee.
    send ({ { 1, 7, 0 } });
    tick();
    file();
    EXPECT_EQ (plain ("mix"), 0.0f);
    EXPECT_EQ (history(), juce::StringArray ("Knee"));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (plain ("band1_knee"), 0.0f);
    EXPECT_EQ (plain ("mix"), 0.0f) << "where the controller put it";
    // The parameter and the tree are checked separately: a saved state takes its value from the
    // tree, so an undo must not leave an older one there.
    EXPECT_EQ (inTree ("mix"), 0.0f);
    EXPECT_FALSE (undo.canUndo());
    ASSERT_TRUE (undo.canRedo());
    ASSERT_TRUE (undo.redo());
    EXPECT_NEAR (plain ("band1_knee"), 0.9f, 1.0e-6f);
    EXPECT_EQ (plain ("mix"), 0.0f);

    // A controller move, then the user's step: the move made no step of its own.
    processor.parameters.undoManager->clearUndoHistory();
    send ({ { 1, 7, 127 } });
    tick();
    file();
    EXPECT_EQ (plain ("mix"), 2.0f);
    EXPECT_FALSE (undo.canUndo());
    undo.beginNewTransaction ("Knee");
    userEdit ("band1_knee", 3.0f);
    file();
    ASSERT_TRUE (undo.undo());
    EXPECT_NEAR (plain ("band1_knee"), 0.9f, 1.0e-6f);
    EXPECT_EQ (plain ("mix"), 2.0f);
    EXPECT_FALSE (undo.canUndo());

    // The user's edit of the moved parameter undoes to what the controller had set.
    processor.parameters.undoManager->clearUndoHistory();
    undo.beginNewTransaction ("Mix");
    userEdit ("mix", 1.5f);
    file();
    // Before the user's edit the controller had put mix at 2.0. The user sets 1.5, the controller
    // then 0, and the undo returns to 2.0, the value before the user's step.
    send ({ { 1, 7, 0 } });
    tick();
    file();
    EXPECT_EQ (history(), juce::StringArray ("Mix"));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (plain ("mix"), 2.0f);
    EXPECT_EQ (inTree ("mix"), 2.0f);
    EXPECT_FALSE (undo.canUndo());

    // A controller move right after the user's edit, before it is filed, keeps that step.
    processor.parameters.undoManager->clearUndoHistory();
    undo.beginNewTransaction ("Mix");
    userEdit ("mix", 1.5f);
    // No file() came between the edit and this move, so the tree has yet to see the user's 1.5
    // when the controller writes 0. The step must still be recorded as 2.0 to 1.5: undo gives 2.0,
    // redo gives 1.5 and not 0.
    send ({ { 1, 7, 0 } });
    tick();
    file();
    EXPECT_EQ (plain ("mix"), 0.0f);
    EXPECT_EQ (history(), juce::StringArray ("Mix"));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (plain ("mix"), 2.0f);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (plain ("mix"), 1.5f);
    EXPECT_FALSE (undo.canRedo());

    // With the bands linked, the bands that follow a controller stay out of it too.
    processor.parameters.undoManager->clearUndoHistory();
    ASSERT_TRUE (learn.setMapping (mapping ("band1_ratio", 8)));
    undo.beginNewTransaction ("Knee");
    userEdit ("band1_knee", 6.0f);
    file();
    const auto ratio = plain ("band3_ratio");
    processor.setLinkAll (true);
    send ({ { 1, 8, 127 } });
    tick();
    // Linking is switched off before filing and undoing, so that the undo of the knee step is not
    // itself spread over the other bands.
    processor.setLinkAll (false); // an undo of linked steps is another matter
    file();
    const auto moved = plain ("band3_ratio");
    // Guards the checks below: if band 3 had not moved, finding it unchanged after the undo would
    // mean nothing.
    ASSERT_NE (moved, ratio) << "band 3 follows band 1";
    EXPECT_EQ (history(), juce::StringArray ("Knee"));
    ASSERT_TRUE (undo.undo());
    EXPECT_NEAR (plain ("band1_knee"), 0.9f, 1.0e-6f);
    EXPECT_EQ (plain ("band3_ratio"), moved);
    EXPECT_EQ (inTree ("band3_ratio"), moved);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (MidiLearnEngine, LearningBindsTheNextControlChange)
{
    tick();
    learn.startListening ("band2_ratio");
    EXPECT_EQ (learn.getLearnTarget(), "band2_ratio");
    EXPECT_EQ (learn.getStatus(), "Listening: move a controller");
    // Learning alone is reason enough to accept MIDI; no mapping exists at this point.
    EXPECT_EQ (learn.getAcceptWord() & 1u, 1u);

    // Reserved controllers are refused and learning goes on.
    send ({ { 3, 100, 5 } });
    tick();
    EXPECT_EQ (learn.getStatus(), "RPN/NRPN and channel-mode commands are not supported; send a CC");
    EXPECT_EQ (learn.getLearnTarget(), "band2_ratio");

    const auto ratio = plain ("band2_ratio");
    // Both messages are drained in one tick. The first binds and so starts a new generation; the
    // second still carries the old one and may not move the parameter it has just been bound to.
    send ({ { 3, 7, 20 }, { 3, 7, 127 } });
    tick();
    EXPECT_EQ (learn.getStatus(), "Bound: CC 7, channel 3");
    EXPECT_TRUE (learn.getLearnTarget().isEmpty());
    EXPECT_EQ (plain ("band2_ratio"), ratio) << "the tick's later entries belong to the old generation";

    const auto mappings = learn.getMappings();
    ASSERT_FALSE (mappings.empty());
    EXPECT_EQ (mappings.back(), mapping ("band2_ratio", 7, 3));

    send ({ { 3, 7, 127 } });
    tick();
    EXPECT_NE (plain ("band2_ratio"), ratio);
    EXPECT_EQ (learn.getStatus(), "Receiving: CC 7");

    // Unknown or non-automatable targets change nothing.
    learn.startListening ("noSuchParameter");
    EXPECT_TRUE (learn.getLearnTarget().isEmpty());
    EXPECT_EQ (learn.getStatus(), "Receiving: CC 7");
}

TEST_F (MidiLearnEngine, CancellingOnlyReportsALearnThatRan)
{
    tick();
    learn.startListening ("mix");
    learn.cancelListening();
    EXPECT_EQ (learn.getStatus(), "Nothing received");
    // With no learn and no mapping left there is nothing MIDI could reach, so the accepting bit
    // goes off again.
    EXPECT_EQ (learn.getAcceptWord() & 1u, 0u);

    ASSERT_TRUE (learn.setMapping (mapping ("mix", 7)));
    send ({ { 1, 7, 0 } });
    tick();
    EXPECT_EQ (learn.getStatus(), "Receiving: CC 7");

    // Not learning: the status stays, the generation still moves on and queued MIDI is dropped.
    send ({ { 1, 7, 127 } });
    const auto generation = learn.getGeneration();
    learn.cancelListening();
    EXPECT_EQ (learn.getStatus(), "Receiving: CC 7");
    // The generation moves in steps of two, which keeps its low bit free; the accept word uses
    // that bit to say whether MIDI is taken.
    EXPECT_EQ (learn.getGeneration(), generation + 2);
    tick();
    // The queued 127 would have taken mix to 2.0; it stays at the 0 applied before the cancel.
    EXPECT_EQ (plain ("mix"), 0.0f);
}

TEST_F (MidiLearnEngine, QueuedMidiNeverFightsTheUser)
{
    tick();
    send ({ { 1, 7, 127 } });
    EXPECT_EQ (learn.getNumQueued(), 0u) << "nothing bound, nothing learned: nothing queues";

    ASSERT_TRUE (learn.setMapping (mapping ("mix", 7)));
    tick();

    // A flood: the ring keeps 1024.
    std::thread ([this]
                 {
                     for (int i = 0; i < 1100; ++i)
                         learn.getDeviceInput().handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, i % 128));
                 })
        .join();
    // 1100 messages are sent and 1024 stay, so 76 are lost without blocking the MIDI thread. One
    // tick then drains the whole queue.
    EXPECT_EQ (learn.getNumQueued(), 1024u);
    tick();
    EXPECT_EQ (learn.getNumQueued(), 0u);

    // While the user holds the knob nothing applies, nor afterwards what came meanwhile.
    auto& mix = parameter ("mix");
    mix.beginChangeGesture();
    // The gesture stays open from here on, as while a knob is held. 0.25 is the 0 to 1 value, not
    // a value in the units of mix.
    mix.setValueNotifyingHost (0.25f);
    send ({ { 1, 7, 127 } });
    tick();
    EXPECT_NEAR (mix.getValue(), 0.25f, 1.0e-6f);
    // Queued while the gesture is open but drained after it has closed. The moment of arrival
    // decides, not the moment of the tick, or the knob would jump as soon as the user lets go.
    send ({ { 1, 7, 100 } });
    mix.endChangeGesture();
    tick();
    EXPECT_NEAR (mix.getValue(), 0.25f, 1.0e-6f) << "sent while held";

    send ({ { 1, 7, 127 } });
    tick();
    EXPECT_NEAR (plain ("mix"), 2.0f, 1.0e-6f) << "sent after the release";
}

TEST_F (MidiLearnEngine, TheTreeReaderSkipsWhatIsNotAUsableMapping)
{
    const auto child = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree m ("Mapping");
        for (const auto& p : properties)
            m.setProperty (p.first, p.second, nullptr);
        return m;
    };

    juce::ValueTree tree ("Controller");
    tree.setProperty ("version", 1, nullptr);
    tree.setProperty ("device", "dev-1", nullptr);
    // Three of the fifteen survive. A 14-bit mapping needs its CC below 32, so 31 pairs with 63
    // and 32 is refused. A minimum above the maximum is kept as a reversed range, but 1.5 lies
    // outside 0 to 1. A refused entry does not use up its parameter: band1_release fails seven
    // times and its last entry is still read, while the second band1_ratio falls to the usable one
    // before it.
    const juce::ValueTree children[] = {
        child ({ { "parameter", "mix" } }), // no cc: -1
        child ({ { "parameter", "band1_thresh" }, { "cc", 31 }, { "highResolution", true } }), // pair 31/63
        child ({ { "parameter", "band1_knee" }, { "cc", 32 }, { "highResolution", true } }), // too high for 14-bit
        child ({ { "parameter", "band1_mute" }, { "cc", 5 }, { "highResolution", true }, { "toggle", true } }),
        child ({ { "parameter", "band1_ratio" }, { "cc", 9 }, { "min", 1.0 }, { "max", 0.0 } }), // reversed
        child ({ { "parameter", "band1_attack" }, { "cc", 10 }, { "min", 1.5 } }),
        child ({ { "parameter", "band1_ratio" }, { "cc", 11 } }), // the second of a parameter
        child ({ { "parameter", "band1_release" }, { "cc", "nan" } }),
        child ({ { "parameter", "band1_release" }, { "cc", 12 }, { "channel", "inf" } }),
        child ({ { "parameter", "band1_release" }, { "cc", 12 }, { "max", "1e309" } }),
        child ({ { "parameter", "band1_release" }, { "cc", 12 }, { "min", "nan" } }),
        child ({ { "parameter", "band1_release" }, { "cc", 96 } }), // reserved
        child ({ { "parameter", "band1_release" }, { "cc", 12 }, { "channel", 17 } }),
        child ({ { "parameter", "" }, { "cc", 13 } }),
        child ({ { "parameter", "band1_release" }, { "cc", 12 }, { "channel", 4 } }), // finally good
    };
    for (const auto& c : children)
        tree.appendChild (c.createCopy(), nullptr);
    // A child of another type is passed over and does not spoil the tree.
    tree.appendChild (juce::ValueTree ("Other"), nullptr);

    const auto read = MidiLearn::readMappings (tree);
    ASSERT_EQ (read.size(), 3u);
    EXPECT_EQ (read[0], mapping ("band1_thresh", 31, 0, 0.0f, 1.0f, true));
    EXPECT_EQ (read[1], mapping ("band1_ratio", 9, 0, 1.0f, 0.0f));
    EXPECT_EQ (read[2], mapping ("band1_release", 12, 4));
    EXPECT_EQ (MidiLearn::readDevice (tree), "dev-1");

    // Through a saved state: the same mappings, floats exact, and the device.
    processor.parameters.state.appendChild (tree, nullptr);
    juce::MemoryBlock saved;
    // The tree goes into the state with its unusable children too, so the other processor has to
    // filter them again on reading.
    processor.getStateInformation (saved);
    VelmoraAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    // No tick ran on the other processor: getMappings() and getStoredDevice() already answer from
    // the loaded tree.
    EXPECT_EQ (other.getMidiLearn().getMappings(), read);
    EXPECT_EQ (other.getMidiLearn().getStoredDevice(), "dev-1");

    // Any version but 1 makes the whole tree unreadable, the device included, even though its
    // children are the same as before.
    tree.setProperty ("version", 2, nullptr);
    EXPECT_TRUE (MidiLearn::readMappings (tree).empty());
    EXPECT_TRUE (MidiLearn::readDevice (tree).isEmpty());

    // At most 512 are read.
    std::vector<Mapping> many;
    // The parameter names all differ, so the duplicate rule removes none and the cut from 600 to
    // 512 is the limit's doing. Sharing CC 7 is allowed, and the names need not belong to a
    // processor.
    for (int i = 0; i < 600; ++i)
    {
        auto m = mapping ("", 7);
        m.parameter = "p" + juce::String (i);
        many.push_back (m);
    }
    EXPECT_EQ (MidiLearn::readMappings (MidiLearn::createControllerTree (many)).size(), 512u);
}

TEST_F (MidiLearnEngine, SetMappingReplacesMovesToTheEndAndKeepsTheDevice)
{
    tick();
    ASSERT_TRUE (learn.setMapping (mapping ("mix", 7)));
    ASSERT_TRUE (learn.setMapping (mapping ("band1_thresh", 8)));
    processor.parameters.state.getChildWithName ("Controller").setProperty ("device", "dev-2", nullptr);
    // Replacing mix removes its first entry and appends the new one, so band1_thresh moves up to
    // index 0. The device, set on the tree in between, must survive the rewrite.
    ASSERT_TRUE (learn.setMapping (mapping ("mix", 9, 2)));

    const auto mappings = learn.getMappings();
    ASSERT_EQ (mappings.size(), 2u);
    EXPECT_EQ (mappings[0].parameter, "band1_thresh");
    EXPECT_EQ (mappings[1], mapping ("mix", 9, 2));
    EXPECT_EQ (learn.getStoredDevice(), "dev-2");
    // The bindings are already rebuilt when setMapping returns, without a tick.
    EXPECT_EQ (learn.getBindings().size(), 2u);

    // A refused mapping must leave the list as it was, which the size below confirms.
    EXPECT_FALSE (learn.setMapping (mapping ("mix", 6))) << "a reserved CC";
    EXPECT_FALSE (learn.setMapping (mapping ("noSuchParameter", 7)));
    EXPECT_EQ (learn.getMappings().size(), 2u);
}

/** A processor with more parameters than the mapping limit. */
struct ManyParameters : velmora::test::MinimalProcessor
{
    ManyParameters()
        : state (*this, nullptr, "PARAMETERS", makeLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // 514 parameters, p0 to p513: the first 512 fill the limit, p512 is the one refused, and
        // p513 is an unmapped target for the learn.
        for (int i = 0; i < 514; ++i)
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("p" + juce::String (i), 1), "P" + juce::String (i), 0.0f, 1.0f, 0.5f));
        return layout;
    }

    juce::CriticalSection lock;
    juce::AudioProcessorValueTreeState state;
};

TEST (MidiLearnLimits, The513thMappingIsRefusedAndALearnThatCannotBindSaysSo)
{
    ManyParameters host;
    MidiLearn learn (host.state, &host.lock, "Many");
    learn.ensureGestures();

    for (int i = 0; i < 512; ++i)
    {
        auto m = mapping ("", 7);
        m.parameter = "p" + juce::String (i);
        ASSERT_TRUE (learn.setMapping (m)) << i;
    }
    EXPECT_FALSE (learn.setMapping (mapping ("p512", 7)));
    // p3 already has a mapping, so the count stays at 512 and the limit does not stand in the way.
    EXPECT_TRUE (learn.setMapping (mapping ("p3", 8))) << "replacing one is still fine";

    learn.getPump()->timerCallback();
    // Starting to learn is allowed although the list is full; the refusal comes when the heard CC
    // 7 is to be stored. The learn then ends with a message instead of listening on.
    learn.startListening ("p513");
    std::thread ([&learn] { learn.getDeviceInput().handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, 1)); }).join();
    learn.getPump()->timerCallback();
    EXPECT_EQ (learn.getStatus(), "Could not bind CC 7");
    EXPECT_TRUE (learn.getLearnTarget().isEmpty());
    EXPECT_EQ (learn.getMappings().size(), 512u);
    learn.shutdown();
}

TEST_F (MidiLearnEngine, StatesSlotsAndThePerUserDefault)
{
    tick();
    ASSERT_TRUE (learn.setMapping (mapping ("mix", 7)));

    // A load without a "Controller" child clears the mappings at the next tick.
    {
        VelmoraAudioProcessor empty;
        juce::MemoryBlock state;
        empty.getStateInformation (state);
        // The loaded state comes from a processor that was never ticked or given a mapping, so it
        // has no "Controller" child.
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }
    tick();
    EXPECT_TRUE (learn.getMappings().empty());
    EXPECT_TRUE (learn.getBindings().empty());

    // An A/B switch keeps the mappings and cancels a learn.
    ASSERT_TRUE (learn.setMapping (mapping ("mix", 7)));
    learn.startListening ("band1_thresh");
    // The new slot's parameters must not take the mappings away, since these belong to the
    // controller and not to the sound being compared.
    processor.selectSlot (true);
    tick();
    EXPECT_EQ (learn.getMappings().size(), 1u);
    EXPECT_TRUE (learn.getLearnTarget().isEmpty());
    EXPECT_EQ (learn.getStatus(), "Nothing received");

    // A saved default reaches a new instance once, and never over a restored state.
    orvan::ui::SharedSettings settings;
    // The second mapping names a parameter the processor lacks. It is dropped when the default is
    // applied, which leaves one mapping.
    ASSERT_TRUE (settings.setValue (learn.getDefaultKey(), MidiLearn::createDefaultText ({ mapping ("band2_thresh", 9), mapping ("noSuchParameter", 10) })));
    {
        VelmoraAudioProcessor fresh;
        EXPECT_TRUE (fresh.getMidiLearn().hasMachineDefault());
        fresh.getMidiLearn().getPump()->timerCallback();
        ASSERT_EQ (fresh.getMidiLearn().getMappings().size(), 1u);
        EXPECT_EQ (fresh.getMidiLearn().getMappings()[0], mapping ("band2_thresh", 9));
        EXPECT_TRUE (fresh.getMidiLearn().getStoredDevice().isEmpty());

        // Removing the tree brings back the state in which the default was applied a moment ago.
        // That it stays empty now shows the default is tried on one occasion and not whenever the
        // tree is absent.
        fresh.parameters.state.removeChild (fresh.parameters.state.getChildWithName ("Controller"), nullptr);
        fresh.getMidiLearn().getPump()->timerCallback();
        EXPECT_TRUE (fresh.getMidiLearn().getMappings().empty()) << "applied once";
    }
    {
        VelmoraAudioProcessor restored;
        juce::MemoryBlock state;
        VelmoraAudioProcessor().getStateInformation (state);
        // The state arrives before the first tick. Although it has no controller tree, a restored
        // session without mappings has to stay that way, so the default is held back.
        restored.setStateInformation (state.getData(), (int) state.getSize());
        restored.getMidiLearn().getPump()->timerCallback();
        EXPECT_TRUE (restored.getMidiLearn().getMappings().empty()) << "never over a restored state";
    }
    ASSERT_TRUE (settings.setValue (learn.getDefaultKey(), ""));

    // Shutting down twice, and a tick after it, do nothing.
    auto* pump = learn.getPump();
    learn.shutdown();
    EXPECT_EQ (learn.getPump(), nullptr);
    learn.shutdown();
    // After a shutdown the whole word is zero, generation included, and so the accepting bit is
    // off.
    EXPECT_EQ (learn.getAcceptWord(), 0u);
    juce::ignoreUnused (pump);
}
} // namespace

//==============================================================================
namespace
{
// The interval changes inside timer callbacks, so the message loop has to run while waiting.
// Requires a live pump: getPump() is null after a shutdown.
bool pumpsAt (MidiLearn& learn, int intervalMs, int withinMs)
{
    return velmora::test::runMessageLoopUntil ([&]
                                               { return learn.getPump()->isTimerRunning() && learn.getPump()->getTimerInterval() == intervalMs; },
                                               withinMs);
}
} // namespace

TEST_F (MidiLearnEngine, ThePumpRestsWhileNoMidiCanArriveAndHurriesWhenItCan)
{
    using Pump = MidiLearn::Pump;
    // Were the two intervals equal, the comparisons below could not tell resting from hurrying.
    static_assert (Pump::restingIntervalMs > Pump::busyIntervalMs);

    // No input, no mapping, no learn: nothing to drain.
    ASSERT_TRUE (pumpsAt (learn, Pump::restingIntervalMs, 1000));
    velmora::test::runMessageLoopFor (2 * Pump::restingIntervalMs);
    EXPECT_EQ (learn.getPump()->getTimerInterval(), Pump::restingIntervalMs);

    // A learn hurries it at once, and the control change it hears binds.
    learn.startListening ("mix");
    // Read before the message loop runs again, so startListening itself must have changed the
    // interval, not a later tick.
    EXPECT_EQ (learn.getPump()->getTimerInterval(), Pump::busyIntervalMs);
    send ({ { 2, 21, 64 } });
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return learn.getMappings().size() == 1u; },
                                                     1000));

    // With a mapping MIDI is applied promptly, tick after tick.
    velmora::test::runMessageLoopFor (3 * Pump::restingIntervalMs);
    EXPECT_EQ (learn.getPump()->getTimerInterval(), Pump::busyIntervalMs);
    // The learn bound mix to CC 21 on channel 2, so a full-scale 127 there takes it to 2.0.
    send ({ { 2, 21, 127 } });
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return plain ("mix") > 1.99f; },
                                                     200));

    // A state without mappings loaded here: busy for the tick that takes it, then resting.
    juce::MemoryBlock empty;
    VelmoraAudioProcessor().getStateInformation (empty);
    processor.setStateInformation (empty.getData(), (int) empty.getSize());
    // The load ran on the message thread, so it could speed up the timer itself. That lets the
    // next tick drop the mappings soon, after which the pump slows down.
    EXPECT_EQ (learn.getPump()->getTimerInterval(), Pump::busyIntervalMs);
    ASSERT_TRUE (pumpsAt (learn, Pump::restingIntervalMs, 1000));
    EXPECT_TRUE (learn.getMappings().empty());

    // A state with a mapping loaded on another thread cannot hurry the pump;
    // its next resting tick takes it and is busy from then on.
    juce::MemoryBlock mapped;
    {
        VelmoraAudioProcessor source;
        ASSERT_TRUE (source.getMidiLearn().setMapping (mapping ("mix", 21, 2)));
        source.getStateInformation (mapped);
    }
    std::thread ([&]
                 { processor.setStateInformation (mapped.getData(), (int) mapped.getSize()); })
        .join();
    // The message loop has not run since the load, so the pump is still at the slow interval.
    EXPECT_EQ (learn.getPump()->getTimerInterval(), Pump::restingIntervalMs);
    // The wait allows two resting intervals and a margin, since the pump may be anywhere within
    // its current one.
    ASSERT_TRUE (pumpsAt (learn, Pump::busyIntervalMs, 2 * Pump::restingIntervalMs + 500));
    EXPECT_EQ (learn.getBindings().size(), 1u);

    // The controller sheet watching the device list hurries it as well.
    processor.setStateInformation (empty.getData(), (int) empty.getSize());
    ASSERT_TRUE (pumpsAt (learn, Pump::restingIntervalMs, 1000));
    learn.setDeviceListWatched (true);
    EXPECT_EQ (learn.getPump()->getTimerInterval(), Pump::busyIntervalMs);
    // With no mapping and no learn, the watch alone must keep the pump busy over many ticks;
    // otherwise polls of the device list would be spread too far apart.
    velmora::test::runMessageLoopFor (3 * Pump::restingIntervalMs);
    EXPECT_EQ (learn.getPump()->getTimerInterval(), Pump::busyIntervalMs);
    learn.setDeviceListWatched (false);
    EXPECT_TRUE (pumpsAt (learn, Pump::restingIntervalMs, 1000));
}
