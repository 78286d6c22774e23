#pragma once

#include "engine/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora
{
/** Default crossover frequencies in Hz, lowest first. */
inline constexpr float crossoverDefaultsHz[numCrossovers] = { 120.0f, 350.0f, 1000.0f, 3500.0f, 10000.0f };

/** Every parameter of the effect, in creation order: the nine globals, the
    five crossovers, then band 1 to 6 with their thirteen fields each.
    Every parameter carries version hint 1. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace velmora
