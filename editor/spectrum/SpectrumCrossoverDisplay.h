#pragma once

#include "ui_kit/FeelSettings.h"
#include "ui_kit/GestureCoalescer.h"
#include "ui_kit/WheelAccumulator.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VelmoraAudioProcessor;

namespace velmora::dsp
{
class AnalyserFifo;
}

namespace orvan::ui
{
class ParameterValueEntry;
}

class CrossoverValueEntry;

/** The glyph outline of a short text, laid out from the origin with its
    baseline at y = 0, and the box of all its glyphs, whitespace included. */
struct TextOutline
{
    juce::Path path;
    juce::Rectangle<float> bounds;
};

/** The outline of one line of text in a font. */
TextOutline makeTextOutline (const juce::String& text, const juce::Font& font);

/** Fills an outline with a colour, its box centred on the rectangle's centre. */
void drawTextOutline (juce::Graphics& g, const TextOutline& outline, juce::Rectangle<float> area, juce::Colour colour);

/** Samples of one analyser ring waiting for analysis, and the 192 smoothed
    band levels they made, in dB. */
struct SpectrumTap
{
    std::vector<float> samples;
    std::array<float, 192> bins;
};

/**
    The live spectrum above the band controls: the input (PRE) as a line and
    the output (POST) as a filled area on a log axis from 20 Hz to 20 kHz, the
    five crossovers, the six band thresholds, solo and mute letters and each
    band's gain-change readout.

    Once per editor frame updateFromProcessor drains the processor's analyser
    rings, analyses every full 4096-sample block, smooths the readouts and
    marks dirty what moved: the curves once per new analysis, each band's gain
    bar and readout as they move. Two images at physical resolution keep what
    moves least: the static layers, redrawn only when they change, and that
    background with the curves and level labels over it, redrawn where the
    curves moved after a new analysis; a frame that moves only a gain bar or a
    readout copies the curves from it instead of drawing them again. Message
    thread only.
*/
class SpectrumCrossoverDisplay : public juce::Component,
                                 public juce::SettableTooltipClient
{
public:
    enum HitKind
    {
        none = 0,
        crossover = 1,
        threshold = 2,
        solo = 3,
        mute = 4,
        band = 5
    };

    struct HitTarget
    {
        int kind = none;
        int index = -1;
    };

    static constexpr int numBins = 192;
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = fftSize / 2;
    static constexpr int maxSamplesPerRead = 1024;
    static constexpr float floorDb = -60.0f;

    /** The band colours, band 1 first. */
    static const std::array<juce::Colour, 6> bandColours;

    explicit SpectrumCrossoverDisplay (VelmoraAudioProcessor& processor);
    ~SpectrumCrossoverDisplay() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    juce::String getTooltip() override;

    /** What lies under a point: badges first, then crossovers, thresholds and bands. */
    HitTarget hitTestTarget (juce::Point<float> point) const;

    /** Opens the exact-frequency entry of a crossover (0..4) above its line. */
    void openCrossoverEntry (int index);

    /** Ends the drag gesture, if one is open. */
    void endDragGesture();

    /** A crossover has stopped moving: the background follows it once more. */
    void markCrossoverSettled();

    //==============================================================================
    /** The per-frame update, e ms after the previous one. */
    void updateFromProcessor (float elapsedMs);

    /** Empties the analyser's rings unanalysed, with what was waiting for a
        full block: what a frame does while the window is not on screen. */
    void drainAnalyserRings();

    /** Margins of the plot inside the component; the bottom one holds the bar. */
    void setPlotMargins (int left, int right, int bottom);

    /** Shows band (clamped to 0..5) as the selected one. */
    void selectBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    /** Ends every edit the display has open. */
    void closeValueEntries();

    /** The accent of the shown band; crossfade makes the new background fade in. */
    void setAccentColour (juce::Colour colour, bool crossfade);

    /** How far the editor's intro has revealed the display, 0..1. */
    void setRevealLevel (float level);

    /** The POST fill's two colours. */
    void updateFillColours();

    //==============================================================================
    // Geometry, in component pixels.
    juce::Rectangle<float> getPlotBounds() const;
    float frequencyToX (float frequency) const;
    float xToFrequency (float x) const;
    float levelToY (float db) const;
    float yToLevel (float y) const;
    /** The band's lower and upper edge in Hz. */
    std::pair<float, float> getBandEdges (int bandIndex) const;
    /** The S (which 0) or M (which 1) badge of a band. */
    juce::Rectangle<float> getSoloMuteButtonBounds (int bandIndex, int which) const;
    /** The range a crossover may be moved in, in whole Hz; empty when lower > upper. */
    std::pair<float, float> getCrossoverLimits (int index) const;
    /** The crossover frequencies as set, crossover 1 first. */
    std::array<float, 5> getCrossoverFrequencies() const;

    /** The light variant of a colour: each channel c becomes 255 - (255 - c) * factor. */
    static juce::Colour lightVariant (juce::Colour colour, float factor);

    /** The glow colour of a band's background light. */
    static juce::Colour bandGlowColour (juce::Colour colour);

    /** The curve through a tap's 192 levels across the plot. */
    juce::Path buildSpectrumPath (const std::array<float, 192>& values, juce::Rectangle<float> plot) const;

    //==============================================================================
    // What the editor and the tests read.
    const SpectrumTap& getPreTap() const noexcept { return preTap; }
    const SpectrumTap& getPostTap() const noexcept { return postTap; }
    float getBandGainChange (int bandIndex) const noexcept { return bandGainChange[(size_t) bandIndex]; }
    const juce::String& getGainLabelText (int bandIndex) const noexcept { return gainLabelText[(size_t) bandIndex]; }
    const TextOutline& getGainLabelOutline (int bandIndex) const noexcept { return gainLabelOutline[(size_t) bandIndex]; }
    int getRenderCount() const noexcept { return renderCount; }
    int getAnalysedFrameCount() const noexcept { return analysedFrames; }
    /** Analysed frames that took a transform (a silent one needs none). */
    int getTransformedFrameCount() const noexcept { return transformedFrames; }
    int getRepaintCount() const noexcept { return repaintCount; }
    const juce::Image& getCachedBackground() const noexcept { return cachedBackground; }
    const juce::Image& getCurveLayer() const noexcept { return curveLayer; }
    int getCurveLayerRenderCount() const noexcept { return curveLayerRenders; }
    bool isBackgroundDirty() const noexcept { return backgroundDirty; }
    float getCrossfadeProgress() const noexcept { return crossfadeProgress; }
    float getRevealLevel() const noexcept { return revealLevel; }
    juce::Colour getAccentColour() const noexcept { return accentColour; }
    juce::Colour getFillTopColour() const noexcept { return fillTopColour; }
    juce::Colour getFillBottomColour() const noexcept { return fillBottomColour; }
    const std::array<juce::Rectangle<int>, 10>& getLabelExclusions() const noexcept { return labelExclusions; }
    bool isLiveCrossover() const noexcept { return liveCrossover; }

    /** The pointer's target, as the interaction sets it. */
    void setHoverTarget (HitTarget target) { hoverTarget = target; }
    HitTarget getHoverTarget() const noexcept { return hoverTarget; }
    HitTarget getDragTarget() const noexcept { return dragTarget; }
    int getKeyboardCrossover() const noexcept { return keyboardCrossover; }
    int getOpenEntryIndex() const noexcept { return openEntryIndex; }
    orvan::ui::ParameterValueEntry& getCrossoverEntry (int index) const;

    /** The text an entry shows for a frequency, and what it makes of typed text for crossover index. */
    static juce::String crossoverValueToText (float hz);
    std::optional<float> crossoverTextToValue (const juce::String& text, int index) const;

    std::function<void (int)> onThresholdGrab;
    std::function<void (int)> onBandSelected;

private:
    void pullAnalyserBlock (velmora::dsp::AnalyserFifo& ring, SpectrumTap& tap);
    void analyseFrame (SpectrumTap& tap);
    void renderBackground();
    /** Brings the curve layer up to date where it is out of date. */
    void updateCurveLayer (juce::Rectangle<float> plot);
    /** The background, the PRE line, the POST area with its strokes and the level labels. */
    void paintCurveLayer (juce::Graphics& g, juce::Rectangle<float> plot);
    void buildGlyphs();
    void updateLabelExclusions (juce::Rectangle<float> plot);
    void repaintAll();

    /** Marks what moved since the last frame (the curves after a new
        analysis, each band's gain bar and readout) and remembers it as
        painted; with markDirty false it only remembers. */
    void repaintMovedParts (bool markDirty);
    /** The PRE and POST curves across a plot, built again only after a new analysis. */
    const std::array<juce::Path, 2>& getCurvePaths (juce::Rectangle<float> plot);
    /** The rows the PRE and POST curves reach, strokes included. */
    juce::Range<float> getCurveRows() const;
    /** The area across the plot between the highest and the lowest row two sets of curves reach. */
    static juce::Rectangle<int> getCurveArea (juce::Range<float> a, juce::Range<float> b, juce::Rectangle<float> plot);
    juce::Rectangle<int> getGainBarArea (int bandIndex, juce::Rectangle<float> plot) const;
    static float getGainBarLength (float gain, juce::Rectangle<float> plot) noexcept;
    static float readRaw (const std::atomic<float>* value) noexcept;
    bool isHovered (int kind, int index) const noexcept;
    bool isDragged (int kind, int index) const noexcept;

    //==============================================================================
    VelmoraAudioProcessor& processor;

    std::array<std::unique_ptr<juce::ParameterAttachment>, 5> crossoverAttachments;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 6> thresholdAttachments;
    std::array<juce::RangedAudioParameter*, 5> crossoverParameters {};
    std::array<juce::RangedAudioParameter*, 6> thresholdParameters {};
    std::array<std::atomic<float>*, 5> crossoverValues {};
    std::array<std::atomic<float>*, 6> thresholdValues {}, soloValues {}, muteValues {}, onValues {};

    // Analysis.
    SpectrumTap preTap, postTap;
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::vector<float> fftBuffer;
    std::array<float, maxSamplesPerRead> readBuffer {};
    int binsVersion = 0;
    int analysedFrames = 0;
    int transformedFrames = 0;

    std::array<float, 6> bandGainChange {};
    std::array<int, 6> gainLabelTenths { -1, -1, -1, -1, -1, -1 };
    std::array<juce::String, 6> gainLabelText;
    std::array<TextOutline, 6> gainLabelOutline;

    // The curves as last built, for the plot and the analysis they were built
    // for; what of them, and of each band's gain bar and readout, was last
    // marked for painting.
    std::array<juce::Path, 2> curvePaths;
    juce::Rectangle<float> curvePlot, paintedCurvePlot;
    int curveVersion = -1, paintedCurveVersion = -1;
    juce::Range<float> paintedCurveRows;
    struct PaintedBand
    {
        juce::Rectangle<int> area;
        float length = 0.0f;
        bool lift = false, strong = false;
        int labelTenths = -1;
    };
    std::array<PaintedBand, 6> paintedBands;

    std::array<float, 29> parameterSnapshot {};
    int repaintCount = 0;

    // Value entries and interaction.
    std::array<std::unique_ptr<CrossoverValueEntry>, 5> crossoverEntries;
    int openEntryIndex = -1;
    int keyboardCrossover = 0;
    HitTarget hoverTarget, dragTarget;
    bool dragGestureActive = false;
    juce::Point<float> dragPosition, lastMousePosition;
    orvan::ui::WheelAccumulator wheelAccumulator;
    orvan::ui::GestureCoalescer gestureCoalescer;
    orvan::ui::FeelSettings crossoverFeel, thresholdFeel;
    juce::int64 lastWheelEventTime = 0;
    HitTarget wheelTarget; // the line the running wheel burst steps
    juce::int64 wheelTargetTime = 0;
    bool wheelGesturePending = false;
    bool liveCrossover = false;
    int liveCrossoverFrames = 0;

    // Layout.
    int selectedBand = 0;
    int plotMarginLeft = 0, plotMarginRight = 0, plotMarginBottom = 0;

    // Painting.
    juce::Image cachedBackground, previousBackground;
    bool backgroundDirty = true;
    float lastPaintScale = 1.0f;
    int renderCount = 0;
    juce::Colour accentColour { 0xffe5533a };
    float crossfadeProgress = 1.0f;
    float revealLevel = 1.0f;
    juce::Colour fillTopColour { 0xff32475f };
    juce::Colour fillBottomColour { 0xff141c28 };
    TextOutline soloGlyph, muteGlyph;
    std::array<TextOutline, 6> bandGlyphs;
    std::array<TextOutline, 4> levelGlyphs;
    std::array<juce::Rectangle<int>, 10> labelExclusions;

    // The background with the curves over it, and what it was drawn from:
    // any change but the curves' redraws it all, new curves only the area
    // under the old and the new ones.
    struct CurveLayerSource
    {
        juce::Rectangle<float> plot;
        float scale = 0.0f, reveal = -1.0f, crossfade = -1.0f;
        int backgroundRenders = -1;
        juce::Colour fillTop, fillBottom;
        bool operator== (const CurveLayerSource& other) const noexcept;
    };
    juce::Image curveLayer;
    CurveLayerSource curveLayerSource;
    int curveLayerVersion = -1;
    juce::Range<float> curveLayerRows;
    int curveLayerRenders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumCrossoverDisplay)
};
