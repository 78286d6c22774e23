#pragma once

#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace velmora::test
{
/** Drives real alert windows and popup menus the way a user would, through
    their own components: typing into text editors, pressing buttons and
    choosing menu items. */

/** The topmost open alert window, or null. */
inline juce::AlertWindow* findOpenAlert()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (alert->isVisible() && alert->isCurrentlyModal (false))
                return alert;

    return nullptr;
}

/** How many alert windows exist on the desktop, open or not. */
inline int countAlertWindows()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr)
            ++count;

    return count;
}

/** Waits for an alert to open and settle (its own set-up messages delivered,
    as they are before a person could type) and returns it; null after the
    timeout. */
inline juce::AlertWindow* waitForAlert (int timeoutMs = 2000)
{
    runMessageLoopUntil ([]
                         { return findOpenAlert() != nullptr; },
                         timeoutMs);
    runMessageLoopFor (30);
    return findOpenAlert();
}

inline juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == text)
                return button;

    return nullptr;
}

/** The texts of an alert's buttons, in order. */
inline juce::StringArray buttonTexts (juce::Component& alert)
{
    juce::StringArray texts;

    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());

    return texts;
}

/** Clears the alert's "name" editor and types text into it key by key. */
inline bool typeIntoAlert (juce::AlertWindow& alert, const juce::String& text)
{
    auto* editor = alert.getTextEditor ("name");
    if (editor == nullptr)
        return false;

    editor->selectAll();
    editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));

    for (auto c : text)
        editor->keyPressed (juce::KeyPress (0, juce::ModifierKeys(), c));

    return true;
}

/** Clicks the alert's button with this text and lets the alert close and its
    callback run. */
inline bool pressAlertButton (juce::AlertWindow& alert, const juce::String& text)
{
    auto* button = findButton (alert, text);
    if (button == nullptr)
        return false;

    juce::Component::SafePointer<juce::AlertWindow> safeAlert (&alert);
    button->triggerClick();
    runMessageLoopUntil ([&safeAlert]
                         { return safeAlert == nullptr; },
                         2000);
    runMessageLoopFor (20);
    return safeAlert == nullptr;
}

//==============================================================================
/** The popup menu windows on the desktop, oldest first. */
inline std::vector<juce::Component*> findMenuWindows()
{
    std::vector<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* component = desktop.getComponent (i); component->isVisible())
            if (auto* handler = component->getAccessibilityHandler())
                if (handler->getRole() == juce::AccessibilityRole::popupMenu)
                    windows.push_back (component);

    return windows;
}

inline bool waitForMenu (size_t count = 1, int timeoutMs = 2000)
{
    return runMessageLoopUntil ([count]
                                { return findMenuWindows().size() >= count; },
                                timeoutMs);
}

/** One item of an open menu as its accessibility handler describes it. */
struct MenuItemState
{
    juce::String text;
    bool ticked = false;
    bool pressable = false;
};

inline std::vector<MenuItemState> menuItems (juce::Component& menuWindow)
{
    std::vector<MenuItemState> items;

    for (auto* child : menuWindow.getChildren())
    {
        auto* handler = child->getAccessibilityHandler();
        if (handler == nullptr || handler->getTitle().isEmpty())
            continue;

        const auto state = handler->getCurrentState();
        items.push_back ({ handler->getTitle(),
                           state.isChecked(),
                           handler->getActions().contains (juce::AccessibilityActionType::press) });
    }

    return items;
}

/** Presses the item with this text (the occurrence-th such item, counting
    from 0) in the newest menu window that has it; a submenu item opens its
    submenu. False when no open menu has it. */
inline bool chooseMenuItem (const juce::String& text, int occurrence = 0)
{
    auto windows = findMenuWindows();

    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    {
        int seen = 0;

        for (auto* child : (*it)->getChildren())
            if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                if (seen++ == occurrence)
                    return handler->getActions().invoke (juce::AccessibilityActionType::press);
    }

    return false;
}

/** Chooses an item and lets the menu close and deliver its result. */
inline bool chooseMenuItemAndWait (const juce::String& text, int occurrence = 0)
{
    if (! chooseMenuItem (text, occurrence))
        return false;

    runMessageLoopUntil ([]
                         { return findMenuWindows().empty(); },
                         2000);
    runMessageLoopFor (30);
    return true;
}

/** Closes every open menu without a choice. */
inline void dismissMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    runMessageLoopUntil ([]
                         { return findMenuWindows().empty(); },
                         2000);
    runMessageLoopFor (30);
}

/** Writes a PNG of the component under the test output folder. */
inline juce::File saveSnapshot (juce::Component& component, const juce::String& fileName)
{
    const auto folder = juce::File (VELMORA_TEST_OUTPUT_DIR).getChildFile ("presets");
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);
    file.deleteFile();

    const auto image = component.createComponentSnapshot (component.getLocalBounds());
    juce::FileOutputStream stream (file);

    if (stream.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, stream);

    return file;
}
} // namespace velmora::test
