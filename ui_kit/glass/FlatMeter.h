#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvan::glass
{
/** A compact vertical level meter: a wide peak bar and a narrow RMS bar, a
    peak-hold line, a caption on top and the held level as text below.

    It does no signal processing: once per frame the owner writes the block's
    levels with setLevels and calls tick, which applies the ballistics and,
    when something moved visibly, marks dirty only what moved: the span of a
    bar between its old and new level, the hold line's old and new rows, the
    readout when its text changed. It paints the levels it last marked, so
    any part of it painted again matches the rest. Message thread only. */
class FlatMeter : public juce::Component
{
public:
    static constexpr float minDb = -60.0f;
    static constexpr float maxDb = 6.0f;

    explicit FlatMeter (juce::String caption);

    /** Tints the bars toward an accent and turns on the dB scale. The tint
        always starts from the meter's own colour, so it never drifts. */
    void setAccentColour (juce::Colour accent);

    /** The levels of the latest block, in dB, for the next tick. */
    void setLevels (float peakDb, float rmsDb) noexcept;

    /** One frame of ballistics and peak hold. */
    void tick();

    void paint (juce::Graphics& g) override;

    /** Draws one bar: its recessed track and the fill up to a level. */
    void drawBar (juce::Graphics& g, juce::Rectangle<float> bar, float levelDb, bool isPeak) const;

    /** A level's height as a proportion of the bar, 0..1. */
    static float normalise (float levelDb) noexcept;

    /** The text under the bars: the held level with one decimal, or "-inf". */
    juce::String getReadoutText() const { return formatReadout (holdDb); }

    /** A held level as the readout shows it. */
    static juce::String formatReadout (float holdDb);

    /** Where a meter of a size draws its parts. */
    struct Layout
    {
        juce::Rectangle<float> caption, readout, peakBar, rmsBar;
        float inner = 0.0f, top = 0.0f, barHeight = 0.0f, bottom = 0.0f;
    };
    static Layout layoutFor (float width, float height) noexcept;

    /** The area a bar's fill changes in when its level moves from one level to another. */
    static juce::Rectangle<int> barChangeArea (juce::Rectangle<float> bar, float fromDb, float toDb);

    /** The rows the hold line covers at a level, across the bars. */
    static juce::Rectangle<int> holdLineArea (const Layout& layout, float holdDb);

    float getPeakDisplay() const noexcept { return peakDisplay; }
    float getRmsDisplay() const noexcept { return rmsDisplay; }
    float getHoldDb() const noexcept { return holdDb; }
    int getHoldTicks() const noexcept { return holdTicks; }
    juce::Colour getMeterColour() const noexcept { return meterColour; }
    bool isAccentApplied() const noexcept { return accentApplied; }

    /** The bars' top colour before any accent is applied. */
    static inline const juce::Colour defaultMeterColour { 0xff86d4f2 };

private:
    juce::String caption;
    bool accentApplied = false;
    juce::Colour meterColour = defaultMeterColour;
    float peakTarget = -100.0f, rmsTarget = -100.0f;
    float peakDisplay = -100.0f, rmsDisplay = -100.0f;
    float holdDb = -100.0f;
    int holdTicks = 0;
    // What the meter shows: the levels it last marked dirty for.
    float shownPeak = -100.0f, shownRms = -100.0f, shownHold = -100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatMeter)
};
} // namespace orvan::glass
