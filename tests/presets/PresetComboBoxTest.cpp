/*
 * Tests the preset box from two sides: the menu it builds, compared item by item, and the real
 * popup, opened and used through simulated input. Factory presets are ordinary box items with
 * small IDs, while user presets and commands have menu IDs from 10000 up. Choosing a factory item
 * must reach onChange, whereas a user preset goes through the PresetManager and shows as plain
 * text with no selected ID. The fixture connects processor, manager and box, and records each
 * onChange call so that tests can also prove silence.
 */
#include "presets/PresetComboBox.h"
#include "engine/VelmoraAudioProcessor.h"
#include "presets/FactoryPreset.h"
#include "presets/PresetManager.h"
#include "support/DialogDriver.h"
#include "support/GuiDriver.h"
#include "support/PresetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;
using tarvel::presets::PresetComboBox;
using tarvel::presets::PresetManager;

// IDs from here on belong to the menu and not to the box: +0 is the "none yet" line, +1 saves, +2
// shows the folder. User presets load from +100, rename from +500 and delete from +900, in listing
// order. With 400 presets at most, +100 to +499 ends just before the rename range starts.
constexpr int base = 10000;

// Test windows share one display with tests that rest the real pointer on
// their own windows near the top left; these stay out of that way.
const juce::Point<int> farCorner { 1200, 700 };

/** One menu item as the menu holds it. */
struct Item
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
    bool header;
    bool separator;
    // -1 means the item has no submenu, and 0 means it has an empty one. The two must differ, as
    // the rename and delete entries keep their submenu even with nothing to list.
    int subMenuItems;

    bool operator== (const Item& other) const
    {
        return id == other.id && text == other.text && enabled == other.enabled && ticked == other.ticked
               && header == other.header && separator == other.separator && subMenuItems == other.subMenuItems;
    }

    // GoogleTest uses this to print items when a comparison fails. Plain state is left out, so
    // just the unusual flags appear.
    friend std::ostream& operator<< (std::ostream& out, const Item& item)
    {
        return out << item.id << " '" << item.text << "'" << (item.enabled ? "" : " disabled") << (item.ticked ? " ticked" : "")
                   << (item.header ? " header" : "") << (item.separator ? " separator" : "") << " sub " << item.subMenuItems;
    }
};

Item entry (int id, const char* text, bool enabled = true, bool ticked = false) { return { id, text, enabled, ticked, false, false, -1 }; }
// Separators and headers have ID 0 and count as enabled, because that is how the menu's items
// report themselves.
Item separator() { return { 0, "", true, false, false, true, -1 }; }
Item header (const char* text) { return { 0, text, true, false, true, false, -1 }; }
Item subMenu (const char* text, int items, bool enabled) { return { 0, text, enabled, false, false, false, items }; }

// Reads one level and notes how many items a submenu holds. Tests that care about its content
// fetch it with findSubMenu and pass it in here.
std::vector<Item> topLevelItems (const juce::PopupMenu& menu)
{
    std::vector<Item> items;

    for (juce::PopupMenu::MenuItemIterator iterator (menu); iterator.next();)
    {
        const auto& item = iterator.getItem();
        items.push_back ({ item.itemID,
                           item.text,
                           item.isEnabled,
                           item.isTicked,
                           item.isSectionHeader,
                           item.isSeparator,
                           item.subMenu != nullptr ? item.subMenu->getNumItems() : -1 });
    }

    return items;
}

// The pointer belongs to the menu, so the menu must outlive it. Null comes back both for an
// unknown text and for an item without a submenu.
const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator iterator (menu); iterator.next();)
        if (iterator.getItem().text == text)
            return iterator.getItem().subMenu.get();

    return nullptr;
}

// Item IDs are the table index plus one, the same rule the fixture uses to fill the box. Passing 0
// ticks nothing.
std::vector<Item> factoryItems (int selectedId)
{
    std::vector<Item> items;
    const auto& factory = tarvel::presets::getFactoryPresets();

    for (size_t i = 0; i < factory.size(); ++i)
        items.push_back (entry ((int) i + 1, factory[i].name, true, (int) i + 1 == selectedId));

    return items;
}

