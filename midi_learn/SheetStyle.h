#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvel::midi
{
/** The controller sheet's own colours, fonts and measures. Copies take every
    field but the scale, which stays the destination's. */
struct SheetStyle
{
    enum Role
    {
        title = 0,
        listText = 1,
        value = 2,
        word = 3,
        caption = 4,
        note = 5
    };

    SheetStyle() = default;
    SheetStyle (const SheetStyle& other);
    SheetStyle& operator= (const SheetStyle& other);

    /** The process-wide default style (scale 1). */
    static const SheetStyle& getDefault();

    /** The font of a role at the current scale: the provider's when there is one. */
    juce::Font getFont (int role) const;

    /** Upper case for titles and captions where the style asks for it. */
    juce::String transformText (int role, const juce::String& text) const;

    float getTextWidth (int role, const juce::String& text) const;

    /** Draws the transformed text in a role's font, with an ellipsis when it does not fit. */
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int role, juce::Colour colour, juce::Justification justification) const;

    std::function<juce::Font (int role, float scale)> fontProvider;
    juce::Colour backdrop { 0xcc000000 }, panel { 0xff0b0d11 }, well { 0xff050608 }, panelEdge { 0xff272c35 }, rule { 0xff1a1e25 },
        textStrong { 0xfff2f5f8 }, text { 0xffc4cad3 }, textMuted { 0xff79818c }, textFaint { 0xff4e555f }, titleText { 0xffc4cad3 },
        accent { 0xfff2f5f8 }, accentSoft { 0xff86d4f2 };
    float cornerRadius = 8.0f;
    float underlineThickness = 1.0f;
    bool upperCaseTitle = true, upperCaseCaptions = true;
    float minScale = 0.75f, maxScale = 2.0f;
    float scale = 1.0f;

private:
    void copyFrom (const SheetStyle& other);
};

/** A flat word used as a button on the controller sheet: no frame, the
    sheet's colours, underlined while on or focused. */
class ControllerWord : public juce::Button
{
public:
    ControllerWord (const juce::String& text, const juce::String& helpText);
    ~ControllerWord() override;

    /** The style to draw with (null: the default). It must outlive the word. */
    void setStyle (const SheetStyle* styleToUse) noexcept { style = styleToUse; }
    const SheetStyle& getStyle() const noexcept { return style != nullptr ? *style : SheetStyle::getDefault(); }

    /** The shown text's width in the word font, plus a little. */
    int getPreferredWidth() const;

    /** The text painted and measured: displayText when set, else the button text. */
    juce::String getShownText() const { return displayText.isNotEmpty() ? displayText : getButtonText(); }

    juce::Justification justification { juce::Justification::centredLeft };
    bool quiet = false;
    juce::String displayText;

protected:
    void paintButton (juce::Graphics& g, bool mouseOver, bool pressed) override;

private:
    const SheetStyle* style = nullptr;
};
} // namespace tarvel::midi
