/*
 * Ties the display to its parameters and holds the geometry that painting and editing share. The
 * constructor looks up each parameter and builds one hidden value entry per crossover;
 * openCrossoverEntry shows one at a time, and closeValueEntries cancels them together with any
 * wheel or drag gesture. All mapping between frequency or level and pixels goes through
 * getPlotBounds, so painted curves and pointer positions agree. Ending a gesture or calling a
 * listener can run code that deletes the display, so such calls are followed by a SafePointer
 * check before members are touched again. Changes to size or margins mark the cached background
 * dirty.
 */
#include "editor/spectrum/SpectrumCrossoverDisplay.h"

#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/ParameterValueEntry.h"

#include <cmath>

/** The exact-frequency entry of one crossover: the kit's value entry without
    its wheel steps, arrow steps and reset click. */
class CrossoverValueEntry : public orvan::ui::ParameterValueEntry
{
public:
    using orvan::ui::ParameterValueEntry::ParameterValueEntry;

    // A press of the left button alone starts typing at once. The base class is not called, so its
    // own press handling does not run.
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown())
            beginEditing();
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override { mouseDown (e); }

    // Empty on purpose: the wheel neither steps the value nor travels on to the parent, as JUCE's
    // default handler would let it.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    // Returning true consumes the key. Return and Escape act on the editor, and any key not
    // handled here is offered to the parent components.
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::returnKey)
        {
            beginEditing();
            return true;
        }

        if (key == juce::KeyPress::escapeKey)
        {
            cancelEditing();
            return true;
        }

        const auto code = key.getKeyCode();
        const auto isArrow = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey
                             || code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
        // Plain and Shift arrows are swallowed without effect, so they cannot move anything behind
        // the entry. With another modifier held, such as Ctrl+Left, the key is passed on.
        return isArrow && ! key.getModifiers().withoutFlags (juce::ModifierKeys::shiftModifier).isAnyModifierKeyDown();
    }
};

// Indexed by band, lowest first. Crossover i takes the colour of band i, the band below it, as its
// entry's accent.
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

    // Every pixel is painted, the background first: the window under it never needs painting.
    setOpaque (true);

    auto& state = processor.parameters;

    for (int i = 0; i < 5; ++i)
    {
        const auto id = velmora::xoverParameterId (i);
        crossoverParameters[(size_t) i] = state.getParameter (id);
        // The raw value is in Hz, not 0..1, and is an atomic that can be read at any time through
        // readRaw.
        crossoverValues[(size_t) i] = state.getRawParameterValue (id);

        // Whoever moves a crossover (automation, undo, a preset, a controller),
        // the band glows follow it while it moves.
        auto* parameter = crossoverParameters[(size_t) i];
        // Without its parameter a crossover gets neither attachment nor entry. The empty entry
        // slot is why openCrossoverEntry and closeValueEntries test for null.
        if (parameter == nullptr)
            continue;

        // JUCE calls this on the message thread. It only raises a flag, which updateFromProcessor
        // lowers again after a number of frames; no initial update is sent, so building the
        // display does not raise it.
        crossoverAttachments[(size_t) i] = std::make_unique<juce::ParameterAttachment> (
            *parameter, [this] (float)
            { liveCrossover = true; },
            nullptr);

        auto entry = std::make_unique<CrossoverValueEntry> (
            *parameter,
            "CROSSOVER " + juce::String (i + 1),
            "Exact split frequency, limited by adjacent crossovers. Hz or kHz; Return commits, Escape cancels.",
            &processor.getGuardedUndo());
        entry->setComponentID (id);
        entry->setConverters ([] (float hz)
                              { return crossoverValueToText (hz); },
                              [this, i] (const juce::String& text)
                              { return crossoverTextToValue (text, i); });
        // Ends a wheel or drag edit before the entry begins its own, so that two gestures do not
        // overlap. The first call may delete the display, hence the check before the second.
        entry->onInteractionStart = [this]
        {
            const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
            gestureCoalescer.endGesture();
            if (safeThis != nullptr)
                endDragGesture();
        };
        entry->style.background = juce::Colour (0xff0b0d11);
        entry->style.text = juce::Colour (0xfff2f5f8);
        entry->style.accent = bandColours[(size_t) i];
        entry->applyEditorColours();

        orvan::ui::FeelSettings feel;
        feel.stepMode = orvan::ui::FeelSettings::logarithmicSteps;
        // 2^(1/12) is the frequency ratio of a semitone and 2^(1/120) a tenth of one: from 440 Hz
        // they lead to about 466.2 Hz and 442.5 Hz.
        feel.step = std::pow (2.0, 1.0 / 12.0);
        feel.fineStep = std::pow (2.0, 1.0 / 120.0);
        feel.origin = 440.0;
        feel.fineDragScale = 0.1;
        feel.snapInterval = 0.0;
        feel.snapTolerance = 0.15;
        feel.detentTolerance = 0.0;
        feel.resetEnabled = true;
        // A parameter reports its default as 0..1, so it is converted to Hz here.
        feel.defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        entry->setStyle (feel);

        // Added as a hidden child; openCrossoverEntry makes it visible.
        addChildComponent (*entry);
        crossoverEntries[(size_t) i] = std::move (entry);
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

    // The same ratios as in the entries, for editing on the display itself. Reset is off here, and
    // the default is one figure for all five crossovers, whereas each entry takes its parameter's
    // own.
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

    // One undo transaction per wheel gesture, so a run of wheel steps is undone as a whole.
    gestureCoalescer.setOnGestureStart ([this]
                                        { processor.getGuardedUndo().beginNewTransaction ("Wheel edit"); });

    // JUCE's frequency-only transform works in place and needs twice the transform size: 8192
    // floats for 4096 samples.
    fftBuffer.assign ((size_t) fftSize * 2, 0.0f);

    for (auto* tap : { &preTap, &postTap })
    {
        tap->samples.reserve (16384);
        // The smoothing and the curve rows read these levels before the first block is analysed,
        // so they start at the floor.
        tap->bins.fill (floorDb);
    }
}