class PresetComboBoxTest : public ::testing::Test
{
public:
    PresetComboBoxTest()
    {
        auto context = makePresetContext (processor);
        // Replaces the user folder, so tests that save, rename or delete work on temporary files.
        context.folderOverrides = { folder.path().string() };
        manager = std::make_unique<PresetManager> (std::move (context), &host);

        const auto& factory = tarvel::presets::getFactoryPresets();
        for (size_t i = 0; i < factory.size(); ++i)
            box.addItem (factory[i].name, (int) i + 1);

        box.setTextWhenNothingSelected ("PRESETS");
        // A bare pointer, which is why the manager is declared before the box: members are
        // destroyed in reverse order, so the box goes first.
        box.manager = manager.get();
        // Records the selection at the moment of the call. An empty list later proves that nothing
        // was announced.
        box.onChange = [this]
        { changes.push_back (box.getSelectedId()); };

        host.setSize (600, 400);
        box.setBounds (20, 20, 260, 28);
        host.addAndMakeVisible (box);
        // The popup and the simulated clicks need a component that is really on screen, not just
        // constructed.
        host.addToDesktop (0);
        host.setTopLeftPosition (farCorner);
        host.setVisible (true);
        host.toFront (true);
    }

    ~PresetComboBoxTest() override
    {
        // Open menus are closed while the box and manager they act on still exist, as members are
        // destroyed after this body.
        dismissMenus();
        host.removeFromDesktop();
    }

    std::filesystem::path fileFor (const std::string& stem) const { return folder.path() / (stem + ".trpreset"); }

    // A failed assertion in here ends this helper, not the calling test, which carries on and
    // fails at its next step.
    void openPopup()
    {
        box.showPopup();
        ASSERT_TRUE (waitForMenu());
    }

    VelmoraAudioProcessor processor;
    TemporaryFolder folder;
    juce::Component host;
    std::unique_ptr<PresetManager> manager;
    PresetComboBox box;
    std::vector<int> changes;
};

//==============================================================================
TEST_F (PresetComboBoxTest, MenuWithoutUserPresetsOffersSaveAndShowFolderOnly)
{
    box.setSelectedId (2, juce::dontSendNotification);

    auto expected = factoryItems (2);
    // With no presets the placeholder line is disabled, and so are the rename and delete entries,
    // whose submenus are empty.
    expected.insert (expected.end(), { separator(), header ("User"), entry (base, "No saved presets yet", false), separator(), entry (base + 1, "Save preset..."), subMenu ("Rename preset", 0, false), subMenu ("Delete preset", 0, false), entry (base + 2, "Show preset folder") });

    EXPECT_EQ (topLevelItems (box.createPopupMenu()), expected);
    EXPECT_TRUE (manager->lastListing.empty());
}

TEST_F (PresetComboBoxTest, MenuListsUserPresetsInOrderWithTheirItemIds)
{
    // Written out of order and in mixed case. Plain byte order would put "beta" last, so its place
    // between "Alpha" and "Gamma" below shows that case is ignored.
    for (const auto* name : { "beta", "Alpha", "Gamma" })
        ASSERT_TRUE (writePresetFile (fileFor (name), name));

    // The tick on a user preset follows this name. The box has no selection, hence factoryItems
    // (0) below.
    manager->shownUserPresetName = "Gamma";
    const auto menu = box.createPopupMenu();

    auto expected = factoryItems (0);
    expected.insert (expected.end(), { separator(), header ("User"), entry (base + 100, "Alpha"), entry (base + 101, "beta"), entry (base + 102, "Gamma", true, true), separator(), entry (base + 1, "Save preset..."), subMenu ("Rename preset", 3, true), subMenu ("Delete preset", 3, true), entry (base + 2, "Show preset folder") });
    EXPECT_EQ (topLevelItems (menu), expected);

    const auto* rename = findSubMenu (menu, "Rename preset");
    const auto* remove = findSubMenu (menu, "Delete preset");
    ASSERT_TRUE (rename != nullptr && remove != nullptr);
    // The same position is used in all three ranges, so "beta" is 101 to load, 501 to rename and
    // 901 to delete.
    EXPECT_EQ (topLevelItems (*rename), (std::vector<Item> { entry (base + 500, "Alpha"), entry (base + 501, "beta"), entry (base + 502, "Gamma") }));
    EXPECT_EQ (topLevelItems (*remove), (std::vector<Item> { entry (base + 900, "Alpha"), entry (base + 901, "beta"), entry (base + 902, "Gamma") }));

    // Building the menu also stores the listing it was built from. A chosen ID is an index into
    // that list, so the order must match the menu.
    ASSERT_EQ (manager->lastListing.size(), 3u);
    EXPECT_EQ (manager->lastListing[2].name, "Gamma");
}

