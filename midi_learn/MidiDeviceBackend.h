#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace tarvel::midi
{
/** An open MIDI input: delivers to its callback between start and stop. */
class MidiInputHandle
{
public:
    virtual ~MidiInputHandle() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

/** Where MIDI inputs come from: the system's, or a test's own. */
class MidiDeviceBackend
{
public:
    virtual ~MidiDeviceBackend() = default;

    /** The inputs there are now. */
    virtual juce::Array<juce::MidiDeviceInfo> listInputs() = 0;

    /** Opens an input by identifier for a callback; null when it cannot be opened. */
    virtual std::unique_ptr<MidiInputHandle> open (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    /** The system's inputs through JUCE. Without an ALSA sequencer it lists
        nothing and opens nothing, so no ALSA error is ever printed. */
    static MidiDeviceBackend& getSystem();
};
} // namespace tarvel::midi