// Open gestures are ended while the members they use still exist.
SpectrumCrossoverDisplay::~SpectrumCrossoverDisplay()
{
    closeValueEntries();
}

// A missing parameter reads as 0, which callers have to be able to take.
float SpectrumCrossoverDisplay::readRaw (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load() : 0.0f;
}

//==============================================================================
void SpectrumCrossoverDisplay::visibilityChanged()
{
    // A hidden display must not keep an editor or a gesture open.
    if (! isVisible())
        closeValueEntries();
}

// The old image no longer fits, so a running crossfade is dropped, and an open entry is closed
// because its bounds were worked out from the old size. The new background is only marked as due
// here, not rendered.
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

// The index is clamped before it is compared, so 9 with band 5 selected does nothing. The new band
// is stored before the listener runs: it sees the current selection, and selecting the same band
// again from inside it returns at once.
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

// Ends the wheel gesture, then the drag, then cancels every entry, so text not yet committed is
// dropped. Any of these steps may delete the display, which is why the pointer is tested between
// them and the function leaves without touching a member.
void SpectrumCrossoverDisplay::closeValueEntries()
{
    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
    gestureCoalescer.endGesture();

    if (safeThis == nullptr)
        return;

    endDragGesture();

    for (auto& entry : crossoverEntries)
    {
        if (safeThis == nullptr)
            return;

        if (entry == nullptr)
            continue;

        entry->cancelEditing();
        entry->endGestureAndRepaint();
        if (safeThis == nullptr)
            return;
        entry->setVisible (false);
    }

    // Tells updateFromProcessor that no entry is left for it to close.
    openEntryIndex = -1;
}

// The index is clamped to 0..4, but the entry itself must exist: a crossover without a parameter
// has none.
orvan::ui::ParameterValueEntry& SpectrumCrossoverDisplay::getCrossoverEntry (int index) const
{
    return *crossoverEntries[(size_t) juce::jlimit (0, 4, index)];
}

juce::String SpectrumCrossoverDisplay::crossoverValueToText (float hz)
{
    return juce::String (hz) + " Hz";
}

// Takes Hz, kHz or a bare k: "1.2k" is 1.2 * 1000 = 1200 Hz. Text outside 20..20000 Hz is refused,
// while a frequency inside it is moved to the nearest one the neighbours allow. Between crossovers
// at 500 and 2000 Hz the limits are 525 and 1900, so "3k" gives 1900 and "25k" gives nothing.
std::optional<float> SpectrumCrossoverDisplay::crossoverTextToValue (const juce::String& text, int index) const
{
    const auto trimmed = text.trim();
    auto unit = juce::String ("Hz");
    auto factor = 1.0f;

    if (trimmed.endsWithIgnoreCase ("kHz"))
    {
        unit = "kHz";
        factor = 1000.0f;
    }
    else if (trimmed.endsWithIgnoreCase ("k"))
    {
        unit = "k";
        factor = 1000.0f;
    }

    const auto number = orvan::ui::parseValueText (trimmed, unit);
    if (! number.has_value())
        return std::nullopt;

    const auto frequency = *number * factor;
    if (frequency < 20.0f || frequency > 20000.0f)
        return std::nullopt;

    const auto [lower, upper] = getCrossoverLimits (index);
    // Neighbours too close together leave no room: at 100 and 105 Hz the limits are 105 and 99.
    // jlimit needs them in order, so the text is refused.
    if (lower > upper)
        return std::nullopt;

    return juce::jlimit (lower, upper, frequency);
}