TEST_F (PresetComboBoxTest, FactoryItemIsTickedByTextWhenNothingIsSelected)
{
    box.setText ("Pumpy Multi", juce::dontSendNotification);
    box.setSelectedId (0, juce::dontSendNotification);
    // ID 0 shows the name as text with nothing selected, so the tick has to come from comparing
    // that text with the item.
    box.showPreset ("Pumpy Multi", 0, false);

    EXPECT_EQ (topLevelItems (box.createPopupMenu())[5], entry (6, "Pumpy Multi", true, true));

    // Once a user preset of that name is the one shown, the equal text must no longer tick the
    // factory item.
    manager->shownUserPresetName = "Pumpy Multi";
    EXPECT_EQ (topLevelItems (box.createPopupMenu())[5], entry (6, "Pumpy Multi", true, false));
}

TEST_F (PresetComboBoxTest, MenuListsAtMost400UserPresets)
{
    for (int i = 0; i < 401; ++i)
    {
        // Zero-padded so that text order equals number order. P000 to P399 fill the limit and P400
        // is the one cut off.
        const auto name = juce::String::formatted ("P%03d", i).toStdString();
        ASSERT_TRUE (writePresetFile (fileFor (name), name));
    }

    const auto menu = box.createPopupMenu();
    ASSERT_EQ (manager->lastListing.size(), 400u);
    EXPECT_EQ (manager->lastListing.back().name, "P399");

    int userItems = 0;
    for (juce::PopupMenu::MenuItemIterator iterator (menu); iterator.next();)
        if (iterator.getItem().itemID >= base + 100 && iterator.getItem().itemID < base + 500)
            ++userItems;

    EXPECT_EQ (userItems, 400);
    EXPECT_EQ (findSubMenu (menu, "Delete preset")->getNumItems(), 400);

    // An ID past the listing does nothing.
    box.handleMenuResult (base + 900 + 400);
    // Gives a dialog that opens later the chance to appear, otherwise the check for none would
    // pass too early.
    runMessageLoopFor (50);
    EXPECT_EQ (findOpenAlert(), nullptr);
    EXPECT_TRUE (std::filesystem::exists (fileFor ("P400")));
}

//==============================================================================
TEST_F (PresetComboBoxTest, ClickingTheBoxOpensTheFullMenu)
{
    ASSERT_TRUE (writePresetFile (fileFor ("Loud"), "Loud"));
    GuiDriver driver (box);
    driver.click (driver.at (box, box.getLocalBounds().getCentre().toFloat()));

    ASSERT_TRUE (waitForMenu());
    const auto items = menuItems (*findMenuWindows().front());
    // Six factory items, the "User" header, one preset and four commands make 12. Separators are
    // not counted here, unlike in topLevelItems.
    ASSERT_EQ (items.size(), 12u);
    EXPECT_EQ (items[7].text, "Loud");
    EXPECT_EQ (items[11].text, "Show preset folder");
    dismissMenus();
}

TEST_F (PresetComboBoxTest, PopupOpensTheSaveDialog)
{
    ASSERT_TRUE (writePresetFile (fileFor ("Loud"), "Loud"));
    box.setSelectedId (3, juce::dontSendNotification);
    openPopup();

    const auto windows = findMenuWindows();
    ASSERT_EQ (windows.size(), 1u);
    saveSnapshot (*windows[0], "preset-popup.png");

    const auto items = menuItems (*windows[0]);
    ASSERT_GE (items.size(), 12u);
    EXPECT_EQ (items[2].text, "Bass Tightener");
    EXPECT_TRUE (items[2].ticked);
    EXPECT_EQ (items[6].text, "User");
    EXPECT_EQ (items[7].text, "Loud");
    EXPECT_TRUE (items[7].pressable);

    ASSERT_TRUE (chooseMenuItemAndWait ("Save preset..."));
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Save preset");
    EXPECT_TRUE (pressAlertButton (*alert, "Cancel"));
    EXPECT_TRUE (changes.empty());
}

