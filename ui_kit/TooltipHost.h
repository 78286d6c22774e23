#pragma once

#include "ui_kit/SharedSettings.h"
#include "ui_kit/TooltipCardWindow.h"

namespace orvan::ui
{
/** One per editor: owns the tooltip card window, follows the shared
    "showTooltips" setting in every editor of the process, and adds the
    tooltip and update items to the editor's options menu. */
class TooltipHost : public detail::SharedSettingsFile::TooltipsListener
{
public:
    explicit TooltipHost (juce::Component& owner);
    ~TooltipHost() override;

    void tooltipsSettingChanged (bool on) override;

    /** Adds "OPTIONS", "Show tooltips" and "Check for updates". */
    void addOptionsItems (juce::PopupMenu& menu);

    /** Adds "Keyboard shortcuts…", which runs action while the owner exists. */
    void addShortcutsItem (juce::PopupMenu& menu, std::function<void()> action);

    /** Mirrors the tips state on an attached on-screen switch, if any. */
    void updateToggleButton();

    TooltipCardWindow& getWindow() noexcept { return *window; }

    juce::Component::SafePointer<juce::Component> toggleButton;
    std::function<void (bool)> onChange;

private:
    void toggleShowTooltips();
    void countTooltipsOffHint();

    juce::Component& owner;
    SharedSettings settings;
    std::unique_ptr<TooltipCardWindow> window;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipHost)
};
} // namespace orvan::ui
