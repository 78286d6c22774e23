#pragma once

#include "midi_learn/Mapping.h"
#include "midi_learn/MidiDeviceBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <string>
#include <vector>

namespace tarvel::midi
{
/**
    Binds MIDI control-change controls to the processor's parameters.

    MIDI arrives on the MIDI input thread and is copied into a lock-free ring
    (DeviceInput); a 10 ms timer on the message thread (Pump) drains it. Every
    message is stamped with the accept word it saw, and every rebuild, learn
    start, cancel, device change or state replacement moves the generation on,
    so MIDI queued before such a change is never applied after it.

    The processor lock guards the engine's state; message-thread pollers only
    try it.
*/
class MidiLearn
{
public:
    static constexpr int ringSize = 1024;

    /** One ring entry. */
    struct CcEvent
    {
        std::uint32_t acceptWord = 0;
        std::uint8_t channel = 1;
        std::uint8_t controller = 0;
        std::uint8_t value = 0;
        std::uint32_t gestureStamp = 0;
    };

    /** The runtime form of one usable mapping. */
    struct Binding
    {
        Mapping mapping;
        juce::RangedAudioParameter* parameter = nullptr;
        std::array<std::uint8_t, 16> coarse {};
        std::array<std::uint8_t, 16> fine {};
        std::array<std::uint8_t, 16> received {};
        std::array<std::uint8_t, 16> pressed {};
        std::uint32_t gestureStamp = 0;
        bool pending = false;
        float pendingValue = 0.0f;
        CcEvent pendingEvent {};
    };

    class Gesture;
    class DeviceInput;
    class Pump;

    /** Builds the engine and its pump without starting the pump. The lock is
        the processor lock; id names the per-user default ("Velmora"). */
    MidiLearn (juce::AudioProcessorValueTreeState& parameterState,
               juce::CriticalSection* processorLock,
               const juce::String& id);

    /** Runs shutdown, then releases the members. */
    ~MidiLearn();

    /** Creates the per-parameter gesture listeners once. */
    void ensureGestures();

    /** Detaches and disposes of the pump, stops accepting MIDI, closes the
        input and deletes the gesture listeners. Safe from any thread; does
        nothing once the pump is gone. */
    void shutdown();

    /** Called right after the processor replaced its whole parameter tree:
        refuses all queued MIDI until the bindings are rebuilt. */
    void noteStateReplaced();

    //==============================================================================
    // The "Controller" tree inside the parameter tree.

    /** A version-1 "Controller" tree with one "Mapping" child per mapping (no device). */
    static juce::ValueTree createControllerTree (const std::vector<Mapping>& mappings);
    static bool isControllerTree (const juce::ValueTree& tree);
    /** The valid mappings of a tree, first of each parameter, at most 512. */
    static std::vector<Mapping> readMappings (const juce::ValueTree& tree);
    static juce::String readDevice (const juce::ValueTree& tree);
    /** The per-user default's text for a list of mappings. */
    static juce::String createDefaultText (const std::vector<Mapping>& mappings);
    /** The mappings a per-user default's text holds (before the check that
        this instance has their parameters); none for text past its limits. */
    static std::vector<Mapping> readDefaultText (const std::string& text);

    /** Replaces the "Controller" child (outside the undo manager) and tells the
        host; with carryDevice the old tree's device moves over. Callers hold the lock. */
    void storeControllerTree (juce::ValueTree newTree, bool carryDevice);

    /** "controller." + id + ".default". */
    juce::String getDefaultKey() const;
    /** Applies the per-user default once, to an instance without a "Controller" child. Callers hold the lock. */
    void applyMachineDefault();
    bool hasMachineDefault() const;

    //==============================================================================
    /** A valid mapping of an existing, automatable parameter (a boolean one for toggle). */
    bool isUsable (const Mapping& mapping) const;

    /** Starts learning a parameter from the next control change. */
    void startListening (const juce::String& parameterId);
    void cancelListening();

    /** The usable mappings of the current tree, in order. */
    std::vector<Mapping> getMappings() const;

    /** Adds or replaces (and moves to the end) the mapping of one parameter;
        false for an unusable mapping or a 513th one. */
    bool setMapping (const Mapping& mapping);

    juce::String getStoredDevice() const;
    /** As getStoredDevice, but false without waiting when the lock is busy. */
    bool tryGetStoredDevice (juce::String& device) const;

