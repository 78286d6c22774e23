#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvan::ui
{
/**
    A text button that only the left mouse button presses. JUCE's buttons click
    on any button, so a right-click meant for a menu would flip a switch; here
    right and middle presses change neither the state nor the look. Message
    thread only.
*/
class KeyButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
};
} // namespace orvan::ui
