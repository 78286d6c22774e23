// The editor's controls: the six band groups, the engine strip and the
// footer, their feel, value texts, exact entries and tooltips.

#include "editor/VelmoraAudioProcessorEditor.h"

#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/ControlFeel.h"
#include "ui_kit/ControllerLink.h"

#include <cmath>

namespace
{
using orvan::ui::FeelSettings;
using vlmui::PrecisionKnob;

// Joins heading and body with an em dash. The body is decoded as UTF-8, so it may hold byte
// escapes such as \xc2\xb1, while the heading goes through the plain char constructor and has to
// stay ASCII.
juce::String tip (const char* heading, const char* body)
{
    return juce::String (heading) + juce::String::fromUTF8 (" \xe2\x80\x94 ") + juce::String::fromUTF8 (body);
}

// The arguments after the mode are all doubles, so two swapped values still compile; check calls
// against this order. Drag scale, snap tolerance, detent position and the enabled reset are the
// same for each control built through here.
FeelSettings feel (int mode, double step, double fine, double origin, double snap, double detentTolerance, double reset)
{
    FeelSettings f;
    f.stepMode = mode;
    // The step numbers depend on the mode: THRESHOLD passes 1 in absolute mode, RATIO 1.12 in
    // logarithmic and DET HPF 0.05 in linear. Changing a control's mode means choosing both steps
    // again.
    f.step = step;
    f.fineStep = fine;
    f.origin = origin;
    f.fineDragScale = 0.1;
    f.snapInterval = snap;
    f.snapTolerance = 0.15;
    f.detentValue = 0.0;
    f.detentTolerance = detentTolerance;
    f.resetEnabled = true;
    f.defaultValue = reset;
    return f;
}

constexpr int linear = FeelSettings::linearSteps;
constexpr int absolute = FeelSettings::absoluteSteps;
constexpr int logarithmic = FeelSettings::logarithmicSteps;

// One row of the band knob table, shared by all bands; the band index enters later, when the
// parameter ID is formed.
struct BandKnobDescription
{
    const char* name;
    // Combined with the band index by velmora::bandParameterId, so it has to match the parameter's
    // spelling and not the label shown on the knob.
    const char* field;
    FeelSettings feel;
    // Repeats the reset value inside feel. The two are passed to the knob separately, so change
    // them together.
    double defaultValue;
    const char* tooltipBody;
};

// Rows are looked up by the BandControlGroup knob index, so their order has to follow that enum.
// Some texts are split straight after a byte escape because a hex escape takes in any hex digits
// that follow it: "\x93" and "20:1" written as one literal would be read as a single, oversized
// escape.
const BandKnobDescription bandKnobs[BandControlGroup::numKnobs] {
    { "THRESHOLD", "thresh", feel (absolute, 1, 0.1, 0, 1, 0.35, -18), -18, "level separating upward lift from downward compression; -60 to 0 dB, double-click resets" },
    { "RATIO", "ratio", feel (logarithmic, 1.12, 1.025, 1, 0, 0, 4), 4, "strength of gain change around the threshold; 1:1\xe2\x80\x93"
                                                                        "20:1" },
    { "KNEE", "knee", feel (absolute, 0.5, 0.1, 0, 1, 0.35, 0), 0, "soft-knee width around the threshold; 0\xe2\x80\x93"
                                                                   "12 dB" },
    { "ATTACK", "attack", feel (logarithmic, 1.1, 1.02, 1, 0, 0, 10), 10, "how fast this band's gain responds; 0.1\xe2\x80\x93"
                                                                          "200 ms; a fixed 20 ms gain smoothing rounds settings under about 20 ms" },
    { "RELEASE", "release", feel (logarithmic, 1.1, 1.02, 1, 0, 0, 120), 120, "how fast the gain recovers; 10\xe2\x80\x93"
                                                                              "2000 ms" },
    { "MAKEUP", "makeup", feel (absolute, 1, 0.1, 0, 1, 0.35, 0), 0, "post-compression band gain; \xc2\xb1"
                                                                     "36 dB, double-click resets" },
    { "RANGE", "range", feel (absolute, 1, 0.1, 0, 1, 0.35, 60), 60, "caps this band's gain change; 0\xe2\x80\x93"
                                                                     "60 dB, MAX = 60 dB" },
    { "DET HPF", "detHpfHz", feel (linear, 0.05, 0.01, 0, 0, 0, 0), 0, "high-passes this band's detector sidechain; OFF to 400 Hz" },
};

// Lets typed words such as " Max " match "max", whatever their case or surrounding spaces.
bool equalsIgnoringCaseTrimmed (const juce::String& text, const char* word)
{
    return text.trim().equalsIgnoreCase (word);
}

// Turns a typed percentage into the stored fraction: 45 divided by 100 gives 0.45. An empty result
// stays empty, so a failed parse is not turned into zero. The divisor must not be zero.
std::optional<float> divided (std::optional<float> value, float by)
{
    if (! value.has_value())
        return std::nullopt;
    return *value / by;
}

/** A parsed number in a larger unit: none when the product is past float (typed "5e35 s"). */
std::optional<float> scaled (std::optional<float> number, float factor)
{
    // The product is tested, not just the input: 5e35 fits in a float, but times 1000 it is beyond
    // the limit of about 3.4e38 and becomes infinite. A NaN is turned away by the same test.
    if (! number.has_value() || ! std::isfinite (*number * factor))
        return std::nullopt;
    return *number * factor;
}
} // namespace

