#pragma once

#include "presets/PresetComboBox.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class VelmoraAudioProcessor;

/** The plugin window. For now it shows the preset box above JUCE's generic
    parameter editor. */
class VelmoraAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmoraAudioProcessorEditor (VelmoraAudioProcessor& processor);
    ~VelmoraAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The per-frame refresh (frame interval in ms): picks up state restores
        and program changes made outside the preset box. */
    void updateFrame (double intervalMs);

    /** Shows what the processor's shown-preset record holds, from scratch. */
    void syncPresetBox();

    /** Closes every open exact-value entry, ending its gesture; false only when
        the editor was deleted meanwhile. */
    bool closeValueEntries();

    tarvel::presets::PresetComboBox& getPresetBox() noexcept { return presetBox; }
    tarvel::presets::PresetManager& getPresetManager() noexcept { return presetManager; }

    /** Height of the strip above the parameters that holds the preset box. */
    static constexpr int headerHeight = 40;

private:
    struct FrameTimer : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };

    // The preset box's glue.
    void setUpPresetBox();
    void applyChosenFactoryPreset();
    bool canChangePreset();
    void updatePresetBoxForFrame();

    VelmoraAudioProcessor& audioProcessor;

    // The box is destroyed before the manager it points at.
    tarvel::presets::PresetManager presetManager;
    tarvel::presets::PresetComboBox presetBox;
    juce::GenericAudioProcessorEditor generic;

    int lastSeenProgram = 0;
    int lastSeenStateRestoreCount = 0;
    int lastSeenProgramChangeCount = 0;

    FrameTimer frameTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraAudioProcessorEditor)
};
