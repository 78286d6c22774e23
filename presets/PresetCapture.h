#pragma once

#include "presets/PresetContext.h"
#include "presets/PresetData.h"
#include "presets/PresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace tarvel::presets
{
/** The store for a preset context: its product code, and its folder
    overrides when there are any, else the user's preset folders for its
    product name. Made afresh each time so a changed environment or a folder
    created meanwhile takes effect at once. */
PresetStore getPresetStore (const PresetContext& context);

/** The parameters presets save and load, in the processor's order: every
    parameter with an ID except the bypass parameter, the context's excluded
    IDs, and IDs that are not 1 to 128 bytes of 0x21 to 0x7E. */
std::vector<juce::AudioProcessorParameterWithID*> collectPresetParameters (const PresetContext& context);

/** The current state as a preset named exactly name (checking the name is the
    writer's business): each collected parameter's normalised value, then
    whatever extras the context's captureExtras adds. */
PresetData capturePreset (const PresetContext& context, const std::string& name);

/** The normalised value the parameter reports back after being set to value
    (clamped to 0..1, converted to its range, snapped and converted back). */
float roundTripNormalised (const juce::RangedAudioParameter& parameter, float value);
} // namespace tarvel::presets
