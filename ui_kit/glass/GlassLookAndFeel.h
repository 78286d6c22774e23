#pragma once

#include "ui_kit/glass/GlassFonts.h"
#include "ui_kit/glass/GlassPalette.h"
#include "ui_kit/glass/GlassPills.h"
#include "ui_kit/glass/ScopedTransparencyLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace orvan::glass
{
/** One slot of the knob surface cache. */
struct GlassSurfaceEntry
{
    int diameter = 0; // 0 while the slot is empty
    juce::uint32 colourKey = 0;
    juce::Image image;
    float scale = 0.0f;
    std::uint64_t lastUse = 0;
};

/** The kit's look-and-feel: dark palette, kit fonts and glass drawing for
    buttons, combo boxes, sliders and slider value labels. Knob and thumb
    bodies come from a small cache of pre-rendered surfaces, keyed by diameter,
    quantised accent and pixel scale. Message thread only. */
class GlassLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr int surfaceSlotCount = 24;

    GlassLookAndFeel();
    ~GlassLookAndFeel() override = default;

    /** Sets the accent pair and the colour ids that follow it; repaints nothing. */
    void setAccentColours (juce::Colour newAccent, juce::Colour newSecondary);

    juce::Colour getAccent() const noexcept { return accent; }
    juce::Colour getSecondaryAccent() const noexcept { return secondaryAccent; }

    /** The knob surface of a diameter for the current accent at a pixel scale.
        The reference stays valid until the next call. */
    const juce::Image& getGlassSurface (int diameter, float scale);

    /** The accent's cache key: its hue, saturation and brightness quantised. */
    static juce::Colour quantiseAccent (juce::Colour colour) noexcept;

    const std::array<GlassSurfaceEntry, surfaceSlotCount>& getSurfaceSlots() const noexcept { return surfaces; }
    std::uint64_t getSurfaceUseCounter() const noexcept { return useCounter; }

    // juce::Button::LookAndFeelMethods
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // juce::PopupMenu::LookAndFeelMethods
    juce::Font getPopupMenuFont() override;

    // juce::ComboBox::LookAndFeelMethods
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // juce::Label::LookAndFeelMethods
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // juce::Slider::LookAndFeelMethods
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

protected:
    juce::Colour accent { 0xffff4a2b };
    juce::Colour secondaryAccent { 0xffff7861 };

private:
    void renderSurface (GlassSurfaceEntry& slot, int diameter, float scale, juce::Colour key);

    std::array<GlassSurfaceEntry, surfaceSlotCount> surfaces;
    std::uint64_t useCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassLookAndFeel)
};
} // namespace orvan::glass
