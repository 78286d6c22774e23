#include "editor/VelmoraAudioProcessorEditor.h"

#include "engine/VelmoraAudioProcessor.h"
#include "presets/FactoryPreset.h"

namespace
{
constexpr int frameIntervalMs = 33;
} // namespace

VelmoraAudioProcessorEditor::VelmoraAudioProcessorEditor (VelmoraAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), presetManager (makePresetContext (p), this), generic (p)
{
    setUpPresetBox();
    addAndMakeVisible (generic);
    setResizable (true, true);
    setSize (1120, 800);

    frameTimer.onTick = [this]
    { updateFrame (frameIntervalMs); };
    frameTimer.startTimer (frameIntervalMs);
}

VelmoraAudioProcessorEditor::~VelmoraAudioProcessorEditor()
{
    frameTimer.stopTimer();
}

void VelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void VelmoraAudioProcessorEditor::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (headerHeight).reduced (8, 6);
    presetBox.setBounds (header.removeFromLeft (260));
    generic.setBounds (area);
}

void VelmoraAudioProcessorEditor::updateFrame (double)
{
    updatePresetBoxForFrame();
}

bool VelmoraAudioProcessorEditor::closeValueEntries()
{
    // This window has no exact-value entries yet, so there is nothing to close;
    // the answer still says whether the editor survived.
    juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);
    return safeThis != nullptr;
}

//==============================================================================
void VelmoraAudioProcessorEditor::setUpPresetBox()
{
    presetBox.setTextWhenNothingSelected ("PRESETS");

    const auto& factory = tarvel::presets::getFactoryPresets();
    for (size_t i = 0; i < factory.size(); ++i)
        presetBox.addItem (factory[i].name, (int) i + 1);

    presetBox.onChange = [this]
    { applyChosenFactoryPreset(); };
    presetBox.manager = &presetManager;
    presetBox.firstUserItemId = 10000;
    presetBox.canChangePreset = [this]
    { return canChangePreset(); };

    // Saves, renames and deletes finish in their dialogs, after the menu has
    // closed: the box then shows what they left shown.
    presetManager.onPresetsChanged = [this]
    {
        if (! presetBox.showShownUserPreset())
            syncPresetBox();
    };

    addAndMakeVisible (presetBox);

    lastSeenProgram = audioProcessor.getCurrentProgram();
    syncPresetBox();
}

void VelmoraAudioProcessorEditor::applyChosenFactoryPreset()
{
    const auto program = presetBox.getSelectedId() - 1;

    if (program < 0 || ! closeValueEntries())
        return;

    lastSeenProgram = program;
    audioProcessor.setCurrentProgram (program);
}

bool VelmoraAudioProcessorEditor::canChangePreset()
{
    return closeValueEntries();
}

void VelmoraAudioProcessorEditor::syncPresetBox()
{
    auto& shown = audioProcessor.shownPreset;
    lastSeenStateRestoreCount = shown.stateRestoreCount.load();
    lastSeenProgramChangeCount = shown.programChangeCount.load();

    int index = -1;
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType sl (shown.lock);
        index = shown.index;
        name = shown.userPresetName;
    }

    presetManager.pullShownUserPreset();
    const auto current = audioProcessor.getCurrentProgram();

    if (name.isNotEmpty())
        presetBox.showPreset (name, 0, false);
    else if (! juce::isPositiveAndBelow (index, audioProcessor.getNumPrograms()))
        presetBox.setSelectedId (current != 0 ? current + 1 : 0, juce::dontSendNotification);
    else
        presetBox.showPreset (audioProcessor.getProgramName (index), index + 1, ! (index == current && current != 0));
}

void VelmoraAudioProcessorEditor::updatePresetBoxForFrame()
{
    auto& shown = audioProcessor.shownPreset;

    if (shown.stateRestoreCount.load() != lastSeenStateRestoreCount)
    {
        lastSeenProgram = audioProcessor.getCurrentProgram();
        syncPresetBox();
    }

    const auto current = audioProcessor.getCurrentProgram();
    const auto programChanges = shown.programChangeCount.load();

    if (current != lastSeenProgram || programChanges != lastSeenProgramChangeCount)
    {
        lastSeenProgram = current;
        lastSeenProgramChangeCount = programChanges;
        presetManager.clearShownUserPreset();
        presetBox.setSelectedId (current + 1, juce::dontSendNotification);
    }
}
