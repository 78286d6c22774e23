/*
 * Reaches the machine's MIDI inputs through JUCE, behind the interfaces the engine works with.
 * Listing and opening first look for the sequencer's device node and give an empty answer without
 * it. An opened input is wrapped in a handle that owns it and stops it on destruction.
 */
#include "midi_learn/MidiDeviceBackend.h"

#include <unistd.h>

namespace tarvel::midi
{
namespace
{
class JuceInput final : public MidiInputHandle
{
public:
    explicit JuceInput (std::unique_ptr<juce::MidiInput> inputToUse) : input (std::move (inputToUse)) {}
    ~JuceInput() override { input->stop(); }
    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemBackend final : public MidiDeviceBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> listInputs() override
    {
        if (! hasSequencer())
            return {};
        return juce::MidiInput::getAvailableDevices();
    }

    std::unique_ptr<MidiInputHandle> open (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        // JUCE asserts and leaks when it opens a device without a sequencer.
        if (! hasSequencer())
            return {};
        if (auto input = juce::MidiInput::openDevice (identifier, &callback))
            return std::make_unique<JuceInput> (std::move (input));
        return {};
    }

private:
    // Asked anew on each call, so a sequencer that appears later is found without a restart. F_OK
    // tests existence alone, so opening can still fail.
    static bool hasSequencer() { return ::access ("/dev/snd/seq", F_OK) == 0; }
};
} // namespace

MidiDeviceBackend& MidiDeviceBackend::getSystem()
{
    static SystemBackend backend;
    return backend;
}
} // namespace tarvel::midi
