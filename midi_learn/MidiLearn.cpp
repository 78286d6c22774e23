/*
 * Turns incoming control changes into parameter moves. receive() filters messages and queues them
 * without a lock; the pump's timer drains the queue under the processor lock, where an event
 * either completes a learn or goes to the bindings. The bindings mirror the "Controller" tree and
 * are rebuilt when that tree or the state epoch changes. acceptWord joins both sides: its low bit
 * lets events in, the rest is a generation, so events queued before a change are dropped. Gesture
 * stamps make a user's hand on a control win over queued events.
 */
#include "midi_learn/MidiLearn.h"

#include "ui_kit/TimerPeriod.h"

#include <algorithm>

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

// Watches every ranged parameter, bound or not. gestureOf holds plain pointers into gestures, so
// the two must be filled and cleared together.
void MidiLearn::ensureGestures()
{
    if (! gestures.empty())
        return;

    for (auto* p : parameterState.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            gestures.push_back (std::make_unique<Gesture> (*this, *ranged));
            gestureOf[ranged] = gestures.back().get();
        }
}

MidiLearn::Gesture* MidiLearn::findGesture (const juce::RangedAudioParameter* parameter) const
{
    const auto found = gestureOf.find (parameter);
    return found == gestureOf.end() ? nullptr : found->second;
}

void MidiLearn::shutdown()
{
    if (pump == nullptr)
        return;

    {
        // Waits for a timer callback in progress; a later one finds owner null and returns.
        // Clearing the accept word first stops queueing before the input closes and the gesture
        // watchers go.
        const std::lock_guard<std::mutex> guard (pump->ownerMutex);
        pump->owner = nullptr;
        acceptWord.store (0);
        closeInput();
        gestureOf.clear();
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
        // Without a message manager there is no message thread to hand the pump to, so it ends
        // here.
        oldPump->stopTimer();
        delete oldPump;
    }
}

// A replaced state decides its own mappings, even none, so the machine default no longer applies.
// The new epoch makes the next syncBindings drop a running learn and all half-received values. The
// accept bit stays clear until that sync, so nothing is queued for the old bindings.
void MidiLearn::noteStateReplaced()
{
    const juce::ScopedLock sl (processorLock);
    defaultChecked = true;
    ++stateEpoch;
    generation += 2;
    if (generation == 0)
        generation = 2;
    acceptWord.store (generation);
    hurryPump();
}

// Steps by two to leave bit 0 for accepting, and skips 0, the word shutdown stores. From
// generation 6 with accepting on, the word goes from 7 to 9: events stamped 7 no longer match and
// are dropped, though accepting never stopped.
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

    // ValueTree equality asks for the same node, not the same contents. A mapping change must
    // therefore put in a new tree, as storeControllerTree does; an edit inside the old one goes
    // unnoticed here.
    if (tree == syncedTree && stateEpoch == syncedEpoch)
        return;

    // Editing mappings keeps the received halves and button states of untouched bindings. A loaded
    // state or another device starts afresh, since the old values say nothing about it.
    const auto keepRuntime = tree != syncedTree && stateEpoch == syncedEpoch && readDevice (syncedTree) == readDevice (tree);
    syncedTree = tree;

    if (stateEpoch != syncedEpoch)
    {
        learnTarget.clear();
        status = "Nothing received";
        syncedEpoch = stateEpoch;
    }

    auto old = std::move (bindings);
    bindings.clear();
    ensureGestures();

    for (const auto& m : readMappings (tree))
    {
        if (! isUsable (m))
            continue;

        // The whole mapping must match, so a changed range or channel starts a fresh binding.
        const auto same = std::find_if (old.begin(), old.end(), [&m] (const Binding& b) { return b.parameter != nullptr && b.mapping == m; });
        if (keepRuntime && same != old.end())
        {
            auto kept = std::move (*same);
            // The waiting value belongs to an event of the old generation, which applyValue would
            // refuse.
            kept.pending = false;
            same->parameter = nullptr; // taken
            bindings.push_back (std::move (kept));
            continue;
        }

        Binding fresh;
        fresh.mapping = m;
        fresh.parameter = parameterState.getParameter (m.parameter);
        fresh.pendingEvent.channel = 1;
        bindings.push_back (fresh);
    }

    advanceGeneration (! bindings.empty() || learnTarget.isNotEmpty());
}

