#include "editor/spectrum/SpectrumCrossoverDisplay.h"

#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"

#include <cmath>

const std::array<juce::Colour, 6> SpectrumCrossoverDisplay::bandColours {
    juce::Colour (0xffe5533a),
    juce::Colour (0xfff0883c),
    juce::Colour (0xffe8c24a),
    juce::Colour (0xff5bc48e),
    juce::Colour (0xff43a6e0),
    juce::Colour (0xff9b8cff)
};

SpectrumCrossoverDisplay::SpectrumCrossoverDisplay (VelmoraAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    setTitle ("Spectrum and crossover display");
    setDescription ("Live spectrum, draggable crossovers and thresholds, per-band gain reduction");
    setWantsKeyboardFocus (true);

    auto& state = processor.parameters;

    for (int i = 0; i < 5; ++i)
    {
        const auto id = velmora::xoverParameterId (i);
        crossoverParameters[(size_t) i] = state.getParameter (id);
        crossoverValues[(size_t) i] = state.getRawParameterValue (id);

        // Whoever moves a crossover (automation, undo, a preset, a controller),
        // the band glows follow it while it moves.
        if (auto* parameter = crossoverParameters[(size_t) i])
            crossoverAttachments[(size_t) i] = std::make_unique<juce::ParameterAttachment> (
                *parameter, [this] (float)
                { liveCrossover = true; },
                nullptr);
    }

    for (int b = 0; b < 6; ++b)
    {
        const auto id = velmora::bandParameterId (b, "thresh");
        thresholdParameters[(size_t) b] = state.getParameter (id);
        thresholdValues[(size_t) b] = state.getRawParameterValue (id);

        if (auto* parameter = thresholdParameters[(size_t) b])
            thresholdAttachments[(size_t) b] = std::make_unique<juce::ParameterAttachment> (
                *parameter, [] (float) {}, nullptr);

        soloValues[(size_t) b] = state.getRawParameterValue (velmora::bandParameterId (b, "solo"));
        muteValues[(size_t) b] = state.getRawParameterValue (velmora::bandParameterId (b, "mute"));
        onValues[(size_t) b] = state.getRawParameterValue (velmora::bandParameterId (b, "on"));
    }

    crossoverFeel.stepMode = orvan::ui::FeelSettings::logarithmicSteps;
    crossoverFeel.step = std::pow (2.0, 1.0 / 12.0);
    crossoverFeel.fineStep = std::pow (2.0, 1.0 / 120.0);
    crossoverFeel.origin = 440.0;
    crossoverFeel.fineDragScale = 0.1;
    crossoverFeel.snapInterval = 0.0;
    crossoverFeel.snapTolerance = 0.15;
    crossoverFeel.detentValue = 0.0;
    crossoverFeel.detentTolerance = 0.0;
    crossoverFeel.resetEnabled = false;
    crossoverFeel.defaultValue = 120.0;

    thresholdFeel.stepMode = orvan::ui::FeelSettings::absoluteSteps;
    thresholdFeel.step = 1.0;
    thresholdFeel.fineStep = 0.1;
    thresholdFeel.origin = 0.0;
    thresholdFeel.fineDragScale = 0.1;
    thresholdFeel.snapInterval = 1.0;
    thresholdFeel.snapTolerance = 0.15;
    thresholdFeel.detentValue = 0.0;
    thresholdFeel.detentTolerance = 0.35;
    thresholdFeel.resetEnabled = true;
    thresholdFeel.defaultValue = -18.0;

    gestureCoalescer.setOnGestureStart ([this]
                                        { processor.getGuardedUndo().beginNewTransaction ("Wheel edit"); });

    fftBuffer.assign ((size_t) fftSize * 2, 0.0f);

    for (auto* tap : { &preTap, &postTap })
    {
        tap->samples.reserve (16384);
        tap->bins.fill (floorDb);
    }
}

SpectrumCrossoverDisplay::~SpectrumCrossoverDisplay()
{
    closeValueEntries();
}

float SpectrumCrossoverDisplay::readRaw (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load() : 0.0f;
}

//==============================================================================
void SpectrumCrossoverDisplay::visibilityChanged()
{
    if (! isVisible())
        closeValueEntries();
}

void SpectrumCrossoverDisplay::resized()
{
    previousBackground = {};
    crossfadeProgress = 1.0f;

    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
    closeValueEntries();
    if (safeThis == nullptr)
        return;

    backgroundDirty = true;

    if (getWidth() == 0 || getHeight() == 0)
        cachedBackground = {};
}