//==============================================================================
std::vector<juce::Component*> BandControlGroup::components() const
{
    // The pointers do not own anything and are valid only while the group keeps its controls.
    // Entries can be null, since a selector is not created when its parameter is absent, so
    // callers have to test them.
    std::vector<juce::Component*> all;
    for (const auto& knob : knobs)
        all.push_back (knob.get());
    // The casts give the list one element type, as the controls are of different classes.
    for (auto* c : { (juce::Component*) detect.get(), (juce::Component*) mode.get(), (juce::Component*) on.get(), (juce::Component*) solo.get(), (juce::Component*) mute.get() })
        all.push_back (c);
    return all;
}

// The result is in milliseconds: "1.5 s" is parsed as 1.5 and scaled to 1500, while a number
// without a unit is taken as milliseconds already.
std::optional<float> parseTimeText (const juce::String& text)
{
    // Trimming comes first so that trailing spaces cannot hide the unit from the suffix tests.
    // "ms" has to be tested before "s", because "20 ms" ends in both and would otherwise be
    // handled as seconds.
    const auto trimmed = text.trim();
    if (trimmed.endsWithIgnoreCase ("ms"))
        return orvan::ui::parseValueText (trimmed, "ms");
    if (trimmed.endsWithIgnoreCase ("s"))
    {
        return scaled (orvan::ui::parseValueText (trimmed, "s"), 1000.0f);
    }
    return orvan::ui::parseValueText (trimmed, {});
}

// The result is in hertz. "off" becomes 0, which the detector high-pass slider shows as OFF again.
std::optional<float> parseFrequencyText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.equalsIgnoreCase ("off"))
        return 0.0f;

    // Both spellings are handled before the plain hertz parse, because "0.2 kHz" also ends in
    // "Hz". Here 0.2 is scaled to 200, and a product too large for a float gives no value.
    for (const auto* unit : { "kHz", "k" })
        if (trimmed.endsWithIgnoreCase (unit))
        {
            return scaled (orvan::ui::parseValueText (trimmed, unit), 1000.0f);
        }

    return orvan::ui::parseValueText (trimmed, "Hz");
}

//==============================================================================
std::unique_ptr<PrecisionKnob> VelmoraAudioProcessorEditor::makePrecisionKnob (juce::AudioProcessorValueTreeState& state,
                                                                               const juce::String& parameterId,
                                                                               const juce::String& displayName,
                                                                               double defaultValue,
                                                                               const FeelSettings& feelSettings)
{
    return std::make_unique<PrecisionKnob> (state, parameterId, displayName, defaultValue, feelSettings, false);
}

std::unique_ptr<juce::TextButton> VelmoraAudioProcessorEditor::makeTextButton (const juce::String& text)
{
    return std::make_unique<orvan::ui::KeyButton> (text);
}

// Makes the knob's readout editable. The slider's own text function supplies the number to edit,
// and the parser turns typed text back into a parameter value, or into nothing if it cannot be
// read.
void VelmoraAudioProcessorEditor::attachValueEntry (PrecisionKnob& knob, std::function<std::optional<float> (const juce::String&)> parser)
{
    // A knob may have no readout; it then simply gets no exact entry.
    auto* readout = knob.getReadout();
    if (readout == nullptr)
        return;

    auto& slider = knob.getSlider();
    // Starting from the slider's text keeps the units consistent: a stored mix of 0.5 is formatted
    // as "50 %", edited as a percentage and divided by 100 again by its parser. The slider is
    // captured by reference, so it has to outlive the converter; its text function is looked up at
    // each call and may be replaced later.
    readout->setConverters ([&slider] (float value)
                            { return vlmui::leadingNumber (slider.getTextFromValue (value)); },
                            std::move (parser));
    // The slider's tooltip is copied at this moment; a later change to it does not reach the
    // readout.
    readout->setTooltip (slider.getTooltip() + " Click for exact entry; Return commits, Escape cancels.");
}