// Mapping::isValid checks the numbers alone; this checks them against the processor's parameters.
// A mapping that fails gets no binding but stays in the tree until setMapping next writes the
// list, which holds usable mappings only.
bool MidiLearn::isUsable (const Mapping& m) const
{
    if (! m.isValid())
        return false;
    auto* parameter = parameterState.getParameter (m.parameter);
    return parameter != nullptr && parameter->isAutomatable() && (! m.toggle || parameter->isBoolean());
}

void MidiLearn::startListening (const juce::String& parameterId)
{
    const juce::ScopedLock sl (processorLock);
    applyMachineDefault();
    // A waiting state change is taken in now, because syncing it later would clear the target set
    // below.
    syncBindings();

    auto* parameter = parameterState.getParameter (parameterId);
    if (parameter == nullptr || ! parameter->isAutomatable())
        return;

    learnTarget = parameterId;
    status = "Listening: move a controller";
    // The new generation drops controller moves queued before listening began, so they cannot be
    // learned by accident.
    advanceGeneration (true);
    hurryPump();
}

void MidiLearn::cancelListening()
{
    const juce::ScopedLock sl (processorLock);
    // Only a learn that ran is reported as cancelled; another status
    // (a missing device, say) stays.
    if (learnTarget.isNotEmpty())
        status = "Nothing received";
    learnTarget.clear();
    advanceGeneration (! bindings.empty());
}

// Reads the tree rather than the bindings, so a change not yet synced already shows.
std::vector<Mapping> MidiLearn::getMappings() const
{
    const juce::ScopedLock sl (processorLock);
    std::vector<Mapping> usable;
    for (const auto& m : readMappings (parameterState.state.getChildWithName (controllerType)))
        if (isUsable (m))
            usable.push_back (m);
    return usable;
}

// Replaces the parameter's mapping or adds one. The nested locking through getMappings relies on
// the processor lock being re-entrant.
bool MidiLearn::setMapping (const Mapping& m)
{
    const juce::ScopedLock sl (processorLock);
    if (! isUsable (m))
        return false;

    ensureGestures();
    auto list = getMappings();
    list.erase (std::remove_if (list.begin(), list.end(), [&m] (const Mapping& other) { return other.parameter == m.parameter; }), list.end());
    // Counted after the parameter's old mapping is removed, so one of 512 can still be replaced. A
    // 513th would be ignored by readMappings.
    if (list.size() >= 512)
        return false;
    list.push_back (m);

    // Storing notifies the host, which may load another state on this same thread, where the lock
    // does not keep it out. Success therefore means that the epoch stood still and this very tree
    // is the one synced.
    const auto epoch = stateEpoch;
    auto tree = createControllerTree (list);
    storeControllerTree (tree, true);
    syncBindings();
    hurryPump();
    return stateEpoch == epoch && syncedTree == tree;
}

juce::String MidiLearn::getStoredDevice() const
{
    const juce::ScopedLock sl (processorLock);
    return readDevice (parameterState.state.getChildWithName (controllerType));
}

// False means the lock was busy, and the argument is then untouched; an empty device with true
// means none is stored.
bool MidiLearn::tryGetStoredDevice (juce::String& device) const
{
    const juce::ScopedTryLock stl (processorLock);
    if (! stl.isLocked())
        return false;
    device = readDevice (parameterState.state.getChildWithName (controllerType));
    return true;
}

// Syncing comes before draining so that events meet the current bindings, and waiting 14-bit
// values go out last, once the whole queue has been seen. False means the lock was busy and
// nothing was done.
bool MidiLearn::runPumpTick()
{
    const juce::ScopedTryLock stl (processorLock);
    if (! stl.isLocked())
        return false;

    applyMachineDefault();
    syncBindings();

    // While the device is about to change, its queued events wait for the new generation to drop them.
    if (readDevice (syncedTree) == wantedDevice)
        drainRing();
    applyPendingValues();

    // Read from the tree again, since applying values calls out to the host, which may have
    // changed it. The copy lets timerCallback open the device after this lock is released.
    pumpDevice = readDevice (parameterState.state.getChildWithName (controllerType));
    pumpWork = hasPumpWork();
    return true;
}