void SpectrumCrossoverDisplay::openCrossoverEntry (int index)
{
    if (index < 0 || index > 4 || crossoverEntries[(size_t) index] == nullptr)
        return;

    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
    // Has to come before openEntryIndex is set, because closing resets it to -1.
    closeValueEntries();
    if (safeThis == nullptr)
        return;

    keyboardCrossover = index;
    openEntryIndex = index;
    auto& entry = *crossoverEntries[(size_t) index];

    // The entry grows with the display, from 1 at 1120 wide to 1.5 at 1680. A width of 1400 gives
    // 1.25 and an entry of 230 by 65.
    const auto e = juce::jlimit (1.0f, 1.5f, (float) getWidth() / 1120.0f);
    const auto width = juce::roundToInt (184.0f * e);
    const auto height = juce::roundToInt (52.0f * e);
    entry.setScale (e);

    const auto plot = getPlotBounds();
    const auto centre = frequencyToX (getCrossoverFrequencies()[(size_t) index]);
    auto left = centre - (float) width * 0.5f;
    // Keeps the entry inside the plot: 184 wide and centred at 50, it would start at -42 and is
    // moved to the plot's left edge.
    if (left < plot.getX())
        left = plot.getX();
    else if (left + (float) width > plot.getRight())
        left = plot.getRight() - (float) width;

    entry.setBounds (juce::roundToInt (left), juce::roundToInt (66.0f * e), width, height);
    // Shown before editing begins, since a hidden component cannot take the keyboard focus.
    // toFront (false) raises it without moving the focus.
    entry.setVisible (true);
    entry.toFront (false);
    entry.beginEditing();
}

void SpectrumCrossoverDisplay::repaintAll()
{
    // Counts repaints of the whole display only; repaintMovedParts calls repaint for its areas
    // directly.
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
    // Margins wider than the component give an empty plot, not a negative one. Below the plot, 18
    // units plus the bottom margin stay free: a height of 300 with a margin of 10 leaves 272.
    const auto width = juce::jmax (0.0f, juce::jmax (0.0f, (float) getWidth() - x) - (float) plotMarginRight);
    const auto height = juce::jmax (0.0f, (float) getHeight() - (float) (plotMarginBottom + 18));
    return { x, 0.0f, width, height };
}

// A logarithmic axis from 20 Hz to 20 kHz, three decades of equal width: 200 Hz lies a third of
// the way across. Frequencies outside are held at the edges, which also keeps a 0 from a missing
// parameter out of the logarithm.
float SpectrumCrossoverDisplay::frequencyToX (float frequency) const
{
    const auto plot = getPlotBounds();
    frequency = juce::jlimit (20.0f, 20000.0f, frequency);
    return plot.getX() + std::log (frequency / 20.0f) / std::log (1000.0f) * plot.getWidth();
}

float SpectrumCrossoverDisplay::xToFrequency (float x) const
{
    const auto plot = getPlotBounds();
    // The inverse of frequencyToX. The divisor is at least 1, so an empty plot does not divide by
    // zero, and positions beside the plot give 20 or 20000 Hz.
    const auto t = juce::jlimit (0.0f, 1.0f, (x - plot.getX()) / juce::jmax (plot.getWidth(), 1.0f));
    return 20.0f * std::pow (1000.0f, t);
}

// Linear in dB, with 12 at the top and -60 at the bottom. In a plot 360 high, 0 dB is 60 / 72 of
// the way up, at y = 60.
float SpectrumCrossoverDisplay::levelToY (float db) const
{
    const auto plot = getPlotBounds();
    db = juce::jlimit (-60.0f, 12.0f, db);
    return plot.getY() + plot.getHeight() - (db + 60.0f) / 72.0f * plot.getHeight();
}

// The inverse of levelToY: y = 60 in a plot 360 high gives 300 / 360 * 72 - 60 = 0 dB.
float SpectrumCrossoverDisplay::yToLevel (float y) const
{
    const auto plot = getPlotBounds();
    const auto t = juce::jlimit (0.0f, 1.0f, (plot.getY() + plot.getHeight() - y) / juce::jmax (plot.getHeight(), 1.0f));
    return t * 72.0f - 60.0f;
}

std::array<float, 5> SpectrumCrossoverDisplay::getCrossoverFrequencies() const
{
    // The values as set, not the engine's split after its own push-up: the
    // limits feed back into what the user sets, so they must see the same
    // numbers, or a drag walks one crossover past its neighbour.
    std::array<float, 5> crossovers {};
    for (size_t i = 0; i < crossovers.size(); ++i)
        crossovers[i] = readRaw (crossoverValues[i]);
    return crossovers;
}

// Band b runs from crossover b - 1 to crossover b; the outer bands end at 20 Hz and 20 kHz. The
// edges are raw values, so lower can exceed upper when the crossovers are out of order.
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
    // Two boxes 18 wide with a gap of 3, centred as a pair on the band: they start at -19.5 and
    // +1.5 from its centre. Their size does not shrink in a narrow band.
    return { centre - 19.5f + (which == 1 ? 21.0f : 0.0f), 19.0f, 18.0f, 15.0f };
}

// Keeps a crossover 5 % clear of each neighbour, rounded inwards to whole Hz; the outermost ones
// stop at 20 and 20000. The index must be 0..4. Lower can come out above upper, so test for that
// before clamping to the pair.
std::pair<float, float> SpectrumCrossoverDisplay::getCrossoverLimits (int index) const
{
    const auto crossovers = getCrossoverFrequencies();
    const auto lower = index <= 0 ? std::ceil (20.0f) : std::ceil (crossovers[(size_t) index - 1] * 1.05f);
    const auto upper = index >= 4 ? std::floor (20000.0f) : std::floor (crossovers[(size_t) index + 1] * 0.95f);
    return { lower, upper };
}
