// The one MIDI input the engine opens itself: listing, opening, following the
// tree's "device" and the system's list.

#include "midi_learn/MidiLearn.h"

namespace tarvel::midi
{
namespace
{
const juce::String unavailable ("Device unavailable: choose a device or rescan");
}

bool MidiLearn::isDeviceListed (const juce::String& identifier) const
{
    return std::any_of (devices.begin(), devices.end(), [&identifier] (const juce::MidiDeviceInfo& d) { return d.identifier == identifier; });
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

void MidiLearn::refreshDevices()
{
    refreshDevices (true);
    hurryPump();
}

void MidiLearn::openDevice (const juce::String& identifier)
{
    openDevice (identifier, true);
    hurryPump();
}

bool MidiLearn::refreshDevices (bool waitForLock)
{
    if (pump != nullptr)
        pump->watchDeviceList();
    devices = backend->listInputs();

    juce::String stored;
    if (waitForLock)
        stored = getStoredDevice();
    else if (! tryGetStoredDevice (stored))
        return false;

    const auto open = deviceInput != nullptr && deviceInput->midiInput != nullptr;
    if (stored != wantedDevice)
        return openDevice (stored, waitForLock);
    if (open && ! isDeviceListed (openedDevice))
        return openDevice (stored, waitForLock); // gone: reports it unavailable
    if (! open && stored.isNotEmpty() && isDeviceListed (stored))
        return openDevice (stored, waitForLock); // back again
    return true;
}

bool MidiLearn::openDevice (const juce::String& identifier, bool waitForLock)
{
    std::unique_ptr<MidiInputHandle> oldInput;
    std::uint32_t refusing = 0, accepting = 0;
    {
        // Tried before anything changes, so a busy lock leaves everything as it was.
        juce::GenericScopedTryLock<juce::CriticalSection> tryLock (processorLock);
        std::unique_ptr<juce::ScopedLock> lock;
        if (! tryLock.isLocked())
        {
            if (! waitForLock)
                return false;
            lock = std::make_unique<juce::ScopedLock> (processorLock);
        }

        oldInput = std::move (deviceInput->midiInput);
        openedDevice.clear();
        for (auto& binding : bindings)
        {
            binding.coarse.fill (0);
            binding.fine.fill (0);
            binding.received.fill (0);
            binding.pressed.fill (0);
            binding.pending = false;
        }

        // MIDI is refused until the old input is closed, so nothing it still
        // delivers meanwhile is queued under the new generation.
        advanceGeneration (false);
        refusing = acceptWord.load();
        accepting = refusing | (! bindings.empty() || learnTarget.isNotEmpty() ? 1u : 0u);
    }

    // A driver may take its time to close: state saves and loads never wait for it.
    if (oldInput != nullptr)
    {
        oldInput->stop();
        oldInput.reset();
    }

    // Accepting again, unless the generation moved on meanwhile (a state
    // loaded on another thread): then the word that move set holds.
    acceptWord.compare_exchange_strong (refusing, accepting);

    wantedDevice = identifier;
    if (identifier.isEmpty())
        return true;

    if (pump != nullptr)
        pump->watchDeviceList();
    devices = backend->listInputs();

    if (isDeviceListed (identifier))
        deviceInput->midiInput = backend->open (identifier, *deviceInput);

    if (deviceInput->midiInput != nullptr)
    {
        openedDevice = identifier;
        deviceInput->midiInput->start();
        status = "Nothing received";
    }
    else
    {
        status = unavailable;
    }
    return true;
}

//==============================================================================
void MidiLearn::Pump::watchDeviceList()
{
    if (subscribed || owner == nullptr)
        return;
    subscribed = true;
    ticksSincePoll = 0;
}

void MidiLearn::Pump::pollDeviceList()
{
    if (! subscribed || (owner->wantedDevice.isEmpty() && ! owner->deviceListWatched))
        return;
    if (++ticksSincePoll < ticksPerPoll)
        return;
    ticksSincePoll = 0;

    // Against the list the engine read last; the refresh then reads it anew.
    if (owner->backend->listInputs() != owner->devices)
        devicesChanged = true;
}
} // namespace tarvel::midi
