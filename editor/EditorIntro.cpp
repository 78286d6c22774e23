// The opening reveal: header, display, band bar and engine strip fade in one
// after another and slide up into place.

#include "editor/VelmoraAudioProcessorEditor.h"

// Spreads the intro's four item states over the editor's child components as an alpha and a
// vertical shift. updateTransition reads all four states before it touches a component, so each
// group moves as one, and applyRevealState does the work for a single component. Components that
// may not exist are tested for null first. The overall progress goes to the display last, as its
// reveal level.
void VelmoraAudioProcessorEditor::applyRevealState (juce::Component& component, float opacity, float offset)
{
    component.setAlpha (opacity);
    component.setTransform (offset == 0.0f ? juce::AffineTransform() : juce::AffineTransform::translation (0.0f, offset));
}

void VelmoraAudioProcessorEditor::updateTransition()
{
    const auto header = intro.getItemState (0), spectrum = intro.getItemState (1), bar = intro.getItemState (2), strip = intro.getItemState (3);

    for (auto* c : std::initializer_list<juce::Component*> { &presetBox, &slotAButton, &slotBButton, &copyButton, &undoButton, &redoButton, &linkAllButton, &optionsButton })
        applyRevealState (*c, header.opacity, header.offset);
    if (updateNotice != nullptr)
        applyRevealState (*updateNotice, header.opacity, header.offset);

    // The display gets only the shift here; how far it has appeared is told to it through
    // setRevealLevel at the end.
    display.setTransform (spectrum.offset == 0.0f ? juce::AffineTransform() : juce::AffineTransform::translation (0.0f, spectrum.offset));
    applyRevealState (inputMeter, spectrum.opacity, spectrum.offset);
    applyRevealState (outputMeter, spectrum.opacity, spectrum.offset);

    applyRevealState (floatingBar, bar.opacity, bar.offset);
    applyRevealState (bandTray, bar.opacity, bar.offset);
    for (const auto& group : bandGroups)
        for (auto* c : group.components())
            applyRevealState (*c, bar.opacity, bar.offset);

    // modeSelector and osSelector are listed for their shift. The opacity they get here is
    // replaced by zero further down, so that step has to stay after this loop.
    for (auto* c : std::initializer_list<juce::Component*> { inDriveKnob.get(), outExciterKnob.get(), modeSelector.get(), osSelector.get(), &compButton, &engineTray,
                                                            lookaheadKnob.get(), mixKnob.get(), outputKnob.get() })
        if (c != nullptr)
            applyRevealState (*c, strip.opacity, strip.offset);

    // The selectors stay where they are and take the pointer; the trays are their face.
    for (auto* selector : { modeSelector.get(), osSelector.get() })
        if (selector != nullptr)
            selector->setAlpha (0.0f);
    for (const auto& group : bandGroups)
        for (auto* selector : { group.detect.get(), group.mode.get() })
            if (selector != nullptr)
                selector->setAlpha (0.0f);

    display.setRevealLevel (juce::jlimit (0.0f, 1.0f, intro.getOverallProgress()));
}
