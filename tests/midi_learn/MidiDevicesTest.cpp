/*
 * Tests how MidiLearn finds, opens, closes and reopens its MIDI input, mostly against a fake
 * backend that can plug in, pull out and send. The wanted device is a property of the "Controller"
 * tree; a pump tick compares it with what is open and acts on the difference, and a poll every
 * ticksPerPoll ticks notices devices that come and go. Tests call timerCallback() themselves, so
 * time passes in counted ticks. Two cases bring in a second thread, to show that a slow close or a
 * shutdown does not block on locks. The last two use the system backend and skip themselves
 * according to whether an ALSA sequencer exists.
 */
#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/MidiLearn.h"
#include "support/FakeMidiBackend.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>

namespace
{
using tarvel::midi::Mapping;
using tarvel::midi::MidiInputHandle;
using tarvel::midi::MidiLearn;

using velmora::test::FakeBackend;

const juce::String unavailable ("Device unavailable: choose a device or rescan");

// The members are destroyed in reverse order, so the processor, and with it the MidiLearn that
// uses the backend, goes before the backend does. The learn reference has to follow the processor
// it is taken from.
class MidiDevices : public ::testing::Test
{
protected:
    // The fake goes in before the first tick, so no test of this fixture looks at the machine's
    // real devices.
    MidiDevices() { learn.setDeviceBackend (backend); }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            learn.getPump()->timerCallback();
    }

    /** The tree's device, as the sheet's device choice writes it. */
    void chooseInTree (const juce::String& identifier)
    {
        auto tree = processor.parameters.state.getChildWithName ("Controller");
        if (! tree.isValid())
        {
            // With no tree yet, the handle above is invalid and a property set on it would reach
            // nothing. An empty tree is stored first and then looked up again, so that the device
            // lands in the processor's own state.
            learn.storeControllerTree (MidiLearn::createControllerTree ({}), false);
            tree = processor.parameters.state.getChildWithName ("Controller");
        }
        tree.setProperty ("device", identifier, nullptr);
    }

    /** Maps controller 30 on channel 1 to band 1's mute as a toggle, then
        chooses the device and lets the pump open it. */
    void openWithMuteToggle (const juce::String& identifier)
    {
        // The mapping is set before the device is chosen, so one tick is enough to open the input
        // with its binding in place. A failed ASSERT leaves this helper only, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        Mapping toggle;
        toggle.parameter = "band1_mute";
        toggle.cc = 30;
        toggle.toggle = true;
        ASSERT_TRUE (learn.setMapping (toggle));
        chooseInTree (identifier);
        tick();
        ASSERT_EQ (learn.getOpenedDevice(), identifier);
    }

    FakeBackend backend;
    VelmoraAudioProcessor processor;
    MidiLearn& learn = processor.getMidiLearn();
};

//==============================================================================
TEST_F (MidiDevices, AnUnlistedDeviceIsOpenedOncePlugged)
{
    tick();
    chooseInTree ("20-0");
    tick();
    EXPECT_EQ (learn.getStatus(), unavailable);
    EXPECT_EQ (learn.getWantedDevice(), "20-0");
    EXPECT_TRUE (learn.getOpenedDevice().isEmpty());

    backend.plugIn ("Keys", "20-0");
    // A full poll interval is needed here: the tree did not change, so only a look at the device
    // list can reveal the new device.
    tick (MidiLearn::Pump::ticksPerPoll);
    EXPECT_EQ (learn.getOpenedDevice(), "20-0") << "within one poll and one tick";
    EXPECT_EQ (learn.getStatus(), "Nothing received");
    ASSERT_NE (backend.live, nullptr);
    EXPECT_TRUE (backend.live->started);
}

