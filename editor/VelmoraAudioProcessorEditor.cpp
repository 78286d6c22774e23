#include "editor/VelmoraAudioProcessorEditor.h"

#include "engine/VelmoraAudioProcessor.h"

VelmoraAudioProcessorEditor::VelmoraAudioProcessorEditor (VelmoraAudioProcessor& p)
    : juce::AudioProcessorEditor (p), generic (p)
{
    addAndMakeVisible (generic);
    setResizable (true, true);
    setSize (1120, 800);
}

VelmoraAudioProcessorEditor::~VelmoraAudioProcessorEditor() = default;

void VelmoraAudioProcessorEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
