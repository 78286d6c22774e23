#pragma once

#include "art_store/ArtSet.h"
#include "ui_kit/glass/GlassLookAndFeel.h"

#include <functional>
#include <map>

namespace vlmui
{
/** The art knob size for a slider and a radius: px of the "family" knob to
    draw, and the scale that brings its body to the wanted size. */
struct ArtKnobSize
{
    int px = 0;
    float scale = 1.0f;
};

ArtKnobSize chooseArtKnobSize (const juce::Slider& slider, float radius, float factor);

/** The rotation frame of the px knob for a proportion 0..1; 0 without such a knob. */
int getArtKnobFrameIndex (int px, double proportion);

/** The "v2" property of a component, as text. */
juce::String getStyleVariant (const juce::Component& component);

/**
    The editor's look-and-feel: the kit's glass with two bitmap knob styles
    (sliders marked "velmoraPrecision" or "velmoraUtility"), the "key",
    "word" and "field" looks of buttons and combo boxes, and the value label
    of a slider being dragged. It also holds the tint of every knob and key
    light. Message thread only.
*/
class VlmLookAndFeel : public orvan::glass::GlassLookAndFeel
{
public:
    VlmLookAndFeel();
    ~VlmLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    /** Draws a knob frame from the art store; false when no art knob size exists. */
    bool drawArtKnob (juce::Graphics& g, juce::Slider& slider, juce::Point<float> centre, float radius, float position, float factor);

    /** Queues the current frame of a knob that is not on screen yet. */
    void prefetchKnob (juce::Slider& slider);

    /** The tint and strength of a knob's light: brighter under the pointer and while pressed. */
    tarvel::family::art::KnobAppearance getKnobLight (const juce::Slider& slider) const;

    juce::Colour lightColour { 0xffe8c24a };

    struct KnobCacheEntry
    {
        juce::Image image;
        juce::String key;
    };

    const KnobCacheEntry* findKnobCacheEntry (const juce::Component* slider) const;

    /** What of a knob never moves with its value (its scale ticks and track,
        the face when it has no art, a utility knob's focus ring), drawn into
        an image once and copied from it while only the knob's value moves. */
    struct KnobLayer
    {
        juce::Image image;
        juce::String key;
        juce::Rectangle<int> area;
        int renderCount = 0;
    };

    /** A knob's static layer; null before it was first painted. */
    const KnobLayer* findKnobLayer (const juce::Component* slider) const;

private:
    void drawPrecisionKnob (juce::Graphics&, int x, int y, int width, int height, float position, float start, float end, juce::Slider&);
    void drawUtilityKnob (juce::Graphics&, int x, int y, int width, int height, float position, float start, float end, juce::Slider&);

    /** Draws a knob's static layer over an area from its image, rendering the
        image again first when the key (size, scale and what the layer shows)
        changed. */
    void drawKnobLayer (juce::Graphics& g, const juce::Slider& slider, juce::Rectangle<int> area, const juce::String& key, const std::function<void (juce::Graphics&)>& paintLayer);

    std::map<const juce::Component*, KnobCacheEntry> knobCache;
    std::map<const juce::Component*, KnobLayer> knobLayers;
};
} // namespace vlmui
