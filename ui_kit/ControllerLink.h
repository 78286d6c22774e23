#pragma once

#include "ui_kit/ControllerContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace orvan::ui
{
/** The component property that names the parameter a learnable control drives. */
inline const juce::Identifier controllerParameterProperty { "tarvel.controller.parameter" };

/** Marks a control as driving a parameter, so it can be learned. */
void setControllerParameter (juce::Component& component, const juce::String& parameterId);

/** The parameter ID a control was marked with; empty when it was not. */
juce::String getControllerParameter (const juce::Component& component);

/** The nearest parent (not the component itself) that is a ControllerContext, or null. */
juce::Component* findControllerContext (juce::Component& component);

/** Marks the button learnable and binds it to the parameter with the state's
    undo manager. The holder is empty when the state has no such parameter. */
std::unique_ptr<juce::ButtonParameterAttachment> attachToggle (juce::AudioProcessorValueTreeState& state,
                                                               const juce::String& parameterId,
                                                               juce::Button& button);

/** Sets the accessibility title, and the description when it is not empty. */
void setTitleAndDescription (juce::Component& component, const juce::String& title, const juce::String& description);
} // namespace orvan::ui