// Expects all the knobs of the group to exist, as it dereferences them without a test. Each knob
// gets two ways back from text: the slider's function, which has to return a number, and the
// readout's parser, which can refuse.
void VelmoraAudioProcessorEditor::configureBandKnobTexts (BandControlGroup& group)
{
    using K = BandControlGroup;
    // For these knobs a suffix is enough, since the slider's default formatting supplies the
    // number.
    for (const auto index : { K::threshold, K::knee, K::makeup })
        group.knobs[(size_t) index]->getSlider().setTextValueSuffix (" dB");
    group.knobs[K::attack]->getSlider().setTextValueSuffix (" ms");

    // Shows 4 as "4.00:1". Reading back takes the part before the colon, and the whole text if
    // there is none, so "4:1" and "4" both give 4.
    auto& ratio = group.knobs[K::ratio]->getSlider();
    ratio.textFromValueFunction = [] (double v)
    { return juce::String (v, 2) + ":1"; };
    ratio.valueFromTextFunction = [] (const juce::String& text)
    { return text.upToFirstOccurrenceOf (":", false, false).getDoubleValue(); };

    // Rounds for display only: 120.4 shows as "120 ms" while the parameter keeps its fraction.
    auto& release = group.knobs[K::release]->getSlider();
    release.textFromValueFunction = [] (double v)
    { return juce::String (juce::roundToInt (v)) + " ms"; };
    release.valueFromTextFunction = [] (const juce::String& text)
    { return text.getDoubleValue(); };

    // The limit just under 60 lets a value that lost a little in conversion still show as MAX at
    // the top of the range. MAX reads back as 60, so the text survives a round trip.
    auto& range = group.knobs[K::range]->getSlider();
    range.textFromValueFunction = [] (double v)
    { return v >= 59.9999 ? juce::String ("MAX") : juce::String (v, 1) + " dB"; };
    range.valueFromTextFunction = [] (const juce::String& text)
    { return equalsIgnoringCaseTrimmed (text, "max") ? 60.0 : text.getDoubleValue(); };

    // Anything under 1 Hz reads as OFF. Above that the fraction is cut off, not rounded: 80.9
    // shows as "80 Hz".
    auto& hpf = group.knobs[K::detHpf]->getSlider();
    hpf.textFromValueFunction = [] (double v)
    { return v < 1.0 ? juce::String ("OFF") : juce::String ((int) v) + " Hz"; };
    hpf.valueFromTextFunction = [] (const juce::String& text)
    { return equalsIgnoringCaseTrimmed (text, "off") ? 0.0 : text.getDoubleValue(); };

    const auto decibels = [] (const juce::String& text)
    { return orvan::ui::parseValueText (text, "dB"); };
    attachValueEntry (*group.knobs[K::threshold], decibels);
    attachValueEntry (*group.knobs[K::knee], decibels);
    attachValueEntry (*group.knobs[K::makeup], decibels);
    attachValueEntry (*group.knobs[K::ratio], [] (const juce::String& text)
                      { return orvan::ui::parseValueText (text, ":1"); });
    // "max" has no digits, so it has to be caught before the number parser.
    attachValueEntry (*group.knobs[K::range], [] (const juce::String& text)
                      { return equalsIgnoringCaseTrimmed (text, "max") ? std::optional<float> (60.0f) : orvan::ui::parseValueText (text, "dB"); });
    // Both time knobs work in milliseconds, which is what parseTimeText returns; "0.12 s" on
    // RELEASE becomes 120.
    attachValueEntry (*group.knobs[K::attack], parseTimeText);
    attachValueEntry (*group.knobs[K::release], parseTimeText);
    attachValueEntry (*group.knobs[K::detHpf], parseFrequencyText);

    // The sliders already held their text when the functions and suffixes were assigned, so it has
    // to be formatted again here.
    for (auto& knob : group.knobs)
        knob->getSlider().updateText();
}

