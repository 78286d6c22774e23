#include "midi_learn/MidiLearn.h"

namespace tarvel::midi
{
namespace
{
const juce::Identifier controllerType ("Controller");

std::uint64_t currentThreadKey() noexcept
{
    return static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (juce::Thread::getCurrentThreadId()));
}
} // namespace

//==============================================================================
MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& state, juce::CriticalSection* lock, const juce::String& idToUse)
    : parameterState (state), processorLock (*lock), id (idToUse)
{
    jassert (lock != nullptr);
    deviceInput = std::make_unique<DeviceInput> (*this);
    pump = std::make_unique<Pump> (*this);
}

MidiLearn::~MidiLearn()
{
    shutdown();
}

void MidiLearn::ensureGestures()
{
    if (! gestures.empty())
        return;

    for (auto* p : parameterState.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            gestures.push_back (std::make_unique<Gesture> (*this, *ranged));
}

void MidiLearn::shutdown()
{
    if (pump == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> guard (pump->ownerMutex);
        pump->owner = nullptr;
        acceptWord.store (0);
        closeInput();
        gestures.clear();
    }

    // A juce::Timer belongs to the message thread: delete it there.
    auto* oldPump = pump.release();
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        delete oldPump;
    }
    else if (mm != nullptr)
    {
        if (! juce::MessageManager::callAsync ([oldPump]
                                               { delete oldPump; }))
            oldPump->stopTimer();
    }
    else
    {
        oldPump->stopTimer();
        delete oldPump;
    }
}

void MidiLearn::noteStateReplaced()
{
    const juce::ScopedLock sl (processorLock);
    defaultChecked = true;
    ++stateEpoch;
    generation += 2;
    if (generation == 0)
        generation = 2;
    acceptWord.store (generation);
}

void MidiLearn::advanceGeneration (bool accepting)
{
    generation += 2;
    if (generation == 0)
        generation = 2;
    acceptWord.store (generation | (accepting ? 1u : 0u));
}

void MidiLearn::syncBindings()
{
    const auto tree = parameterState.state.getChildWithName (controllerType);

    if (tree == syncedTree && stateEpoch == syncedEpoch)
        return;

    syncedTree = tree;

    if (stateEpoch != syncedEpoch)
    {
        learnTarget.clear();
        status = "Nothing received";
        syncedEpoch = stateEpoch;
    }

    bindings.clear();
    ensureGestures();
    advanceGeneration (! bindings.empty() || learnTarget.isNotEmpty());
}

void MidiLearn::runPumpTick()
{
    const juce::ScopedTryLock stl (processorLock);
    if (! stl.isLocked())
        return;

    syncBindings();
    drainRing();
}

void MidiLearn::drainRing()
{
    // Every entry taken counts, dropped ones included, so a flood cannot
    // stretch one tick.
    for (int taken = 0; taken < ringSize; ++taken)
    {
        const auto r = readIndex.load (std::memory_order_relaxed);
        if (r == writeIndex.load (std::memory_order_acquire))
            break;

        // No binding and no learn exist yet to consume an entry; the MIDI
        // thread only queues while one does, so what is found here belongs to
        // an earlier generation and is dropped.
        readIndex.store (r + 1, std::memory_order_release);
    }
}

void MidiLearn::receive (const juce::MidiMessage& message) noexcept
{
    const auto word = acceptWord.load();
    if ((word & 1u) == 0)
        return;

    const auto* raw = message.getRawData();
    if (message.getRawDataSize() < 3 || (raw[0] & 0xf0) != 0xb0)
        return;

    CcEvent event;
    event.acceptWord = word;
    event.channel = static_cast<std::uint8_t> ((raw[0] & 0x0f) + 1);
    event.controller = raw[1];
    event.value = raw[2];
    event.gestureStamp = gestureCounter.load();

    const auto w = writeIndex.load (std::memory_order_relaxed);
    if (w - readIndex.load (std::memory_order_acquire) == static_cast<std::uint32_t> (ringSize))
        return;

    ring[w & (ringSize - 1)] = event;
    writeIndex.store (w + 1, std::memory_order_release);
}

void MidiLearn::closeInput()
{
    if (deviceInput != nullptr && deviceInput->midiInput != nullptr)
    {
        deviceInput->midiInput->stop();
        deviceInput->midiInput.reset();
    }
    openedDevice.clear();
}

//==============================================================================
MidiLearn::Gesture::Gesture (MidiLearn& ownerToUse, juce::RangedAudioParameter& parameterToWatch)
    : owner (ownerToUse), parameter (parameterToWatch)
{
    parameter.addListener (this);
}

MidiLearn::Gesture::~Gesture()
{
    parameter.removeListener (this);
}

void MidiLearn::Gesture::parameterGestureChanged (int, bool gestureIsStarting)
{
    // The engine's own begin and end around an applied value are not user gestures.
    if (ownThread.load() == currentThreadKey())
        return;

    if (gestureIsStarting)
        held.store (true);

    stamp.store (owner.gestureCounter.fetch_add (1) + 1);

    if (! gestureIsStarting)
        held.store (false);
}

//==============================================================================
MidiLearn::DeviceInput::DeviceInput (MidiLearn& ownerToUse)
    : owner (ownerToUse) {}

MidiLearn::DeviceInput::~DeviceInput()
{
    if (midiInput != nullptr)
        midiInput->stop();
}

void MidiLearn::DeviceInput::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    owner.receive (message);
}

//==============================================================================
MidiLearn::Pump::Pump (MidiLearn& ownerToUse)
    : owner (&ownerToUse) {}

MidiLearn::Pump::~Pump()
{
    stopTimer();
}

void MidiLearn::Pump::timerCallback()
{
    const std::lock_guard<std::mutex> guard (ownerMutex);
    if (owner == nullptr)
        return;

    owner->runPumpTick();
}
} // namespace tarvel::midi
