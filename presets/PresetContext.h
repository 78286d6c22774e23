#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvel::presets
{
struct PresetData;
struct ShownPreset;

/** What a processor hands to the editor's preset manager: whose parameters
    presets capture and set, the product identity written into preset files,
    the hooks around a load and the record of the shown preset.

    Movable, never shared: the preset manager owns the one live copy. The
    pointers are not owned; the processor outlives its editor. An empty hook
    does nothing.
*/
struct PresetContext
{
    juce::AudioProcessor* processor = nullptr;
    std::string productCode;
    std::string productName;
    std::vector<std::string> excludedParameterIds;
    std::function<void()> beginBatch;
    std::function<void()> endBatch;
    std::function<bool (const std::string& parameterId)> skipParameterOnLoad;
    std::function<void (PresetData&)> captureExtras;
    std::function<void (const PresetData&)> applyExtras;
    ShownPreset* shownPreset = nullptr;
    std::vector<std::string> folderOverrides;
};
} // namespace tarvel::presets
