#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvan::ui
{
/** Implemented by the component (the editor) that can learn a hardware
    controller for a parameter. Controls find it by walking up their parents. */
class ControllerContext
{
public:
    virtual ~ControllerContext() = default;

    /** Starts learning a controller for the parameter with this ID. */
    virtual void learnController (const juce::String& parameterId) = 0;
};
} // namespace orvan::ui
