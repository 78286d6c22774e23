#pragma once

#include <juce_core/juce_core.h>

namespace velmora
{
/** Number of bands and crossovers of the engine. */
inline constexpr int numBands = 6;
inline constexpr int numCrossovers = numBands - 1;

/** Field names of the per-band parameters, in creation order. */
inline constexpr const char* bandFieldNames[] = { "thresh", "ratio", "knee", "attack", "release", "makeup", "range",
                                                  "mode", "detector", "detHpfHz", "on", "solo", "mute" };
inline constexpr int numBandFields = 13;

/** Global parameter IDs, in creation order. */
inline constexpr const char* globalParameterIds[] = { "harmIn", "harmInMode", "harmOs", "harmComp", "lowLatency",
                                                      "harmOut", "mix", "outputTrim", "lookaheadMs" };
inline constexpr int numGlobalParameters = 9;

inline constexpr int numParameters = numGlobalParameters + numCrossovers + numBands * numBandFields;

/** "xover" followed by index + 1 (index 0 to 4). No range check. */
juce::String xoverParameterId (int index);

/** "band" + (band + 1) + "_" + field (band 0 to 5). No range check. */
juce::String bandParameterId (int band, const char* field);
} // namespace velmora
