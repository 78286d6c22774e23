#pragma once

#include "ui_kit/ShortcutSheet.h"

#include <initializer_list>

namespace orvan::ui
{
/** An editor's register of shortcuts and gestures: it fills the shortcut
    sheet and drives the editor's own key handling. */
class ShortcutList
{
public:
    /** Appends an entry under the current section. */
    void addEntry (juce::Array<juce::KeyPress> keys, const juce::String& keysLabel, const juce::String& description, std::function<void()> action);

    /** Appends an entry for one key press, labelled from the key itself. */
    void addKey (const juce::KeyPress& key, const juce::String& description, std::function<void()> action);

    /** Sets the section to "CONTROLS" and adds the rows that explain the feel of every knob. */
    void addGestureRows();

    /** The name of the command key as the keyboard shows it: "CMD" on macOS, "CTRL" elsewhere. */
    static juce::String commandKeyName();

    /** The label shown for a key press, for example "CTRL SHIFT Z". */
    static juce::String keysLabelFor (const juce::KeyPress& key);

    juce::String section;
    std::vector<ShortcutSheet::Entry> entries;
};

/** Collects key presses for an entry that several keys trigger. */
juce::Array<juce::KeyPress> toKeyPressArray (std::initializer_list<juce::KeyPress> keys);
} // namespace orvan::ui