TEST_F (PresetComboBoxTest, ChoosingAUserPresetLoadsItAndShowsItsName)
{
    setPlain (processor, "band3_makeup", 5.0f);
    ASSERT_TRUE (manager->savePreset ("Loud", false).wasOk());
    // Reset after saving, so that the 5.0 found later can come only from the loaded preset.
    setPlain (processor, "band3_makeup", 0.0f);
    box.setSelectedId (2, juce::dontSendNotification);

    openPopup();
    ASSERT_TRUE (chooseMenuItemAndWait ("Loud"));

    EXPECT_FLOAT_EQ (getPlain (processor, "band3_makeup"), 5.0f);
    EXPECT_EQ (box.getText(), "Loud");
    // A user preset is not an item of the box, so it shows as text alone. Selecting an item would
    // also risk an onChange call, which would apply a factory preset over it.
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (processor.shownPreset.get().userPresetName, "Loud");
    EXPECT_TRUE (changes.empty());
}

TEST_F (PresetComboBoxTest, SubmenusOpenTheRenameAndDeleteDialogs)
{
    ASSERT_TRUE (writePresetFile (fileFor ("Loud"), "Loud"));

    openPopup();
    ASSERT_TRUE (chooseMenuItem ("Rename preset"));
    // Choosing a submenu entry opens a second window beside the first, so the test waits for two
    // before picking from it.
    ASSERT_TRUE (waitForMenu (2));
    saveSnapshot (*findMenuWindows().back(), "rename-submenu.png");
    ASSERT_TRUE (chooseMenuItemAndWait ("Loud"));

    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Rename preset");
    // The editor starts with the current name, ready to be changed.
    EXPECT_EQ (alert->getTextEditor ("name")->getText(), "Loud");
    EXPECT_TRUE (pressAlertButton (*alert, "Cancel"));

    openPopup();
    ASSERT_TRUE (chooseMenuItem ("Delete preset"));
    ASSERT_TRUE (waitForMenu (2));
    ASSERT_TRUE (chooseMenuItemAndWait ("Loud"));

    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete preset?");
    EXPECT_TRUE (pressAlertButton (*alert, "Delete"));
    EXPECT_FALSE (std::filesystem::exists (fileFor ("Loud")));
}

TEST_F (PresetComboBoxTest, RefusedChangeRunsNoUserCommandButFactoryItemsStillApply)
{
    ASSERT_TRUE (writePresetFile (fileFor ("Loud"), "Loud"));
    int asked = 0;
    // Counts the questions as well as refusing them, which shows below who asks: saving and
    // loading do, a factory item does not.
    box.canChangePreset = [&asked]
    {
        ++asked;
        return false;
    };
    box.showPreset ("Somewhere", 0, false);

    openPopup();
    ASSERT_TRUE (chooseMenuItemAndWait ("Save preset..."));
    openPopup();
    ASSERT_TRUE (chooseMenuItemAndWait ("Loud"));
    runMessageLoopFor (50);

    EXPECT_EQ (asked, 2);
    EXPECT_EQ (findOpenAlert(), nullptr);
    // Neither a dialog nor a loaded preset, and the text stays as it was: the refusal took effect
    // before anything changed.
    EXPECT_TRUE (processor.shownPreset.get().userPresetName.isEmpty());
    EXPECT_EQ (box.getText(), "Somewhere");

    openPopup();
    ASSERT_TRUE (chooseMenuItemAndWait ("Vocal De-Ess"));
    runMessageLoopFor (50);
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (changes, std::vector<int> { 2 });
}

TEST_F (PresetComboBoxTest, DisabledBoxOpensNoMenuAndOpensAgainOnceEnabled)
{
    box.setEnabled (false);
    box.showPopup();
    runMessageLoopFor (100);
    EXPECT_TRUE (findMenuWindows().empty());
    // The box must not think a menu is open when none appeared. Opening it again below shows that
    // it is still usable.
    EXPECT_FALSE (box.isPopupActive());

    box.setEnabled (true);
    openPopup();
}

TEST_F (PresetComboBoxTest, DismissingTheMenuChangesNothing)
{
    box.setSelectedId (4, juce::dontSendNotification);
    openPopup();
    dismissMenus();

    EXPECT_FALSE (box.isPopupActive());
    EXPECT_EQ (box.getSelectedId(), 4);
    EXPECT_TRUE (changes.empty());
}

