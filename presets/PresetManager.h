#pragma once

#include "presets/PresetContext.h"
#include "presets/PresetData.h"
#include "presets/PresetResult.h"
#include "presets/PresetStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvel::presets
{
/**
    The editor-owned controller behind the preset box: saves the current
    settings as a user preset, loads, renames and deletes user presets, opens
    the preset folder, and runs the dialogs these need.

    Every dialog is asynchronous: an action that needs an answer opens a dialog
    and returns; the rest runs in the dialog's callback, which holds the shared
    alive flag and does nothing once the manager is gone. Destroying the manager
    dismisses and deletes every dialog it still has open, without running its
    action. Every failure is shown once, in an alert titled after the action,
    with the operation's message. Message thread only.
*/
class PresetManager
{
public:
    /** Takes over the context, places its dialogs over dialogOwner (which must
        outlive the manager), and takes up the user preset the processor's
        record shows. */
    PresetManager (PresetContext context, juce::Component* dialogOwner);
    ~PresetManager();

    //==============================================================================
    /** The user preset the processor's record shows becomes the shown one (none
        without a record). */
    void pullShownUserPreset();

    /** No user preset is shown any more, here and in the processor's record. */
    void clearShownUserPreset();

    /** True when shownName is not empty and is exactly entryName. */
    static bool namesMatch (const std::string& entryName, const juce::String& shownName);

    //==============================================================================
    /** Asks for a name, then saves; an existing name asks "Replace preset?". */
    void askSave();

    /** Asks for a new name for the entry's preset, then renames it. */
    void askRename (const PresetEntry& entry);

    /** Asks whether to delete the entry's preset, then deletes it. */
    void confirmDelete (const PresetEntry& entry);

    /** Reads the entry's file and applies it as one batch. */
    PresetResult loadUserPreset (const PresetEntry& entry);

    /** Opens the first preset folder in the file browser, creating it if
        needed. When it cannot be created or opened, an alert gives its full
        path instead. */
    void showPresetFolder();

    //==============================================================================
    /** Saves the current settings under the trimmed name; without overwrite an
        existing preset of that name fails with PresetResult::alreadyExists. */
    PresetResult savePreset (const juce::String& name, bool overwrite);

    /** What the Save dialog does with the typed name. */
    void saveFromDialog (const juce::String& typedName);

    /** What confirming "Replace preset?" does: saves the settings current now. */
    void replacePreset (const juce::String& typedName);

    /** Gives the entry's preset a new name; a failure is shown and returned. */
    PresetResult renamePreset (const PresetEntry& entry, const juce::String& typedName);

    /** Deletes the entry's preset file; a failure is shown and returned. */
    PresetResult deletePreset (const PresetEntry& entry);

    /** Sets every preset parameter between the context's batch hooks: to the
        preset's value, or to its default when the preset does not name it. */
    void applyLoadedPreset (const PresetData& preset);

    //==============================================================================
    /** A fresh snapshot of where presets live. */
    PresetStore getStore() const;

    /** The parameters presets save and load. */
    std::vector<juce::AudioProcessorParameterWithID*> collectParameters() const;

    /** The current settings as a preset named exactly name. */
    PresetData capturePreset (const std::string& name) const;

    const PresetContext& getContext() const noexcept { return context; }

    /** The dialogs this manager opened that are still open. */
    std::vector<juce::AlertWindow*> getOpenDialogs() const;

    //==============================================================================
    /** Called with the shown name after a user preset was loaded. */
    std::function<void (const juce::String&)> onUserPresetLoaded;

    /** Called after a successful save, rename or delete. */
    std::function<void()> onPresetsChanged;

    /** Opens a folder in the file browser, false when it could not; replaceable
        so tests need no desktop. */
    std::function<bool (const juce::File&)> revealFolder;

    /** The user presets listed for the latest popup menu; menu items index into it. */
    std::vector<PresetEntry> lastListing;

    /** The user preset this manager considers shown; empty = none. */
    juce::String shownUserPresetName;

    //==============================================================================
    /** The dialog building blocks, each over the dialog owner. */
    juce::AlertWindow* createDialog (const juce::String& title, const juce::String& message);
    void askForName (const juce::String& title,
                     const juce::String& prompt,
                     const juce::String& initialText,
                     const juce::String& buttonText,
                     std::function<void (const juce::String&)> onName);
    void askToConfirm (const juce::String& title,
                       const juce::String& message,
                       const juce::String& buttonText,
                       std::function<void()> onConfirm);
    void showError (const juce::String& title, const std::string& message);

private:
    void openModally (juce::AlertWindow& window, std::function<void (int)> onResult);

    PresetContext context;
    juce::Component* dialogOwner = nullptr;
    std::vector<juce::Component::SafePointer<juce::AlertWindow>> openDialogs;
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace tarvel::presets
