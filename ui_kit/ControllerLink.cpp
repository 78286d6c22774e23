/*
 * Links controls to the parameters they drive. setControllerParameter stores a parameter ID in the
 * component's own properties, getControllerParameter reads it back, and findControllerContext
 * walks up the parents to the object that can handle learning for it.
 */
#include "ui_kit/ControllerLink.h"

namespace orvan::ui
{
void setControllerParameter (juce::Component& component, const juce::String& parameterId)
{
    component.getProperties().set (controllerParameterProperty, parameterId);
}

juce::String getControllerParameter (const juce::Component& component)
{
    // A component that was never marked yields a void var, which converts to an empty string.
    return component.getProperties()[controllerParameterProperty].toString();
}

juce::Component* findControllerContext (juce::Component& component)
{
    for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (dynamic_cast<ControllerContext*> (parent) != nullptr)
            return parent;

    return nullptr;
}

std::unique_ptr<juce::ButtonParameterAttachment> attachToggle (juce::AudioProcessorValueTreeState& state,
                                                               const juce::String& parameterId,
                                                               juce::Button& button)
{
    // Marked before the lookup, so the button carries the ID even when the state has no such
    // parameter.
    setControllerParameter (button, parameterId);

    if (auto* parameter = state.getParameter (parameterId))
        return std::make_unique<juce::ButtonParameterAttachment> (*parameter, button, state.undoManager);

    return {};
}

void setTitleAndDescription (juce::Component& component, const juce::String& title, const juce::String& description)
{
    component.setTitle (title);

    // An empty text leaves an earlier description in place.
    if (description.isNotEmpty())
        component.setDescription (description);
}
} // namespace orvan::ui
