/*
 * A GoogleTest fixture around one processor, which the framework builds anew for each test. Tests
 * write plain values, read them back singly or as a map, and pass the state through save() and
 * load() to compare what survives.
 */
#pragma once

#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora::test
{
/** A fresh processor with short ways to read and set plain parameter values. */
class ProcessorTest : public ::testing::Test
{
protected:
    float plain (const juce::String& parameterId) const
    {
        // An unknown ID fails the expectation but lets the test go on with 0.
        auto* raw = processor.parameters.getRawParameterValue (parameterId);
        EXPECT_NE (raw, nullptr) << parameterId;
        return raw != nullptr ? raw->load() : 0.0f;
    }

    void set (const juce::String& parameterId, float plainValue)
    {
        processor.setParameterFromPlainValue (parameterId, plainValue);
    }

    /** Every parameter's plain value, by ID. */
    std::map<juce::String, float> values() const
    {
        std::map<juce::String, float> result;

        // Parameters that are not ranged have no plain value here and are left out of the map.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                result[ranged->paramID] = ranged->convertFrom0to1 (ranged->getValue());

        return result;
    }

    /** Moves every parameter away from its default. */
    void setEveryParameterAwayFromDefault()
    {
        // Works on normalised values: a default of 0.8 goes to 0.1, and 0.5 goes to 0.9, so the
        // requested value is at least 0.4 away.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void load (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    VelmoraAudioProcessor processor;
};

inline float defaultPlainValue (const juce::AudioProcessorParameter& parameter)
{
    // A cast to a reference throws std::bad_cast if the parameter is not ranged.
    const auto& ranged = dynamic_cast<const juce::RangedAudioParameter&> (parameter);
    return ranged.convertFrom0to1 (ranged.getDefaultValue());
}
} // namespace velmora::test