// Decides between the pump's busy and resting rates. A new source of work must be added here, or
// it is served at the resting rate only.
bool MidiLearn::hasPumpWork() const
{
    return (deviceInput != nullptr && deviceInput->midiInput != nullptr) || wantedDevice.isNotEmpty() || pumpDevice.isNotEmpty()
           || deviceListWatched || ! bindings.empty() || learnTarget.isNotEmpty() || getNumQueued() > 0;
}

void MidiLearn::hurryPump()
{
    // Only on the message thread, where the pump lives and is deleted.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread() && pump != nullptr)
        pump->hurry();
}

void MidiLearn::drainRing()
{
    // Every entry taken counts, dropped ones included, so a flood cannot
    // stretch one tick.
    for (int taken = 0; taken < ringSize; ++taken)
    {
        const auto r = readIndex.load (std::memory_order_relaxed);
        // The acquire pairs with the release in receive(), so a slot counted as written is seen
        // complete.
        if (r == writeIndex.load (std::memory_order_acquire))
            break;

        const auto event = ring[r & (ringSize - 1)];
        // The event is copied before this store, because receive() may refill the slot right after
        // it.
        readIndex.store (r + 1, std::memory_order_release);

        if (event.acceptWord != acceptWord.load())
            continue;

        const auto n = event.controller;
        // The numbers Mapping::isValid refuses. They are skipped before the learn step, so a
        // running learn keeps waiting for a usable controller.
        if (n >= 120 || n == 6 || n == 38 || (n >= 96 && n <= 101))
        {
            if (learnTarget.isNotEmpty())
                status = "RPN/NRPN and channel-mode commands are not supported; send a CC";
            continue;
        }

        if (learnTarget.isNotEmpty())
        {
            const auto target = learnTarget;
            // One event ends the learn, whether or not it can be bound. On success setMapping
            // starts a new generation, so the rest of the queued movement is dropped and the
            // parameter stays where it was.
            learnTarget.clear();

            Mapping m;
            m.parameter = target;
            m.cc = n;
            m.channel = event.channel;
            if (setMapping (m))
            {
                status = "Bound: CC " + juce::String (n) + ", channel " + juce::String (event.channel);
            }
            else
            {
                // Nothing listens any more: say so, and let the accept bit follow.
                status = "Could not bind CC " + juce::String (n);
                advanceGeneration (! bindings.empty());
            }
            continue;
        }

        applyToBindings (event);
    }
}

void MidiLearn::applyPendingValues()
{
    // Only the last 14-bit value of a tick is applied.
    for (auto& binding : bindings)
        if (binding.pending)
        {
            binding.pending = false;
            // False means the generation moved on, perhaps because the host loaded a state during
            // the call. The bindings may have been rebuilt, so the loop must not go on.
            if (binding.parameter == nullptr || ! applyValue (*binding.parameter, binding.pendingValue, binding.pendingEvent))
                break;
        }
}

