/*
 * Builds the preset menu and turns the chosen ID back into an action. showPopup opens what
 * createPopupMenu built, and the result arrives later in handleMenuResult, which calls the manager
 * or selects one of the box's own items. Load, rename and delete IDs are indexes into
 * manager->lastListing, so a result must be decoded against the listing its menu was built from.
 * The box shows either a selected item or free text with ID 0.
 */
#include "presets/PresetComboBox.h"

#include "presets/PresetManager.h"

namespace tarvel::presets
{
namespace
{
juce::String toJuceString (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

// Finds the text label among the box's children, since juce::ComboBox offers no accessor for it.
// Null when there is none.
juce::Label* findLabel (juce::Component& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}
} // namespace

PresetComboBox::PresetComboBox()
    : juce::ComboBox (juce::String())
{
}

PresetComboBox::~PresetComboBox()
{
    canChangePreset = nullptr;
}

//==============================================================================
juce::PopupMenu PresetComboBox::createPopupMenu()
{
    // Works on a copy, so the user section does not pile up in the box's own items. The manager
    // must be set; showPopup checks that first.
    juce::PopupMenu menu (*getRootMenu());

    const auto selected = getSelectedId();
    // Free text without a user preset behind it has no selected ID, so an item with the same text
    // gets the tick instead.
    const auto tickByText = selected == 0 && manager->shownUserPresetName.isEmpty();
    const auto shownText = getText();

    for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
    {
        auto& item = iterator.getItem();

        // Separators and headers have ID 0 and cannot be ticked.
        if (item.itemID != 0)
            item.isTicked = item.itemID == selected || (tickByText && item.text == shownText);
    }

    auto listing = manager->getStore().listPresets();
    // The cap keeps the ID blocks apart: 400 entries fill load offsets 100 to 499, and a 401st
    // would land on 500, the first rename offset.
    if (listing.size() > (size_t) maxListedPresets)
        listing.resize ((size_t) maxListedPresets);

    manager->lastListing = std::move (listing);
    const auto& presets = manager->lastListing;

    if (menu.getNumItems() > 0)
        menu.addSeparator();

    menu.addSectionHeader ("User");

    if (presets.empty())
        menu.addItem (firstUserItemId + noPresetsItem, "No saved presets yet", false, false);

    // The position in lastListing is part of the ID, so the order must stay as listed until the
    // result has been handled.
    for (size_t i = 0; i < presets.size(); ++i)
        menu.addItem (firstUserItemId + loadItems + (int) i,
                      toJuceString (presets[i].name),
                      true,
                      PresetManager::namesMatch (presets[i].name, manager->shownUserPresetName));

    menu.addSeparator();
    menu.addItem (firstUserItemId + saveItem, "Save preset...");

    auto buildPresetSubMenu = [this, &presets] (int offset)
    {
        juce::PopupMenu subMenu;

        for (size_t i = 0; i < presets.size(); ++i)
            subMenu.addItem (firstUserItemId + offset + (int) i, toJuceString (presets[i].name));

        return subMenu;
    };

    menu.addSubMenu ("Rename preset", buildPresetSubMenu (renameItems), ! presets.empty());
    menu.addSubMenu ("Delete preset", buildPresetSubMenu (deleteItems), ! presets.empty());
    menu.addItem (firstUserItemId + showFolderItem, "Show preset folder");

    return menu;
}

void PresetComboBox::showPopup()
{
    if (manager == nullptr)
    {
        juce::ComboBox::showPopup();
        return;
    }

    if (! isEnabled())
    {
        // The base marks the menu as open before it asks for it; clear that,
        // or the box would never open again once enabled.
        hidePopup();
        return;
    }

    auto menu = createPopupMenu();
    auto& boxLookAndFeel = getLookAndFeel();
    menu.setLookAndFeel (&boxLookAndFeel);

    juce::Label temporaryLabel;
    auto* boxLabel = findLabel (*this);

    // The look and feel takes the label by reference, so a box without one passes a temporary
    // label of its own size.
    if (boxLabel == nullptr)
    {
        temporaryLabel.setSize (getWidth(), getHeight());
        boxLabel = &temporaryLabel;
    }

    // The call returns before the user has chosen, and the editor may close meanwhile; the safe
    // pointer then turns the result into a no-op.
    menu.showMenuAsync (boxLookAndFeel.getOptionsForComboBoxPopupMenu (*this, *boxLabel),
                        [safeBox = juce::Component::SafePointer<PresetComboBox> (this)] (int result)
                        {
                            if (safeBox != nullptr)
                                safeBox->handleMenuResult (result);
                        });
}

void PresetComboBox::handleMenuResult (int result)
{
    // The hook or a manager command may end in this box being deleted, so it is checked again
    // before each later use of its members.
    juce::Component::SafePointer<PresetComboBox> safeBox (this);
    hidePopup();

    // With the default base of 10000, result 10503 gives offset 503, which is rename for listing
    // entry 3.
    const auto offset = result - firstUserItemId;

    if (result == 0)
    {
    }
    else if (manager != nullptr && offset >= 0 && offset < userRangeSize)
    {
        if (canChangePreset && ! canChangePreset())
        {
        }
        else if (safeBox != nullptr)
        {
            auto& presetManager = *manager;
            const auto& listing = presetManager.lastListing;

            auto listed = [&listing] (int index) -> const PresetEntry*
            {
                // Null for an index outside the current listing, in which case the command is
                // dropped.
                return juce::isPositiveAndBelow (index, (int) listing.size()) ? &listing[(size_t) index] : nullptr;
            };

            if (offset == saveItem)
            {
                presetManager.askSave();
            }
            else if (offset == showFolderItem)
            {
                presetManager.showPresetFolder();
            }
            else if (offset >= loadItems && offset < renameItems)
            {
                if (const auto* entry = listed (offset - loadItems))
                    presetManager.loadUserPreset (PresetEntry (*entry));
            }
            else if (offset >= renameItems && offset < deleteItems)
            {
                if (const auto* entry = listed (offset - renameItems))
                    presetManager.askRename (PresetEntry (*entry));
            }
            else if (offset >= deleteItems)
            {
                if (const auto* entry = listed (offset - deleteItems))
                    presetManager.confirmDelete (PresetEntry (*entry));
            }

            // Puts the shown user preset's name back in the box; without one, the box stays as it
            // is.
            if (safeBox != nullptr)
                showShownUserPreset();
        }
    }
    else
    {
        // A choice from the box's own items ends the user preset's claim to be shown, and the mark
        // below goes too because the item is now really applied.
        if (manager != nullptr)
            manager->clearShownUserPreset();

        reapplyItemId = 0;

        if (result == getSelectedId())
        {
            // Selecting the same item again sends no change, yet the box may
            // show it without it being applied (a user preset or a restored
            // state changed the settings since): apply it explicitly.
            setSelectedId (result, juce::dontSendNotification);
            reapplySelectedItem();
        }
        else
        {
            setSelectedId (result, juce::sendNotificationAsync);
        }
    }

    if (safeBox != nullptr)
        if (auto* handler = getAccessibilityHandler())
            handler->grabFocus();
}

bool PresetComboBox::showShownUserPreset()
{
    if (manager == nullptr || manager->shownUserPresetName.isEmpty())
        return false;

    // Shown as free text even when a factory item has the same name:
    // selecting that item would claim a factory preset is active.
    showFreeText (manager->shownUserPresetName);
    return true;
}

void PresetComboBox::reapplySelectedItem()
{
    // Posted rather than called directly, so onChange arrives after this handler has finished, as
    // it does for a changed selection.
    juce::MessageManager::callAsync ([safeBox = juce::Component::SafePointer<PresetComboBox> (this)]
                                     {
                                         if (safeBox != nullptr && safeBox->onChange)
                                             safeBox->onChange(); });
}

void PresetComboBox::showPreset (const juce::String& name, int itemId, bool mark)
{
    reapplyItemId = 0;

    for (int i = 0; i < getNumItems(); ++i)
    {
        // Both ID and text must match: if the item with this ID now carries another name, the name
        // is shown as free text instead of selecting the wrong item.
        if (itemId > 0 && getItemId (i) == itemId && getItemText (i) == name)
        {
            setSelectedId (itemId, juce::dontSendNotification);

            if (mark)
                reapplyItemId = itemId;

            return;
        }
    }

    showFreeText (name);
}

void PresetComboBox::showFreeText (const juce::String& text)
{
    // Clearing the selection also empties the label, so the text has to be set afterwards. getText
    // then returns it, which createPopupMenu uses for its tick.
    setSelectedId (0, juce::dontSendNotification);

    if (auto* boxLabel = findLabel (*this))
        boxLabel->setText (text, juce::dontSendNotification);

    repaint();
}
} // namespace tarvel::presets