void SpectrumCrossoverDisplay::setPlotMargins (int left, int right, int bottom)
{
    plotMarginLeft = left;
    plotMarginRight = right;
    plotMarginBottom = bottom;
    backgroundDirty = true;
    repaintAll();
}

void SpectrumCrossoverDisplay::selectBand (int bandIndex)
{
    bandIndex = juce::jlimit (0, 5, bandIndex);
    if (bandIndex == selectedBand)
        return;

    selectedBand = bandIndex;
    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);

    if (onBandSelected)
        onBandSelected (bandIndex);

    if (safeThis != nullptr)
        repaintAll();
}

void SpectrumCrossoverDisplay::closeValueEntries()
{
    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
    gestureCoalescer.endGesture();

    if (safeThis == nullptr)
        return;

    endDragGesture();

    if (safeThis == nullptr)
        return;

    openEntryIndex = -1;
}

void SpectrumCrossoverDisplay::endDragGesture()
{
    // Drags come with the display's mouse handling; nothing is held until then.
    dragGestureActive = false;
    dragTarget = {};
}

void SpectrumCrossoverDisplay::repaintAll()
{
    ++repaintCount;
    repaint();
}

bool SpectrumCrossoverDisplay::isHovered (int kind, int index) const noexcept
{
    return hoverTarget.kind == kind && hoverTarget.index == index;
}

bool SpectrumCrossoverDisplay::isDragged (int kind, int index) const noexcept
{
    return dragTarget.kind == kind && dragTarget.index == index;
}

//==============================================================================
juce::Rectangle<float> SpectrumCrossoverDisplay::getPlotBounds() const
{
    const auto x = (float) plotMarginLeft;
    const auto width = juce::jmax (0.0f, juce::jmax (0.0f, (float) getWidth() - x) - (float) plotMarginRight);
    const auto height = juce::jmax (0.0f, (float) getHeight() - (float) (plotMarginBottom + 18));
    return { x, 0.0f, width, height };
}

float SpectrumCrossoverDisplay::frequencyToX (float frequency) const
{
    const auto plot = getPlotBounds();
    frequency = juce::jlimit (20.0f, 20000.0f, frequency);
    return plot.getX() + std::log (frequency / 20.0f) / std::log (1000.0f) * plot.getWidth();
}

float SpectrumCrossoverDisplay::xToFrequency (float x) const
{
    const auto plot = getPlotBounds();
    const auto t = juce::jlimit (0.0f, 1.0f, (x - plot.getX()) / juce::jmax (plot.getWidth(), 1.0f));
    return 20.0f * std::pow (1000.0f, t);
}

float SpectrumCrossoverDisplay::levelToY (float db) const
{
    const auto plot = getPlotBounds();
    db = juce::jlimit (-60.0f, 12.0f, db);
    return plot.getY() + plot.getHeight() - (db + 60.0f) / 72.0f * plot.getHeight();
}

float SpectrumCrossoverDisplay::yToLevel (float y) const
{
    const auto plot = getPlotBounds();
    const auto t = juce::jlimit (0.0f, 1.0f, (plot.getY() + plot.getHeight() - y) / juce::jmax (plot.getHeight(), 1.0f));
    return t * 72.0f - 60.0f;
}

std::array<float, 5> SpectrumCrossoverDisplay::getCrossoverFrequencies() const
{
    return processor.getEffectiveCrossovers();
}

std::pair<float, float> SpectrumCrossoverDisplay::getBandEdges (int bandIndex) const
{
    const auto crossovers = getCrossoverFrequencies();
    const auto lower = bandIndex <= 0 ? 20.0f : crossovers[(size_t) juce::jmin (bandIndex - 1, 4)];
    const auto upper = bandIndex >= 5 ? 20000.0f : crossovers[(size_t) juce::jmax (bandIndex, 0)];
    return { lower, upper };
}

juce::Rectangle<float> SpectrumCrossoverDisplay::getSoloMuteButtonBounds (int bandIndex, int which) const
{
    const auto [lower, upper] = getBandEdges (bandIndex);
    const auto centre = (frequencyToX (lower) + frequencyToX (upper)) * 0.5f;
    return { centre - 19.5f + (which == 1 ? 21.0f : 0.0f), 19.0f, 18.0f, 15.0f };
}

std::pair<float, float> SpectrumCrossoverDisplay::getCrossoverLimits (int index) const
{
    const auto crossovers = getCrossoverFrequencies();
    const auto lower = index <= 0 ? std::ceil (20.0f) : std::ceil (crossovers[(size_t) index - 1] * 1.05f);
    const auto upper = index >= 4 ? std::floor (20000.0f) : std::floor (crossovers[(size_t) index + 1] * 0.95f);
    return { lower, upper };
}