bool MidiLearn::applyToBindings (const CcEvent& event)
{
    // Runtime values are kept per channel, because a binding to channel 0 hears all sixteen and
    // must not join halves from two of them. Channels 1-16 become indices 0-15.
    const auto c = (size_t) (event.channel - 1) & 15;
    const auto v = event.value;

    for (auto& binding : bindings)
    {
        const auto& m = binding.mapping;
        // A 14-bit binding on CC 7 also takes CC 39.
        if ((m.channel != 0 && m.channel != event.channel) || ! (event.controller == m.cc || (m.highResolution && event.controller == m.cc + 32)))
            continue;

        auto* gesture = findGesture (binding.parameter);
        if (gesture == nullptr || binding.parameter == nullptr)
            continue;

        const auto stamp = gesture->stamp.load();
        // The user has touched the parameter since the last event, so both 14-bit halves must
        // arrive again. The pressed flags stay, as a button may still be down.
        if (stamp != binding.gestureStamp)
        {
            binding.coarse.fill (0);
            binding.fine.fill (0);
            binding.received.fill (0);
            binding.pending = false;
            binding.gestureStamp = stamp;
        }

        // The signed difference survives the counter's wrap: an event stamped 4294967294 against
        // stamp 1 gives -3, so it is older.
        if (gesture->held.load() || (std::int32_t) (event.gestureStamp - stamp) < 0)
        {
            // Presses are still followed while the value is blocked; otherwise a button held
            // throughout would count as a new press afterwards.
            if (m.toggle)
                binding.pressed[c] = v >= 64 ? 1 : 0;
            continue;
        }

        float position = 0.0f;
        if (m.highResolution)
        {
            // Once both halves have arrived, each half alone moves the value
            // with the other's last value: controllers differ in which half
            // they send first, and a reset fine half would cost the coarse-last
            // ones their resolution.
            if (event.controller == m.cc)
            {
                binding.coarse[c] = v;
                binding.received[c] |= 1;
            }
            else
            {
                binding.fine[c] = v;
                binding.received[c] |= 2;
            }
            if (binding.received[c] != 3)
                continue;
            // Both halves at 127 give 127 * 128 + 127 = 16383, so the top is exactly 1.
            position = (float) (binding.coarse[c] * 128 + binding.fine[c]) / 16383.0f;
        }
        else
        {
            position = (float) v / 127.0f;
        }

        float value = 0.0f;
        if (m.toggle)
        {
            // Only the step from below 64 to 64 or more flips the parameter: 100, 100, 0, 100
            // flips it twice.
            if (v < 64 || binding.pressed[c] != 0)
            {
                binding.pressed[c] = v >= 64 ? 1 : 0;
                continue;
            }
            binding.pressed[c] = 1;
            value = binding.parameter->getValue() >= 0.5f ? 0.0f : 1.0f;
        }
        else
        {
            // Reversed ranges need no special case: min 0.8, max 0.2 and position 0.25 give 0.65.
            value = m.min + (m.max - m.min) * position;
        }

        if (m.highResolution)
        {
            // Waiting for the end of the tick hides jumps between halves. Going from 8191 (63,
            // 127) to 8192 (64, 0), the coarse half alone would give 8319 until the fine one
            // arrives.
            binding.pending = true;
            binding.pendingValue = value;
            binding.pendingEvent = event;
            continue;
        }

        if (! applyValue (*binding.parameter, value, event))
            return false;
    }
    return true;
}

// False means only that the generation moved on and the caller must stop looping. A held parameter
// or an outdated event returns true, with nothing changed.
bool MidiLearn::applyValue (juce::RangedAudioParameter& parameter, float x, const CcEvent& event)
{
    auto* gesture = findGesture (&parameter);
    if (gesture == nullptr)
        return true;

    const auto older = [&] { return (std::int32_t) (event.gestureStamp - gesture->stamp.load()) < 0; };
    if (gesture->held.load() || older())
        return true;
    if (event.acceptWord != acceptWord.load())
        return false;

    // Lets parameterGestureChanged tell the engine's own begin and end from a user's gesture,
    // which may come on another thread at the same moment.
    gesture->ownThread.store (currentThreadKey());
    parameter.beginChangeGesture();
    // Checked again because beginning the gesture calls listeners, which may load a state or take
    // hold of the parameter.
    if (acceptWord.load() == event.acceptWord && ! gesture->held.load() && ! older())
    {
        const auto& range = parameter.getNormalisableRange();
        // Snapped in plain units, then normalised again: on a linear 0 to 10 range in steps of 1,
        // 0.34 becomes 3.4, then 3, then 0.3.
        const auto plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, x)));
        setOutsideUndo (parameter, range.convertTo0to1 (plain));
    }
    // Sent even when the value was withheld, so each begin has its end.
    parameter.endChangeGesture();
    gesture->ownThread.store (0);

    if (acceptWord.load() != event.acceptWord)
        return false;

    status = "Receiving: CC " + juce::String (event.controller);
    return true;
}

std::vector<MidiLearn::FiledValue>& MidiLearn::getFiledValues()
{
    static const juce::Identifier idProperty ("id");
    auto& state = parameterState.state;

    // The cached nodes serve until the state is another tree or its number of children changes.
    // Children whose id names no parameter are left out.
    if (filedValuesOf != state || filedValuesCount != state.getNumChildren())
    {
        filedValues.clear();
        for (auto node : state)
            if (auto* value = parameterState.getRawParameterValue (node.getProperty (idProperty).toString()))
                filedValues.push_back ({ node, value });
        filedValuesOf = state;
        filedValuesCount = state.getNumChildren();
    }
    return filedValues;
}