// The order matters: knobs are created first, then their texts and entries are configured, then
// tooltips are set, and at the end everything is added to the editor hidden. The band index is
// used unchecked for the group and its colour.
void VelmoraAudioProcessorEditor::buildBandControls (int band)
{
    auto& group = bandGroups[(size_t) band];
    auto& state = audioProcessor.parameters;
    const auto colour = SpectrumCrossoverDisplay::bandColours[(size_t) band];
    const auto lightTwin = SpectrumCrossoverDisplay::lightVariant (colour, 0.7407407f);

    for (int k = 0; k < BandControlGroup::numKnobs; ++k)
    {
        const auto& d = bandKnobs[k];
        const auto id = velmora::bandParameterId (band, d.field);
        group.knobs[(size_t) k] = (k == BandControlGroup::threshold || k == BandControlGroup::knee)
                                      ? std::make_unique<PrecisionKnob> (state, id, d.name, d.defaultValue, d.feel, false)
                                      : makePrecisionKnob (state, id, d.name, d.defaultValue, d.feel);
    }

    // Returns null when the parameter does not exist, which is why each later use of detect and
    // mode is guarded.
    const auto makeSelector = [&state, band] (const char* field, juce::StringArray items, const char* title)
    {
        auto* parameter = state.getParameter (velmora::bandParameterId (band, field));
        return parameter != nullptr ? std::make_unique<orvan::glass::SegmentSelector> (*parameter, items, true, title) : nullptr;
    };
    group.detect = makeSelector ("detector", { "RMS", "PEAK" }, "DETECT");
    group.mode = makeSelector ("mode", { "DOWN", "UP" }, "MODE");
    for (auto* selector : { group.detect.get(), group.mode.get() })
        if (selector != nullptr)
        {
            selector->setAccentColours (colour, lightTwin);
            selector->repaint();
        }

    group.on = makeTextButton ("ON");
    group.solo = makeTextButton ("SOLO");
    group.mute = makeTextButton ("MUTE");
    // The two arrays are parallel: position i pairs a parameter field with its button, so reorder
    // them together.
    const char* fields[3] { "on", "solo", "mute" };
    juce::TextButton* buttons[3] { group.on.get(), group.solo.get(), group.mute.get() };
    for (int i = 0; i < 3; ++i)
    {
        // Without this a click would not flip the button's toggle state, and there would be no
        // change for the parameter link to pass on.
        buttons[i]->setClickingTogglesState (true);
        group.switches[(size_t) i] = orvan::ui::attachToggle (state, velmora::bandParameterId (band, fields[i]), *buttons[i]);
        buttons[i]->getProperties().set ("v2", "key");
        // This callback also runs for hover and press changes, not just for toggles, so the tray
        // is redrawn for those too.
        buttons[i]->onStateChange = [this]
        { bandTray.repaint(); };
    }

    // The tray is the visible face of the selectors: it follows their pointer.
    for (auto* selector : { group.detect.get(), group.mode.get() })
        if (selector != nullptr)
        {
            // Removing first means that the tray ends up registered once, with the flag below:
            // false limits it to events on the selector itself, leaving out nested children.
            selector->removeMouseListener (&bandTray);
            selector->addMouseListener (&bandTray, false);
        }

    // Only the threshold knob does this: starting to move it closes value entries that are open in
    // the display.
    group.knobs[BandControlGroup::threshold]->onInteractionStart = [this]
    { display.closeValueEntries(); };

    configureBandKnobTexts (group);

    for (int k = 0; k < BandControlGroup::numKnobs; ++k)
        group.knobs[(size_t) k]->getSlider().setTooltip (tip (bandKnobs[k].name, bandKnobs[k].tooltipBody));
    if (group.detect != nullptr)
        group.detect->setTooltip (tip ("DETECT", "RMS averages the level (smooth); PEAK follows transients"));
    if (group.mode != nullptr)
        group.mode->setTooltip (tip ("MODE", "DOWN compresses above the threshold; UP lifts quiet signal below it"));
    group.on->setTooltip (tip ("ON", "engages compression for this band"));
    group.solo->setTooltip (tip ("SOLO", "hear this band alone"));
    group.mute->setTooltip (tip ("MUTE", "silences this band"));

    // The readouts received their tooltips in configureBandKnobTexts, before the slider tooltips
    // above were set. Copying again gives each readout the same text as its slider.
    for (auto& knob : group.knobs)
        if (auto* readout = knob->getReadout())
            readout->setTooltip (knob->getSlider().getTooltip());

    for (auto* component : group.components())
        if (component != nullptr)
        {
            // Unlike the engine controls, band controls are added without being made visible, so
            // they stay hidden until something shows them.
            component->setVisible (false);
            addChildComponent (component);
        }
}

