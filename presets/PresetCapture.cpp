/*
 * Decides which parameters belong to a preset and reads them into a PresetData. capturePreset
 * takes its list from collectPresetParameters, so the filtering by type, bypass, ID and exclusion
 * list happens in one place. Nothing is written to disk here; getPresetStore supplies the store
 * for that.
 */
#include "presets/PresetCapture.h"

#include "presets/PresetFolders.h"

#include <algorithm>

namespace tarvel::presets
{
namespace
{
bool isStorableId (const juce::String& id)
{
    const auto bytes = id.toStdString();
    // The limit counts UTF-8 bytes, not characters, and the range shuts out spaces, control
    // characters and everything beyond ASCII.
    return ! bytes.empty() && bytes.size() <= 128
           && std::all_of (bytes.begin(), bytes.end(), [] (char c)
                           { return static_cast<unsigned char> (c) >= 0x21 && static_cast<unsigned char> (c) <= 0x7e; });
}
} // namespace

PresetStore getPresetStore (const PresetContext& context)
{
    return makePresetStore (context.productCode,
                            context.folderOverrides.empty() ? getUserPresetFolders (context.productName)
                                                            : context.folderOverrides);
}

std::vector<juce::AudioProcessorParameterWithID*> collectPresetParameters (const PresetContext& context)
{
    std::vector<juce::AudioProcessorParameterWithID*> result;
    if (context.processor == nullptr)
        return result;

    // May be null when the processor has no bypass parameter; the comparison below then matches
    // nothing.
    const auto* bypass = context.processor->getBypassParameter();
    const auto& excluded = context.excludedParameterIds;

    for (auto* parameter : context.processor->getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr || parameter == bypass || ! isStorableId (withId->paramID))
            continue;

        const auto id = withId->paramID.toStdString();
        if (std::find (excluded.begin(), excluded.end(), id) != excluded.end())
            continue;

        result.push_back (withId);
    }

    return result;
}

PresetData capturePreset (const PresetContext& context, const std::string& name)
{
    PresetData data;
    data.product = context.productCode;
    data.name = name;

    const auto parameters = collectPresetParameters (context);
    data.parameters.reserve (parameters.size());
    for (const auto* parameter : parameters)
        data.parameters.push_back ({ parameter->paramID.toStdString(), parameter->getValue() });

    // Runs last, so the hook receives the product, name and parameters already filled in, and may
    // change them.
    if (context.captureExtras)
        context.captureExtras (data);

    return data;
}

float roundTripNormalised (const juce::RangedAudioParameter& parameter, float value)
{
    // Follows the value into the parameter's units and back, snapping each way. In a linear range
    // of 0 to 10 with steps of 1, 0.26 becomes 2.6, snaps to 3 and comes back as 0.3.
    const auto& range = parameter.getNormalisableRange();
    const auto plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value)));
    return range.convertTo0to1 (range.snapToLegalValue (plain));
}
} // namespace tarvel::presets