TEST_F (MidiDevices, AnOpenDeviceThatGoesIsClosedAndReopenedWhenItComesBack)
{
    backend.plugIn ("Keys", "20-0");
    tick();
    chooseInTree ("20-0");
    tick();
    ASSERT_EQ (learn.getOpenedDevice(), "20-0");

    backend.pullOut ("20-0");
    tick (MidiLearn::Pump::ticksPerPoll);
    EXPECT_TRUE (learn.getOpenedDevice().isEmpty());
    EXPECT_EQ (learn.getStatus(), unavailable);
    EXPECT_EQ (backend.live, nullptr);

    backend.plugIn ("Keys", "20-0");
    tick (MidiLearn::Pump::ticksPerPoll);
    EXPECT_EQ (learn.getOpenedDevice(), "20-0") << "back under the same identifier";

    // Back under another identifier: listed, while the stored one stays unavailable.
    backend.pullOut ("20-0");
    tick (MidiLearn::Pump::ticksPerPoll);
    // Devices are matched by identifier, not by name: "Keys" at 24-0 does not stand in for the
    // stored 20-0.
    backend.plugIn ("Keys", "24-0");
    tick (MidiLearn::Pump::ticksPerPoll);
    EXPECT_TRUE (learn.isDeviceListed ("24-0"));
    EXPECT_TRUE (learn.getOpenedDevice().isEmpty());
    EXPECT_EQ (learn.getStatus(), unavailable);
}

TEST_F (MidiDevices, ChoosingAgainReopensOffClosesAndOldMessagesNeverLand)
{
    backend.plugIn ("Keys", "20-0");
    ASSERT_NO_FATAL_FAILURE (openWithMuteToggle ("20-0"));

    // A press held down is forgotten when the device is chosen again.
    backend.send (1, 30, 127);
    tick();
    // The message came on channel 1 and shows up at index 0 of pressed.
    EXPECT_EQ (learn.getBindings()[0].pressed[0], 1);
    const auto opens = backend.opens;
    // The identifier is the one already open; an explicit openDevice still closes and opens it
    // again, which is what resets the press.
    learn.openDevice ("20-0");
    EXPECT_EQ (backend.opens, opens + 1);
    EXPECT_EQ (learn.getBindings()[0].pressed[0], 0);
    EXPECT_EQ (learn.getStatus(), "Nothing received");

    // A refresh with nothing changed reopens nothing and keeps the accept word.
    const auto word = learn.getAcceptWord();
    learn.refreshDevices();
    EXPECT_EQ (backend.opens, opens + 1);
    EXPECT_EQ (learn.getAcceptWord(), word);

    // Queued from the device before a change: never applied.
    const auto mute = processor.parameters.getRawParameterValue ("band1_mute")->load();
    // A release followed by a press would flip the mute if either reached the binding late, so an
    // unchanged value shows that both were dropped.
    backend.send (1, 30, 0);
    backend.send (1, 30, 127);
    learn.openDevice ("20-0");
    tick();
    EXPECT_EQ (processor.parameters.getRawParameterValue ("band1_mute")->load(), mute);

    // Off: closed, and the status left as it was.
    learn.openDevice ("");
    EXPECT_EQ (backend.live, nullptr);
    EXPECT_TRUE (learn.getOpenedDevice().isEmpty());
    EXPECT_EQ (learn.getStatus(), "Nothing received");
}

