#pragma once

#include "engine/VelmoraAudioProcessor.h"

#include <string>

namespace velmora::test
{
/** The state a processor saves now, as a host asks for it. */
inline juce::MemoryBlock savedState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

/** Gives the processor empty parameter trees as its slots, so that a state
    it saves then sets every part a load can change: loading that state puts
    a processor back as it was, where a state with empty slot elements leaves
    the slots as they are. The trees are empty to keep such states small. */
inline void emptyBothSlots (juce::AudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    auto text = std::string (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
    for (const std::string slot : { "SLOT_A", "SLOT_B" })
        if (const auto at = text.find ("<" + slot + "/>"); at != std::string::npos)
            text.replace (at, slot.size() + 3, "<" + slot + "><PARAMETERS/></" + slot + ">");

    juce::MemoryOutputStream block;
    block.write ("VC2!", 4);
    block.writeInt ((int) text.size() + 1);
    block.write (text.data(), text.size());
    block.writeByte (0);
    processor.setStateInformation (block.getData(), (int) block.getDataSize());
}

/** What a fresh processor saves after loading the given state. */
inline juce::MemoryBlock savedAfterLoading (const juce::MemoryBlock& state)
{
    VelmoraAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return savedState (processor);
}
} // namespace velmora::test
