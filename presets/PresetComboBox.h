#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvel::presets
{
class PresetManager;

/**
    The preset selector. Its own items are the factory presets; when it opens
    it builds a larger menu: the factory items, a "User" section listing the
    user presets on disk, and the save, rename, delete and show-folder commands.

    Factory choices go through the ordinary selection and onChange; choosing a
    factory item always applies it, also when it is the item already selected.
    User-preset commands go to the manager. Without a manager the box behaves as
    a plain juce::ComboBox. Message thread only.
*/
class PresetComboBox : public juce::ComboBox
{
public:
    /** Menu item IDs, as offsets from firstUserItemId. */
    enum UserItemOffset
    {
        noPresetsItem = 0,
        saveItem = 1,
        showFolderItem = 2,
        loadItems = 100,
        renameItems = 500,
        deleteItems = 900,
        userRangeSize = 1300
    };

    /** The most user presets the menu lists. */
    static constexpr int maxListedPresets = 400;

    PresetComboBox();
    ~PresetComboBox() override;

    /** Opens the full menu (lists the preset folders anew) instead of the plain item list. */
    void showPopup() override;

    /** The menu showPopup opens; it also stores the listing in the manager. */
    juce::PopupMenu createPopupMenu();

    /** Shows a preset without notifying anyone: selects the item when itemId
        names an item with exactly this text, else shows the name as free text.
        With mark set, the selected item is remembered as shown but not applied. */
    void showPreset (const juce::String& name, int itemId, bool mark);

    /** Shows the manager's shown user preset as free text, without
        notification; false (and nothing changed) when there is none. */
    bool showShownUserPreset();

    /** The menu's result (0 when dismissed), as the open menu delivers it. */
    void handleMenuResult (int result);

    /** The factory item showPreset last marked; 0 = none. */
    int getReapplyItemId() const noexcept { return reapplyItemId; }

    /** Asked before every user-preset command; false cancels it. Empty = allowed. */
    std::function<bool()> canChangePreset;

    /** The editor's preset manager; not owned. */
    PresetManager* manager = nullptr;

    /** Base of the user section's item IDs. */
    int firstUserItemId = 10000;

private:
    void showFreeText (const juce::String& text);
    void reapplySelectedItem();

    int reapplyItemId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComboBox)
};
} // namespace tarvel::presets
