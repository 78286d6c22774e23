#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvan::ui
{
/** An overlay over the whole editor listing its keyboard shortcuts and mouse
    gestures on a centred card; Escape or a click outside the card closes it. */
class ShortcutSheet : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    /** One register line: keys as shown, what they do, the section they sit
        in, and optionally the key presses and the action they trigger. */
    struct Entry
    {
        juce::String keysLabel;
        juce::String description;
        juce::String section;
        juce::Array<juce::KeyPress> keys;
        std::function<void()> action;
    };

    /** The scrolling list of rows inside the card. */
    class ListComponent : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;

        /** The height the rows need. */
        int layoutRows() const;

        std::vector<Entry> entries;
        int keyColumnWidth = 150;
    };

    ShortcutSheet();
    ~ShortcutSheet() override;

    /** Hides the sheet, then runs onDismiss. */
    void dismiss();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void parentSizeChanged() override;

    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    ListComponent& getList() noexcept { return list; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    std::function<void()> onDismiss;

    /** Whether a label token is drawn as a key cap rather than a plain word. */
    static bool isKeyCap (const juce::String& token);

    /** The width a keys label takes in a row. */
    static float measureKeysLabel (const juce::String& label);

private:
    juce::Rectangle<int> card;
    juce::Viewport viewport;
    ListComponent list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutSheet)
};
} // namespace orvan::ui
