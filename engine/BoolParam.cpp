/*
 * Implements an on/off parameter that the host reads and writes as a float. A new value is snapped
 * at 0.5 to exactly 0 or 1 and stored in an atomic before the change hook runs, so get() already
 * returns the new state inside it. Text conversion goes through two functions chosen at
 * construction, either the caller's or the defaults defined here.
 */
#include "engine/BoolParam.h"

namespace tarvel
{
juce::String boolParamValueToText (bool value, int)
{
    return value ? "On" : "Off";
}

bool boolParamTextToValue (const juce::String& text)
{
    static const juce::StringArray trueWords { "true", "yes", "on", "1", "t", "y" };
    return trueWords.contains (text.trim().toLowerCase(), false);
}

// Either text function may be missing from the attributes; the defaults then take its place, so
// getText and getValueForText can call them without a check.
BoolParam::BoolParam (const juce::ParameterID& parameterId,
                      const juce::String& parameterName,
                      bool defaultValueToUse,
                      const juce::AudioParameterBoolAttributes& attributes)
    : juce::RangedAudioParameter (parameterId, parameterName, attributes.getAudioProcessorParameterWithIDAttributes()), value (defaultValueToUse ? 1.0f : 0.0f), defaultValue (defaultValueToUse), valueToText (attributes.getStringFromValueFunction() != nullptr ? attributes.getStringFromValueFunction() : boolParamValueToText), textToValue (attributes.getValueFromStringFunction() != nullptr ? attributes.getValueFromStringFunction() : boolParamTextToValue)
{
}

BoolParam::~BoolParam() = default;

float BoolParam::getValue() const
{
    return value.load();
}

void BoolParam::setValue (float newValue)
{
    const auto stored = newValue >= 0.5f ? 1.0f : 0.0f;
    value.store (stored);
    valueChanged (stored >= 0.5f);
}

float BoolParam::getDefaultValue() const
{
    return defaultValue ? 1.0f : 0.0f;
}

int BoolParam::getNumSteps() const
{
    return 2;
}

bool BoolParam::isDiscrete() const
{
    return true;
}

bool BoolParam::isBoolean() const
{
    return true;
}

juce::String BoolParam::getText (float normalisedValue, int maximumLength) const
{
    const auto text = valueToText (normalisedValue >= 0.5f, maximumLength);
    // A limit below 1 means no limit. Otherwise the text is cut: "Off" with a limit of 2 becomes
    // "Of".
    return maximumLength < 1 ? text : text.substring (0, maximumLength);
}

float BoolParam::getValueForText (const juce::String& text) const
{
    return textToValue (text) ? 1.0f : 0.0f;
}

const juce::NormalisableRange<float>& BoolParam::getNormalisableRange() const
{
    return range;
}

void BoolParam::valueChanged (bool) {}
} // namespace tarvel