//==============================================================================
void VelmoraAudioProcessorEditor::buildEngineAndFooterControls()
{
    auto& state = audioProcessor.parameters;
    // These parameters are stored as fractions, so a step of 0.05 is 5 percentage points and the
    // fine step of 0.01 is 1 point.
    const auto percentFeel = feel (absolute, 0.05, 0.01, 0, 0, 0, 0);

    inDriveKnob = std::make_unique<PrecisionKnob> (state, "harmIn", "IN DRIVE", 0.0, percentFeel, false);
    outExciterKnob = std::make_unique<PrecisionKnob> (state, "harmOut", "OUT EXCITER", 0.0, percentFeel, false);

    // As with the band selectors, an absent parameter leaves the pointer null, and the code below
    // has to allow for that.
    if (auto* parameter = state.getParameter ("harmInMode"))
        modeSelector = std::make_unique<orvan::glass::SegmentSelector> (*parameter, juce::StringArray { "DET ONLY", "AUDIBLE" }, false, "MODE");
    if (auto* parameter = state.getParameter ("harmOs"))
        osSelector = std::make_unique<orvan::glass::SegmentSelector> (*parameter, juce::StringArray { "OFF", "2X", "4X" }, false, "OS");

    if (modeSelector != nullptr)
    {
        modeSelector->setName ("Input harmonic mode");
        modeSelector->setComponentID ("harmInMode");
    }
    if (osSelector != nullptr)
    {
        osSelector->setName ("OS");
        osSelector->setComponentID ("harmOs");
    }

    lookaheadKnob = std::make_unique<PrecisionKnob> (state, "lookaheadMs", "LOOKAHEAD", 0.0, feel (linear, 0.05, 0.01, 0, 0, 0, 0), true);
    // 1.0 stands for 100 % and appears twice, as the knob's default and as the reset value in its
    // feel.
    mixKnob = std::make_unique<PrecisionKnob> (state, "mix", "MIX", 1.0, feel (absolute, 0.05, 0.01, 0, 0, 0, 1.0), true);
    outputKnob = std::make_unique<PrecisionKnob> (state, "outputTrim", "OUTPUT", 0.0, feel (absolute, 0.5, 0.1, 0, 1.0, 0.35, 0), true);

    // With one decimal, 0.04 would print as "0.0 ms", so values under 0.05 show OFF instead. OFF
    // reads back as 0.
    auto& lookahead = lookaheadKnob->getSlider();
    lookahead.textFromValueFunction = [] (double v)
    { return v < 0.05 ? juce::String ("OFF") : juce::String (v, 1) + " ms"; };
    lookahead.valueFromTextFunction = [] (const juce::String& text)
    { return equalsIgnoringCaseTrimmed (text, "off") ? 0.0 : text.getDoubleValue(); };

    for (auto* selector : { modeSelector.get(), osSelector.get() })
        if (selector != nullptr)
        {
            selector->setAccentColours (juce::Colour (0xffff4a2b), juce::Colour (0xffff7d57));
            selector->repaint();
        }

    compButton.setClickingTogglesState (true);
    compAttachment = orvan::ui::attachToggle (state, "harmComp", compButton);
    compButton.getProperties().set ("v2", "key");
    compButton.onStateChange = [this]
    { engineTray.repaint(); };

    for (auto* selector : { modeSelector.get(), osSelector.get() })
        if (selector != nullptr)
        {
            selector->addMouseListener (&engineTray, false);
        }

    // The null test is for the selectors, which may not have been created. The order of the list
    // is also the order in which the controls are stacked as children.
    for (auto* c : { (juce::Component*) inDriveKnob.get(), (juce::Component*) outExciterKnob.get(), (juce::Component*) lookaheadKnob.get(), (juce::Component*) mixKnob.get(), (juce::Component*) outputKnob.get(), (juce::Component*) modeSelector.get(), (juce::Component*) osSelector.get(), (juce::Component*) &compButton })
        if (c != nullptr)
            addAndMakeVisible (c);

    // Display and reading are inverse: 0.455 shows as "45.5 %", and that text divided by 100 gives
    // 0.455 again.
    const auto percent = [] (double v)
    { return juce::String (v * 100.0, 1) + " %"; };
    const auto fromPercent = [] (const juce::String& text)
    { return text.getDoubleValue() / 100.0; };
    for (auto* knob : { inDriveKnob.get(), outExciterKnob.get() })
    {
        knob->getSlider().textFromValueFunction = percent;
        knob->getSlider().valueFromTextFunction = fromPercent;
    }
    // MIX shows whole percentages, so 1.234 reads "123 %", but it shares the reading function with
    // the drive knobs.
    mixKnob->getSlider().textFromValueFunction = [] (double v)
    { return juce::String (juce::roundToInt (v * 100.0)) + " %"; };
    mixKnob->getSlider().valueFromTextFunction = fromPercent;
    outputKnob->getSlider().setTextValueSuffix (" dB");

    for (auto* knob : { inDriveKnob.get(), outExciterKnob.get(), lookaheadKnob.get(), mixKnob.get(), outputKnob.get() })
        knob->getSlider().updateText();

    // The slider tooltips have to be in place before the attachValueEntry calls below, which copy
    // them and append the entry hint.
    inDriveKnob->getSlider().setTooltip (tip ("IN DRIVE", "harmonic drive into each band's detector; audible in AUDIBLE mode; 0\xe2\x80\x93"
                                                          "100 %"));
    if (modeSelector != nullptr)
        modeSelector->setTooltip (tip ("MODE", "DET ONLY drives just the detectors; AUDIBLE saturates the band audio pre-compression"));
    if (osSelector != nullptr)
        osSelector->setTooltip (tip ("OS", "oversamples the audible pre-sat 2x/4x; less aliasing, some added latency"));
    compButton.setTooltip (tip ("COMP", "trims the audible pre-sat by 6 dB \xc3\x97 IN DRIVE; a fixed trim, not a loudness match"));
    outExciterKnob->getSlider().setTooltip (tip ("OUT EXCITER", "post-sum exciter; tone-filtered, auto level-matched within \xc2\xb1"
                                                                "6 dB, so settings above about 45 % play louder; 0\xe2\x80\x93"
                                                                "100 %"));
    lookaheadKnob->getSlider().setTooltip (tip ("LOOKAHEAD", "delays the audio behind the detectors; 0\xe2\x80\x93"
                                                             "10 ms, reported to the host as latency"));
    mixKnob->getSlider().setTooltip (tip ("MIX", "parallel dry/wet blend; above 100 % adds wet gain; 0\xe2\x80\x93"
                                                 "200 %, double-click resets"));
    outputKnob->getSlider().setTooltip (tip ("OUTPUT", "final output trim; \xc2\xb1"
                                                       "24 dB, double-click resets"));

    // "150 %" becomes 1.5. No range is applied here, so a parsed number can lie outside what the
    // knob allows.
    const auto percentEntry = [] (const juce::String& text)
    { return divided (orvan::ui::parseValueText (text, "%"), 100.0f); };
    attachValueEntry (*inDriveKnob, percentEntry);
    attachValueEntry (*outExciterKnob, percentEntry);
    attachValueEntry (*mixKnob, percentEntry);
    // "off" is handled here because parseTimeText knows only numbers and time units; "0.005 s"
    // gives 5 ms.
    attachValueEntry (*lookaheadKnob, [] (const juce::String& text)
                      { return equalsIgnoringCaseTrimmed (text, "off") ? std::optional<float> (0.0f) : parseTimeText (text); });
    attachValueEntry (*outputKnob, [] (const juce::String& text)
                      { return orvan::ui::parseValueText (text, "dB"); });
}

// Lists the band knobs group by group, then the engine and footer knobs, leaving out those not yet
// created. The editor keeps ownership, so do not hold the pointers beyond the life of the knobs.
std::vector<PrecisionKnob*> VelmoraAudioProcessorEditor::getAllKnobs() const
{
    std::vector<PrecisionKnob*> knobs;
    for (const auto& group : bandGroups)
        for (const auto& knob : group.knobs)
            if (knob != nullptr)
                knobs.push_back (knob.get());
    // The list holds addresses of the unique_ptr members, since a unique_ptr cannot be copied into
    // an initializer list.
    for (const auto* knob : { &inDriveKnob, &outExciterKnob, &lookaheadKnob, &mixKnob, &outputKnob })
        if (*knob != nullptr)
            knobs.push_back (knob->get());
    return knobs;
}