TEST_F (MidiDevices, AnInputClosingSlowlyHoldsUpNoSaveOrLoadAndDeliversNothingMore)
{
    backend.plugIn ("Keys", "20-0");
    backend.plugIn ("Pads", "28-0");
    ASSERT_NO_FATAL_FAILURE (openWithMuteToggle ("20-0"));
    const auto muted = [this]
    { return processor.parameters.getRawParameterValue ("band1_mute")->load(); };
    const auto before = muted();

    // What the old input still delivers while it closes is never applied.
    backend.whileStopping = [] (FakeBackend::Input& input)
    {
        // The message is delivered from a thread of its own, as a real MIDI thread would do it, in
        // the middle of the close. The join keeps the input, whose callback is held by reference,
        // alive until the call returns.
        auto& callback = input.callback;
        std::thread ([&callback]
                     { callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 30, 127)); })
            .join();
    };
    learn.openDevice ("20-0");
    tick (2);
    EXPECT_EQ (muted(), before);
    // The low bit of the accept word says whether incoming MIDI is taken; it has to be set again
    // after the reopening.
    EXPECT_EQ (learn.getAcceptWord() & 1u, 1u) << "accepting again once closed";
    backend.send (1, 30, 127);
    tick();
    EXPECT_NE (muted(), before) << "the reopened input is heard";

    // A close that takes its time: a host saves and loads the state meanwhile.
    std::atomic<bool> closing { false };
    std::promise<void> release;
    auto released = release.get_future();
    bool closeWaitedItsLimit = false;
    // Holds the close open until the host thread reports back, or for five seconds at most. If
    // saving or loading had to wait for the close, the wait would run out and set
    // closeWaitedItsLimit instead of hanging the test.
    backend.whileStopping = [&] (FakeBackend::Input&)
    {
        closing = true;
        closeWaitedItsLimit = released.wait_for (std::chrono::seconds (5)) == std::future_status::timeout;
    };
    std::atomic<bool> savedAndLoaded { false };
    std::thread host ([&]
                      {
                          // Starts only once the close is under way, so that the save and load
                          // really overlap it.
                          while (! closing)
                              std::this_thread::yield();
                          juce::MemoryBlock state;
                          processor.getStateInformation (state);
                          processor.setStateInformation (state.getData(), (int) state.getSize());
                          savedAndLoaded = true;
                          release.set_value(); });
    chooseInTree ("28-0");
    tick(); // follows the tree: closes Keys, opens Pads
    host.join();
    // The hook captures locals of this test by reference, and Pads is still open; left in place,
    // it would run on dead variables when that input is stopped later.
    backend.whileStopping = nullptr;
    EXPECT_TRUE (savedAndLoaded.load());
    EXPECT_FALSE (closeWaitedItsLimit) << "the save and load finished while the input was closing";
    tick();
    EXPECT_EQ (learn.getOpenedDevice(), "28-0");
    // The load moved the generation on while the device was changing. The word must carry that
    // newer generation with the accepting bit set, not one remembered from before the close.
    EXPECT_EQ (learn.getAcceptWord(), learn.getGeneration() | 1u) << "the loaded state's rebuild holds";
}

TEST_F (MidiDevices, TheDeviceFollowsLoadedStatesAndSurvivesSlotSwitches)
{
    backend.plugIn ("Keys", "20-0");
    backend.plugIn ("Pads", "28-0");
    chooseInTree ("20-0");
    tick();
    ASSERT_EQ (learn.getOpenedDevice(), "20-0");

    processor.selectSlot (true);
    tick();
    EXPECT_EQ (learn.getOpenedDevice(), "20-0") << "a slot switch keeps it";

    // A state naming the other device opens that one at the next tick.
    VelmoraAudioProcessor other;
    // A hand-made tree with a device and no mappings: the device is followed even when nothing is
    // bound.
    juce::ValueTree tree ("Controller");
    tree.setProperty ("version", 1, nullptr);
    tree.setProperty ("device", "28-0", nullptr);
    other.parameters.state.appendChild (tree, nullptr);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    tick();
    EXPECT_EQ (learn.getOpenedDevice(), "28-0");

    // One without a tree closes it.
    VelmoraAudioProcessor none;
    none.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    tick();
    EXPECT_TRUE (learn.getOpenedDevice().isEmpty());
}

TEST_F (MidiDevices, NothingIsPolledWhileNoDeviceIsWantedAndTheListIsNotWatched)
{
    // Three whole poll intervals pass, so a poll that ran regardless would show up as list calls.
    tick (3 * MidiLearn::Pump::ticksPerPoll);
    EXPECT_EQ (backend.listCalls, 0);

    learn.refreshDevices(); // as the sheet does when it opens
    const auto afterRefresh = backend.listCalls;
    tick (3 * MidiLearn::Pump::ticksPerPoll);
    EXPECT_EQ (backend.listCalls, afterRefresh) << "subscribed, but nothing to watch for";

    learn.setDeviceListWatched (true);
    tick (3 * MidiLearn::Pump::ticksPerPoll);
    // Three intervals of ticksPerPoll ticks give exactly three more list calls while the list is
    // watched.
    EXPECT_EQ (backend.listCalls, afterRefresh + 3) << "about once a second";
    learn.setDeviceListWatched (false);
}

