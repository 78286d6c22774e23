#pragma once

#include "engine/VelmoraAudioProcessor.h"
#include "presets/PresetStore.h"
#include "presets/PresetText.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace velmora::test
{
/** Writes a preset file for name into folder by the format's own writer. */
inline bool writePresetFile (const std::filesystem::path& file,
                             const std::string& name,
                             const std::string& product = "Vlm1",
                             std::vector<tarvel::presets::PresetParameter> parameters = {})
{
    tarvel::presets::PresetData data;
    data.product = product;
    data.name = name;
    data.parameters = std::move (parameters);

    std::string text;
    return tarvel::presets::writePresetText (data, text).wasOk() && writeBytes (file, text);
}

/** The preset stored in a file; an empty record when it does not parse. */
inline tarvel::presets::PresetData readPresetFile (const std::filesystem::path& file)
{
    tarvel::presets::PresetData data;
    tarvel::presets::parsePresetText (readBytes (file), "Vlm1", data);
    return data;
}

/** A parameter's normalised value as stored in a preset; -1 when missing. */
inline float storedValue (const tarvel::presets::PresetData& data, const std::string& id)
{
    for (const auto& parameter : data.parameters)
        if (parameter.id == id)
            return parameter.value;

    return -1.0f;
}

inline juce::RangedAudioParameter& parameterOf (VelmoraAudioProcessor& processor, const juce::String& id)
{
    return *processor.parameters.getParameter (id);
}

/** Sets a parameter to a plain value, notifying the host. */
inline void setPlain (VelmoraAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto& parameter = parameterOf (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

inline float getPlain (VelmoraAudioProcessor& processor, const juce::String& id)
{
    auto& parameter = parameterOf (processor, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}
} // namespace velmora::test
