#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace tarvel::presets
{
/** One built-in preset: a sparse overlay on the parameter defaults.

    Values are plain (in the parameter's own units; a switch is 0 or 1, a choice
    its 0-based index), applied in the order listed after every parameter has
    been put back to its default.
*/
struct FactoryPreset
{
    const char* name = "";
    std::vector<std::pair<juce::String, float>> values;
};

/** The six factory presets; an entry's position is its program index.
    Built once on first use (from any thread) and never changed afterwards. */
const std::vector<FactoryPreset>& getFactoryPresets();
} // namespace tarvel::presets
