#include "presets/ShownPreset.h"

namespace tarvel::presets
{
ShownPreset::Shown ShownPreset::get() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return { index, userPresetName };
}

void ShownPreset::set (int newIndex, const juce::String& newUserPresetName)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        index = newIndex;
        userPresetName = newUserPresetName;
    }

    // Raised after the pair is written, so a reader that sees the new count
    // also sees the new pair.
    stateRestoreCount.fetch_add (1);
}

void ShownPreset::showProgram (int programIndex)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        index = programIndex;
        userPresetName.clear();
    }

    programChangeCount.fetch_add (1);
}

void ShownPreset::setUserPresetName (const juce::String& newUserPresetName)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    userPresetName = newUserPresetName;
}

void ShownPreset::clearUserPresetName()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    userPresetName.clear();
}
} // namespace tarvel::presets
