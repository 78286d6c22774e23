#include "ui_kit/KeyButton.h"

#include "ui_kit/ControlFeel.h"

namespace orvan::ui
{
void KeyButton::mouseDown (const juce::MouseEvent& e)
{
    if (isPlainLeftPress (e))
        juce::TextButton::mouseDown (e);
}

void KeyButton::mouseDrag (const juce::MouseEvent& e)
{
    if (isPlainLeftPress (e))
        juce::TextButton::mouseDrag (e);
}

void KeyButton::mouseUp (const juce::MouseEvent& e)
{
    // A release carries the button that went up.
    if (isPlainLeftPress (e))
        juce::TextButton::mouseUp (e);
}
} // namespace orvan::ui