void MidiLearn::setOutsideUndo (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // The parameter state files changed values into the undo history when
    // its timer next copies them into its tree, into whatever step is open
    // then. A controller move is a performance, not an edit: what it changes
    // (its parameter, and those linked to it) goes into the tree here,
    // without the undo manager, so that copy finds nothing to file and Undo
    // brings back only what the user did.
    static const juce::Identifier valueProperty ("value");
    const auto differs = [] (const FiledValue& v)
    {
        const auto* filed = v.node.getPropertyPointer (valueProperty);
        // A node without a value property counts as unchanged and is left alone.
        return filed != nullptr && (float) *filed != v.value->load();
    };
    auto& values = getFiledValues();

    // Changes made before this move (a user's edit, say) are filed first,
    // into the step they belong to, as the timer would file them.
    for (auto& v : values)
        if (differs (v))
            v.node.setProperty (valueProperty, v.value->load(), parameterState.undoManager);

    parameter.setValueNotifyingHost (normalisedValue);

    for (auto& v : values)
        if (differs (v))
            v.node.setProperty (valueProperty, v.value->load(), nullptr);
}

// Relaxed loading of writeIndex means one thread at a time may call this. The accept word is read
// once, so the word tested is the word the event carries.
void MidiLearn::receive (const juce::MidiMessage& message) noexcept
{
    const auto word = acceptWord.load();
    if ((word & 1u) == 0)
        return;

    const auto* raw = message.getRawData();
    // The size is tested first, so the three bytes read exist. Status 0xb2 passes and gives
    // channel 3.
    if (message.getRawDataSize() < 3 || (raw[0] & 0xf0) != 0xb0)
        return;

    CcEvent event;
    event.acceptWord = word;
    event.channel = static_cast<std::uint8_t> ((raw[0] & 0x0f) + 1);
    event.controller = raw[1];
    event.value = raw[2];
    event.gestureStamp = gestureCounter.load();

    const auto w = writeIndex.load (std::memory_order_relaxed);
    // The indices run on without being reduced, and the unsigned difference survives their wrap: 2
    // minus 4294967290 is 8 queued. A full ring drops the newest event. The mask below needs
    // ringSize to be a power of two.
    if (w - readIndex.load (std::memory_order_acquire) == static_cast<std::uint32_t> (ringSize))
        return;

    ring[w & (ringSize - 1)] = event;
    writeIndex.store (w + 1, std::memory_order_release);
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

    // The stamp is set while held is true, at both ends, leaving no gap for queued events. If a
    // gesture starts with stamp 5, events received during it carry 5; its end sets 6, so they are
    // older and dropped.
    stamp.store (owner.gestureCounter.fetch_add (1) + 1);

    if (! gestureIsStarting)
        held.store (false);
}

//==============================================================================
MidiLearn::DeviceInput::DeviceInput (MidiLearn& ownerToUse)
    : owner (ownerToUse) {}

MidiLearn::DeviceInput::~DeviceInput()
{
    // Stopped while this object is still whole, since the input calls back into it.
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
    // Held for the whole tick, so shutdown cannot take the engine apart in the middle of one.
    const std::lock_guard<std::mutex> guard (ownerMutex);
    if (owner == nullptr)
        return;

    // The device steps only try the processor lock (shutdown may hold it on
    // another thread while it waits for this mutex); a busy lock retries next tick.
    pollDeviceList();
    // The flag is cleared before the refresh and set again if the lock was busy, so a change is
    // not lost.
    if (devicesChanged.exchange (false) && ! owner->refreshDevices (false))
        devicesChanged = true;

    // A tick that could not finish (a busy lock, a device still to open or
    // a list change still to take) comes again at the busy rate.
    auto finished = owner->runPumpTick();
    // openDevice records the wanted device even when it is unavailable, so a missing one is not
    // tried again on each tick.
    if (finished && owner->pumpDevice != owner->wantedDevice)
        finished = owner->openDevice (owner->pumpDevice, false);

    const auto interval = ! finished || devicesChanged || owner->pumpWork ? busyIntervalMs : restingIntervalMs;
    orvan::ui::retimeIfRunning (*this, interval);
}

void MidiLearn::Pump::hurry()
{
    orvan::ui::retimeIfRunning (*this, busyIntervalMs);
}
} // namespace tarvel::midi