TEST (MidiDevicesShutdown, AShutdownUnderTheProcessorLockNeverWaitsForARunningTick)
{
    // Whether a tick and the shutdown collide depends on thread timing, so the scene is played
    // twenty times to give the overlap more chances.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        FakeBackend backend;
        VelmoraAudioProcessor processor;
        auto& learn = processor.getMidiLearn();
        learn.setDeviceBackend (backend);
        // Fetched beforehand because getPump() returns null after a shutdown. The object itself
        // lives on until the message loop runs, which does not happen before the join, so the last
        // ticks still have a valid pump.
        auto* pump = learn.getPump();
        pump->timerCallback();
        auto tree = MidiLearn::createControllerTree ({});
        // No such device is plugged into the fake, so it stays wanted but never opens, and the
        // ticks keep having something to look for.
        tree.setProperty ("device", "99-0", nullptr);
        {
            const juce::ScopedLock sl (processor.processorLock);
            learn.storeControllerTree (tree, false);
        }

        std::atomic<bool> done { false };
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::thread other ([&]
                           {
                               // The lock is held across the whole shutdown. Were shutdown() to
                               // wait for a tick that itself needs this lock, neither thread could
                               // go on.
                               const juce::ScopedLock sl (processor.processorLock);
                               learn.shutdown();
                               done = true;
                           });
        // Ticks that want to refresh and open devices while the other thread shuts down.
        while (! done && juce::Time::getMillisecondCounterHiRes() - start < 1000.0)
        {
            // Setting the flag by hand makes each tick refresh the devices at once instead of
            // waiting for its poll.
            pump->devicesChanged = true;
            pump->timerCallback();
        }
        other.join();
        EXPECT_TRUE (done.load());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        velmora::test::runMessageLoopFor (5); // the pump is deleted on the message thread
    }
}

TEST (MidiDevicesSystem, WithoutASequencerNothingIsListedOrOpened)
{
    if (::access ("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "this machine has an ALSA sequencer";

    auto& system = tarvel::midi::MidiDeviceBackend::getSystem();
    EXPECT_TRUE (system.listInputs().isEmpty());
    // open() needs a callback to deliver to; this one ignores what it gets, since no input is
    // expected to open.
    struct Sink : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    } sink;
    EXPECT_EQ (system.open ("14-0", sink), nullptr);
}

TEST (MidiDevicesSystem, AVirtualKeyboardOnTheSequencerReachesABinding)
{
    if (::access ("/dev/snd/seq", F_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine: the end-to-end test with a real MIDI port needs one";

    // With a sequencer: a virtual output port of this process sends CC 7 on channel 3.
    auto output = juce::MidiOutput::createNewDevice ("Velmora test keys");
    ASSERT_NE (output, nullptr);
    VelmoraAudioProcessor processor;
    auto& learn = processor.getMidiLearn();
    Mapping m;
    m.parameter = "mix";
    m.cc = 7;
    m.channel = 3;
    ASSERT_TRUE (learn.setMapping (m));

    // The refresh comes after the virtual port is created, so the port can appear in the list. Its
    // identifier is up to the system, hence the search by name.
    learn.refreshDevices();
    juce::String identifier;
    for (const auto& d : learn.getDevices())
        if (d.name.contains ("Velmora test keys"))
            identifier = d.identifier;
    ASSERT_TRUE (identifier.isNotEmpty()) << "the port is listed";
    // The tree is already there because setMapping stored one, so the property can be set on it
    // directly.
    processor.parameters.state.getChildWithName ("Controller").setProperty ("device", identifier, nullptr);
    learn.getPump()->timerCallback();
    ASSERT_EQ (learn.getOpenedDevice(), identifier);

    output->sendMessageNow (juce::MidiMessage::controllerEvent (3, 7, 127));
    // The message crosses the sequencer and JUCE's MIDI thread before it is queued, so the test
    // runs the message loop, and with it the pump's timer, for up to three seconds. Full scale 127
    // takes mix to 2.0, hence the bound of 1.99.
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&] { return processor.parameters.getRawParameterValue ("mix")->load() > 1.99f; }, 3000));
}
} // namespace