    /** Sets a parameter as one complete gesture, outside the undo history;
        false when the generation moved on and the caller must stop using
        events of the old one. */
    bool applyValue (juce::RangedAudioParameter& parameter, float normalisedValue, const CcEvent& event);

    //==============================================================================
    // The MIDI input device named by the tree.

    /** Re-reads the device list and brings the open input in line with the tree. */
    void refreshDevices();
    /** Closes any open input, resets every binding's runtime and opens the given one (empty: off). */
    void openDevice (const juce::String& identifier);
    bool isDeviceListed (const juce::String& identifier) const;
    const juce::String& getWantedDevice() const noexcept { return wantedDevice; }
    const juce::String& getOpenedDevice() const noexcept { return openedDevice; }

    /** Keeps the device list watched even while no device is wanted (the controller sheet is open). */
    void setDeviceListWatched (bool shouldWatch)
    {
        deviceListWatched = shouldWatch;
        if (shouldWatch)
            hurryPump();
    }
    bool isDeviceListWatched() const noexcept { return deviceListWatched; }

    /** Where inputs come from; the system's unless a test stands in. Message thread. */
    void setDeviceBackend (MidiDeviceBackend& backendToUse) noexcept { backend = &backendToUse; }

    const std::vector<Binding>& getBindings() const noexcept { return bindings; }

    /** The input callback the open device delivers to. */
    DeviceInput& getDeviceInput() noexcept { return *deviceInput; }

    /** The pump timer, or null once shutdown has run. */
    Pump* getPump() const noexcept { return pump.get(); }

    /** Message thread only. */
    const juce::String& getLearnTarget() const noexcept { return learnTarget; }
    const juce::String& getStatus() const noexcept { return status; }
    const juce::Array<juce::MidiDeviceInfo>& getDevices() const noexcept { return devices; }

    const juce::String& getId() const noexcept { return id; }
    std::uint32_t getAcceptWord() const noexcept { return acceptWord.load(); }
    std::uint32_t getGeneration() const noexcept { return generation; }
    std::uint64_t getStateEpoch() const noexcept { return stateEpoch; }
    bool isDefaultChecked() const noexcept { return defaultChecked; }
    std::uint32_t getGestureCounter() const noexcept { return gestureCounter.load(); }
    int getNumGestures() const noexcept { return static_cast<int> (gestures.size()); }

    /** Entries queued and not yet drained. */
    std::uint32_t getNumQueued() const noexcept { return writeIndex.load() - readIndex.load(); }

private:
    friend class DeviceInput;
    friend class Pump;
    friend class Gesture;
    friend class ControllerSheet; // its device, remove and default steps work under the processor lock

    /** generation += 2 (never 0), then the accept word takes it, with bit 0
        set when accepting. Callers hold the lock. */
    void advanceGeneration (bool accepting);

    /** Rebuilds the runtime state after a state replacement. Callers hold the lock. */
    void syncBindings();

    /** The locked part of a pump tick, with the pump's owner mutex held;
        false when the processor lock was busy. */
    bool runPumpTick();

    /** Whether MIDI can arrive or something waits for the pump: an input
        open or wanted, the list watched, a mapping, a learn or an entry
        queued. Callers hold the lock. */
    bool hasPumpWork() const;

    /** Has the pump tick at its busy rate again (message thread). */
    void hurryPump();

    /** The pump's forms of refreshDevices and openDevice: they only try the
        processor lock and report false when it was busy, so a tick never
        waits for it while holding the pump's mutex. */
    bool refreshDevices (bool waitForLock);
    bool openDevice (const juce::String& identifier, bool waitForLock);

    /** Takes and drops or handles up to one ring's worth of entries. Callers hold the lock. */
    void drainRing();

    /** Applies each binding's pending 14-bit value. Callers hold the lock. */
    void applyPendingValues();

    /** Applies one entry to every binding it matches. False when the generation moved on. */
    bool applyToBindings (const CcEvent& event);

    Gesture* findGesture (const juce::RangedAudioParameter* parameter) const;

    /** A parameter's place in the parameter tree and its current value. */
    struct FiledValue
    {
        juce::ValueTree node;
        std::atomic<float>* value = nullptr;
    };

    /** The parameters' places in the current parameter tree, found again
        after the tree was replaced. Callers hold the lock. */
    std::vector<FiledValue>& getFiledValues();

