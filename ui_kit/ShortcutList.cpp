/*
 * Collects shortcut and gesture rows in the order they are added, each with its keys, label,
 * description and action. addKey() derives the label from the key press, and both it and
 * addGestureRows() go through addEntry(), which files the row under whatever section holds at that
 * moment. Set section before adding the rows that belong to it.
 */
#include "ui_kit/ShortcutList.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvan::ui
{
void ShortcutList::addEntry (juce::Array<juce::KeyPress> keys, const juce::String& keysLabel, const juce::String& description, std::function<void()> action)
{
    entries.push_back ({ keysLabel, description, section, std::move (keys), std::move (action) });
}

void ShortcutList::addKey (const juce::KeyPress& key, const juce::String& description, std::function<void()> action)
{
    addEntry (toKeyPressArray ({ key }), keysLabelFor (key), description, std::move (action));
}

void ShortcutList::addGestureRows()
{
    // Two labels depend on the host: with CTRL as the command key, fine adjust reads "CTRL + drag"
    // in Pro Tools and "SHIFT + drag" elsewhere, and reset reads "ALT + click" in place of "CTRL +
    // click".
    const bool proTools = juce::PluginHostType().isProTools();
    // This stays set on return, so later rows also land here until the caller changes it.
    section = "CONTROLS";
    addEntry ({}, "Drag", "Adjust", {});
    addEntry ({}, proTools ? commandKeyName() + " + drag" : "SHIFT + drag", "Fine adjust, 10x finer", {});
    addEntry ({}, "Wheel", "Step on the parameter grid", {});
    addEntry ({}, "SHIFT + wheel", "Fine steps", {});
    addEntry ({}, "Double-click", "Reset to default; value box: type an exact value", {});
    addEntry ({}, proTools ? "ALT + click" : commandKeyName() + " + click", "Reset to default", {});
    addEntry ({}, "ARROWS", "Nudge one grid step; SHIFT = fine", {});
}

juce::String ShortcutList::commandKeyName()
{
#if JUCE_MAC
    return "CMD";
#else
    return "CTRL";
#endif
}

juce::String ShortcutList::keysLabelFor (const juce::KeyPress& key)
{
    juce::StringArray words;
    const auto mods = key.getModifiers();
    if (mods.isCommandDown())
        words.add (commandKeyName());
    if (mods.isAltDown())
        words.add ("ALT");
    if (mods.isShiftDown())
        words.add ("SHIFT");

    const int code = key.getKeyCode();
    const auto character = key.getTextCharacter();

    // Named keys are tested before the text character, because a character such as 127 would pass
    // the >= 33 test and print as an unreadable mark. A key with code 'z' (122) and no text
    // character reaches the last branch and gives "Z".
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
        words.add ("DELETE");
    else if (code == juce::KeyPress::tabKey)
        words.add ("TAB");
    else if (code == juce::KeyPress::returnKey)
        words.add ("ENTER");
    else if (code == juce::KeyPress::escapeKey)
        words.add ("ESC");
    else if (code == juce::KeyPress::spaceKey)
        words.add ("SPACE");
    else if (code == juce::KeyPress::leftKey)
        words.add ("LEFT");
    else if (code == juce::KeyPress::upKey)
        words.add ("UP");
    else if (code == juce::KeyPress::rightKey)
        words.add ("RIGHT");
    else if (code == juce::KeyPress::downKey)
        words.add ("DOWN");
    else if (character >= 33)
        words.add (juce::String::charToString (character).toUpperCase());
    else if (code <= 32 || code > 126)
        words.add (key.getTextDescription().toUpperCase());
    else
        words.add (juce::String::charToString ((juce::juce_wchar) code).toUpperCase());

    return words.joinIntoString (" ");
}

juce::Array<juce::KeyPress> toKeyPressArray (std::initializer_list<juce::KeyPress> keys)
{
    juce::Array<juce::KeyPress> result;
    for (const auto& k : keys)
        result.add (k);
    return result;
}
} // namespace orvan::ui
