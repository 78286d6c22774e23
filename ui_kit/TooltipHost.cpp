/*
 * Keeps one editor's tooltip window, stored settings, options menu and optional on-screen switch
 * agreed on whether tips are on. A change comes through toggleShowTooltips, which applies, stores
 * and announces it, or through tooltipsSettingChanged, which applies an announced change without
 * storing it. Both set the window first, because updateToggleButton reads the state back from it.
 * Menu actions can outlive the host, so they test for it before they run.
 */
#include "ui_kit/TooltipHost.h"

namespace orvan::ui
{
TooltipHost::TooltipHost (juce::Component& o)
    : owner (o), window (std::make_unique<TooltipCardWindow> (&o, 850))
{
    settings.reload();
    window->setTooltipsEnabled (settings.getBool ("showTooltips"));
    // Three showings less those already counted: 1 stored leaves 2, while 5 stored would give -2
    // and is raised to 0.
    window->hintBudget = juce::jmax (3 - settings.getTooltipsOffHintShown(), 0);
    window->onHintShown = [this]
    { countTooltipsOffHint(); };
    settings.addTooltipsListener (this);
}

// The flag goes false first so that pending menu actions do nothing; the listener is removed
// before the window goes, because tooltipsSettingChanged uses the window.
TooltipHost::~TooltipHost()
{
    *alive = false;
    settings.removeTooltipsListener (this);
    onChange = nullptr;
    toggleButton = nullptr;
    window.reset();
}

void TooltipHost::tooltipsSettingChanged (bool on)
{
    window->setTooltipsEnabled (on);
    updateToggleButton();
}

void TooltipHost::addOptionsItems (juce::PopupMenu& menu)
{
    menu.addSectionHeader ("OPTIONS");

    // Menu actions run after the menu has closed: they check that both the
    // host and its owner are still there.
    const auto guard = [this, weakAlive = std::weak_ptr<bool> (alive), safeOwner = juce::Component::SafePointer<juce::Component> (&owner)] (std::function<void (TooltipHost&)> f)
    {
        return [this, weakAlive, safeOwner, f]
        {
            if (auto a = weakAlive.lock(); a != nullptr && *a && safeOwner != nullptr)
                f (*this);
        };
    };

    menu.addItem ("Show tooltips", true, window->areTooltipsEnabled(), guard ([] (TooltipHost& h)
                                                                              { h.toggleShowTooltips(); }));

    // Captured while the menu is built, so a click stores the opposite of the tick the user saw,
    // even if the setting has changed since.
    const bool shown = settings.getBool ("checkForUpdates");
    menu.addItem ("Check for updates", true, shown, guard ([shown] (TooltipHost& h)
                                                           { h.settings.setValue ("checkForUpdates", ! shown); }));
}

void TooltipHost::addShortcutsItem (juce::PopupMenu& menu, std::function<void()> action)
{
    menu.addItem (juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"),
                  true,
                  false,
                  [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), action = std::move (action)]
                  {
                      if (safeOwner != nullptr && action)
                          action();
                  });
}

void TooltipHost::toggleShowTooltips()
{
    const bool on = ! window->areTooltipsEnabled();
    window->setTooltipsEnabled (on);
    updateToggleButton();
    settings.setValue ("showTooltips", on);
    settings.getFile().notifyTooltipsListeners (on);
}

void TooltipHost::countTooltipsOffHint()
{
    settings.setValue ("tooltipsOffHintShown", settings.getTooltipsOffHintShown() + 1);
}

void TooltipHost::updateToggleButton()
{
    // Null when no switch is attached, when it has been deleted or when it is not a juce::Button;
    // onChange is not called then either.
    auto* button = dynamic_cast<juce::Button*> (toggleButton.getComponent());
    if (button == nullptr)
        return;

    const bool on = window->areTooltipsEnabled();
    button->setToggleState (on, juce::dontSendNotification);
    button->setTooltip (juce::String::fromUTF8 (on ? "Tooltips on \xe2\x80\x94 click to turn them off" : "Tooltips off \xe2\x80\x94 click to turn them on"));
    button->repaint();
    if (onChange)
        onChange (on);
}
} // namespace orvan::ui
