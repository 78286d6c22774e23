#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tarvel::presets
{
/** What the preset box shows: a factory program index or a user preset name.

    The processor owns one, so it outlives any editor and travels in the saved
    state. `index` and `userPresetName` form one pair read and written only under
    `lock`; the two counters live outside the lock and only ever go up, so an
    editor can notice once per frame that someone else replaced the pair.

    The user preset name is display text only: it comes from saved states that
    may have been made anywhere, so nothing may build a file path from it.
*/
struct ShownPreset
{
    /** A copy of the pair. */
    struct Shown
    {
        int index = -1;
        juce::String userPresetName;
    };

    /** Copies the pair under the lock. */
    Shown get() const;

    /** Sets both members, then counts one state restore. For state loading only. */
    void set (int newIndex, const juce::String& newUserPresetName);

    /** Shows a factory program (clearing the user preset name), then counts one
        program change. */
    void showProgram (int programIndex);

    /** Sets only the name; no counter changes. */
    void setUserPresetName (const juce::String& newUserPresetName);

    /** Empties only the name; no counter changes. */
    void clearUserPresetName();

    mutable juce::SpinLock lock;
    int index = -1;
    juce::String userPresetName;
    std::atomic<int> stateRestoreCount { 0 };
    std::atomic<int> programChangeCount { 0 };
};
} // namespace tarvel::presets
