/*
 * Builds parameter IDs from zero-based indices: band 2 with "ratio" gives "band3_ratio".
 */
#include "engine/ParameterIds.h"

namespace velmora
{
juce::String xoverParameterId (int index)
{
    return "xover" + juce::String (index + 1);
}

juce::String bandParameterId (int band, const char* field)
{
    return "band" + juce::String (band + 1) + "_" + juce::String (field);
}
} // namespace velmora
