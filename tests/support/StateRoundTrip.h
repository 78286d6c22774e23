#pragma once

#include "engine/VelmoraAudioProcessor.h"

namespace velmora::test
{
/** The state a processor saves now, as a host asks for it. */
inline juce::MemoryBlock savedState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

/** What a fresh processor saves after loading the given state. */
inline juce::MemoryBlock savedAfterLoading (const juce::MemoryBlock& state)
{
    VelmoraAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return savedState (processor);
}
} // namespace velmora::test
