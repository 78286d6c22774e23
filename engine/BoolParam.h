#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace tarvel
{
/** "On" for true, "Off" for false, whatever the maximum length. */
juce::String boolParamValueToText (bool value, int maximumLength);

/** True exactly when the trimmed, lower-cased text is one of
    "true", "yes", "on", "1", "t" or "y". */
bool boolParamTextToValue (const juce::String& text);

/**
    A two-state parameter whose value is always exactly 0 or 1.

    Unlike juce::AudioParameterBool it stores a snapped value on every set,
    has its own text rules, and truncates texts to the host's length limit.
*/
class BoolParam : public juce::RangedAudioParameter
{
public:
    BoolParam (const juce::ParameterID& parameterId,
               const juce::String& parameterName,
               bool defaultValue,
               const juce::AudioParameterBoolAttributes& attributes = {});
    ~BoolParam() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    /** Called after every setValue with the stored state. */
    virtual void valueChanged (bool newValue);

    /** The current state. */
    bool get() const noexcept { return value.load() >= 0.5f; }

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    const bool defaultValue;
    std::function<juce::String (bool, int)> valueToText;
    std::function<bool (const juce::String&)> textToValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoolParam)
};
} // namespace tarvel