    /** Sets a parameter, and what follows it, in the parameter tree outside
        the undo history. Callers hold the lock. */
    void setOutsideUndo (juce::RangedAudioParameter& parameter, float normalisedValue);

    /** Called on the MIDI input thread for every received message. */
    void receive (const juce::MidiMessage& message) noexcept;

    /** Stops and closes the open MIDI input, if any. */
    void closeInput();

    juce::AudioProcessorValueTreeState& parameterState;
    juce::CriticalSection& processorLock;
    const juce::String id;

    alignas (64) std::array<CcEvent, ringSize> ring {};
    alignas (64) std::atomic<std::uint32_t> writeIndex { 0 };
    alignas (64) std::atomic<std::uint32_t> readIndex { 0 };
    alignas (64) std::atomic<std::uint32_t> acceptWord { 0 };
    std::atomic<std::uint32_t> gestureCounter { 0 };
    std::uint32_t generation = 0;
    std::uint64_t stateEpoch = 0;
    std::uint64_t syncedEpoch = 0;
    bool defaultChecked = false;
    juce::ValueTree syncedTree;
    std::vector<Binding> bindings;
    std::vector<std::unique_ptr<Gesture>> gestures;
    std::unordered_map<const juce::RangedAudioParameter*, Gesture*> gestureOf;
    std::vector<FiledValue> filedValues;
    juce::ValueTree filedValuesOf;
    int filedValuesCount = -1;
    juce::String learnTarget;
    juce::String status { "Nothing received" };
    juce::Array<juce::MidiDeviceInfo> devices;
    juce::String wantedDevice;
    juce::String openedDevice;
    MidiDeviceBackend* backend = &MidiDeviceBackend::getSystem();
    juce::String pumpDevice; ///< the tree's device as the last tick that had the lock read it
    bool pumpWork = true; ///< what hasPumpWork said at the last tick that had the lock
    bool deviceListWatched = false;
    std::unique_ptr<DeviceInput> deviceInput;
    std::unique_ptr<Pump> pump;

    JUCE_DECLARE_NON_COPYABLE (MidiLearn)
};

/** Watches one parameter's user and host gestures, so that MIDI never fights
    a held control and never applies a value older than the last touch. */
class MidiLearn::Gesture : public juce::AudioProcessorParameter::Listener
{
public:
    Gesture (MidiLearn& owner, juce::RangedAudioParameter& parameter);
    ~Gesture() override;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    MidiLearn& owner;
    juce::RangedAudioParameter& parameter;
    std::atomic<bool> held { false };
    std::atomic<std::uint32_t> stamp { 0 };
    std::atomic<std::uint64_t> ownThread { 0 };

private:
    JUCE_DECLARE_NON_COPYABLE (Gesture)
};

/** The MIDI input callback; owns the open input. */
class MidiLearn::DeviceInput : public juce::MidiInputCallback
{
public:
    explicit DeviceInput (MidiLearn& owner);
    ~DeviceInput() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

    MidiLearn& owner;
    std::unique_ptr<MidiInputHandle> midiInput;

private:
    JUCE_DECLARE_NON_COPYABLE (DeviceInput)
};

/** The 10 ms message-thread timer that drains the ring. Its owner mutex orders
    a running tick against shutdown, which may run on any thread.

    With no input open or wanted, no mapping, no learn and nothing queued no
    MIDI can arrive: the pump then ticks at its resting rate, for what may
    still change on its own (a state loaded on another thread, a device named
    in the tree), and is back at 10 ms as soon as a tick finds work or the
    engine is asked for any on the message thread. */
class MidiLearn::Pump : public juce::Timer
{
public:
    explicit Pump (MidiLearn& owner);
    ~Pump() override;

    void timerCallback() override;

    static constexpr int busyIntervalMs = 10;
    static constexpr int restingIntervalMs = 250;

    /** Back to the busy rate at once when running. Message thread. */
    void hurry();

    /** Starts watching the input list: JUCE 7.0.5 tells no list changes, so
        the pump compares the list about once a second while a device is
        wanted or the list is watched. */
    void watchDeviceList();

    /** Every 100 ticks while watching: sets devicesChanged when the list differs from the engine's. */
    void pollDeviceList();

    static constexpr int ticksPerPoll = 100;

    bool subscribed = false;
    std::atomic<bool> devicesChanged { false };
    int ticksSincePoll = 0;
    std::mutex ownerMutex;
    MidiLearn* owner = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE (Pump)
};
} // namespace tarvel::midi