//==============================================================================
TEST_F (PresetComboBoxTest, ChoosingAFactoryItemAlwaysAppliesIt)
{
    // Both the manager and the processor remember a user preset name. A factory choice has to
    // clear the two together, or the old name would come back as the one shown.
    manager->shownUserPresetName = "Mine";
    processor.shownPreset.setUserPresetName ("Mine");

    openPopup();
    ASSERT_TRUE (chooseMenuItemAndWait ("Presence Control"));
    runMessageLoopFor (50);
    EXPECT_EQ (changes, std::vector<int> { 5 });
    EXPECT_TRUE (manager->shownUserPresetName.isEmpty());
    EXPECT_TRUE (processor.shownPreset.get().userPresetName.isEmpty());

    // The same item again: the selection does not change, the choice still applies.
    openPopup();
    ASSERT_TRUE (chooseMenuItemAndWait ("Presence Control"));
    runMessageLoopFor (50);
    EXPECT_EQ (changes, (std::vector<int> { 5, 5 }));
    EXPECT_EQ (box.getSelectedId(), 5);

    // Marked by showPreset: applied once, and the mark is gone.
    box.showPreset ("Presence Control", 5, true);
    EXPECT_EQ (box.getReapplyItemId(), 5);
    openPopup();
    ASSERT_TRUE (chooseMenuItemAndWait ("Presence Control"));
    runMessageLoopFor (50);
    EXPECT_EQ (changes, (std::vector<int> { 5, 5, 5 }));
    EXPECT_EQ (box.getReapplyItemId(), 0);
}

TEST_F (PresetComboBoxTest, UserPresetNamedLikeAFactoryItemIsShownAsTextAndTheFactoryItemStillApplies)
{
    ASSERT_TRUE (writePresetFile (fileFor ("Bass Tightener"), "Bass Tightener"));
    box.setSelectedId (3, juce::dontSendNotification);

    openPopup();
    // The last argument picks among items with equal text: 0 is the factory item, which comes
    // first in the menu, and 1 is the user preset.
    ASSERT_TRUE (chooseMenuItemAndWait ("Bass Tightener", 1));
    EXPECT_EQ (processor.shownPreset.get().userPresetName, "Bass Tightener");
    EXPECT_EQ (box.getText(), "Bass Tightener");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_TRUE (changes.empty());

    openPopup();
    const auto items = menuItems (*findMenuWindows().front());
    // The box shows the same text as this item, yet the tick belongs to the user preset.
    EXPECT_FALSE (items[2].ticked);
    ASSERT_TRUE (chooseMenuItemAndWait ("Bass Tightener", 0));
    runMessageLoopFor (50);
    EXPECT_EQ (changes, std::vector<int> { 3 });
    EXPECT_TRUE (processor.shownPreset.get().userPresetName.isEmpty());
}

// The first three fields are the arguments for showPreset, and the last three are what the box
// must report afterwards.
struct ShowCase
{
    const char* name;
    int itemId;
    bool mark;
    int selected;
    const char* text;
    int reapply;
};

// GoogleTest finds this through the type's namespace and uses it to describe a case, for example
// "Renamed_as3_marked".
void PrintTo (const ShowCase& show, std::ostream* out)
{
    *out << juce::String (show.name).replaceCharacter (' ', '_') << "_as" << show.itemId << (show.mark ? "_marked" : "");
}

class PresetComboBoxShowTest : public PresetComboBoxTest,
                               public ::testing::WithParamInterface<ShowCase>
{
};

TEST_P (PresetComboBoxShowTest, ShowsWithoutNotifying)
{
    const auto& show = GetParam();
    // Starts on an item that none of the cases expects, so a call that did nothing would fail them
    // all.
    box.setSelectedId (6, juce::dontSendNotification);
    box.showPreset (show.name, show.itemId, show.mark);
    // Lets notifications that are delivered later arrive before the test claims that there were
    // none.
    runMessageLoopFor (30);

    EXPECT_EQ (box.getSelectedId(), show.selected);
    EXPECT_EQ (box.getText(), show.text);
    EXPECT_EQ (box.getReapplyItemId(), show.reapply);
    EXPECT_TRUE (changes.empty());
}

// An item is selected, and marked for applying again, when its ID is given and the name equals its
// text. "Renamed" with ID 3 fails the second condition and ends up as plain text without a mark. A
// matching name with ID 0 is not looked up either, so a user preset can share a factory name.
INSTANTIATE_TEST_SUITE_P (Cases,
                          PresetComboBoxShowTest,
                          ::testing::Values (ShowCase { "Bass Tightener", 3, false, 3, "Bass Tightener", 0 },
                                             ShowCase { "Bass Tightener", 3, true, 3, "Bass Tightener", 3 },
                                             ShowCase { "Renamed", 3, true, 0, "Renamed", 0 },
                                             ShowCase { "Bass Tightener", 0, false, 0, "Bass Tightener", 0 },
                                             ShowCase { "Mine", 0, true, 0, "Mine", 0 }));
} // namespace
