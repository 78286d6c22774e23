/*
 * Builds the parameter list from which the processor creates its parameter state. One layout
 * object passes through the add functions in turn, and small factories give each parameter its ID,
 * range and default. The defaults here must match the initial values in EngineSettings, because
 * those stand in when a parameter has no value pointer.
 */
#include "engine/ParameterLayout.h"

#include "engine/BoolParam.h"

#include <cmath>

namespace velmora
{
namespace
{
constexpr int versionHint = 1;

juce::ParameterID makeId (const juce::String& id)
{
    // The hint goes in here, so the three factories can't disagree about it.
    return { id, versionHint };
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id,
                                                      const juce::String& name,
                                                      juce::NormalisableRange<float> range,
                                                      float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (makeId (id), name, range, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id,
                                                        const juce::String& name,
                                                        const juce::StringArray& choices,
                                                        int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (makeId (id), name, choices, defaultIndex);
}

std::unique_ptr<tarvel::BoolParam> makeSwitch (const juce::String& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<tarvel::BoolParam> (makeId (id), name, defaultValue);
}

juce::NormalisableRange<float> linear (float start, float end, float interval)
{
    // With no skew given, equal travel makes an equal change, and values snap to multiples of the
    // interval above the start.
    return { start, end, interval };
}

void addGlobals (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // The order of the choices is their value: "4x" is index 2, and makeEngineSettings passes that
    // index on. Reordering the strings would change what saved settings select.
    layout.add (makeFloat ("harmIn", "Harmonics In", linear (0.0f, 1.0f, 0.001f), 0.0f),
                makeChoice ("harmInMode", "Harmonics In Mode", { "Detector Only", "Audible Pre-Sat" }, 0),
                makeChoice ("harmOs", "Harmonics OS", { "Off", "2x", "4x" }, 0),
                makeSwitch ("harmComp", "Harmonics Comp", true),
                makeSwitch ("lowLatency", "Low Latency", false),
                makeFloat ("harmOut", "Harmonics Out", linear (0.0f, 1.0f, 0.001f), 0.0f),
                makeFloat ("mix", "Mix", linear (0.0f, 2.0f, 0.01f), 1.0f),
                makeFloat ("outputTrim", "Output", linear (-24.0f, 24.0f, 0.1f), 0.0f),
                makeFloat ("lookaheadMs", "Lookahead", linear (0.0f, 10.0f, 0.1f), 0.0f));
}

void addCrossovers (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (int i = 0; i < numCrossovers; ++i)
    {
        juce::NormalisableRange<float> range (20.0f, 20000.0f, 1.0f);
        // 632 is close to the geometric mean of 20 and 20000, so half travel gives about 632 Hz
        // and the low octaves get usable room.
        range.setSkewForCentre (632.0f);
        // Each crossover spans the full range and nothing here keeps them in ascending order, so
        // code that reads them can't assume it.
        layout.add (makeFloat (xoverParameterId (i), "Xover " + juce::String (i + 1), range, crossoverDefaultsHz[i]));
    }
}

void addBand (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int band)
{
    const juce::String n (band + 1);
    const auto id = [band] (const char* field)
    { return bandParameterId (band, field); };

    // Half travel of the detector high-pass lands on 120 Hz.
    const auto hpfSkew = static_cast<float> (std::log (0.5) / std::log (0.3));

    // The high-pass skew comes to about 0.576: 120 / 400 is 0.3, and 0.3 raised to that power is
    // 0.5. "Mode" is a choice here but the engine reads it as a switch, with "Up" (index 1) as
    // true.
    layout.add (makeFloat (id ("thresh"), "Threshold " + n, linear (-60.0f, 0.0f, 0.1f), -18.0f),
                makeFloat (id ("ratio"), "Ratio " + n, linear (1.0f, 20.0f, 0.01f), 4.0f),
                makeFloat (id ("knee"), "Knee " + n, linear (0.0f, 12.0f, 0.1f), 0.0f),
                makeFloat (id ("attack"), "Attack " + n, linear (0.1f, 200.0f, 0.1f), 10.0f),
                makeFloat (id ("release"), "Release " + n, linear (10.0f, 2000.0f, 1.0f), 120.0f),
                makeFloat (id ("makeup"), "Makeup " + n, linear (-36.0f, 36.0f, 0.1f), 0.0f),
                makeFloat (id ("range"), "Range " + n, linear (0.0f, 60.0f, 0.1f), 60.0f),
                makeChoice (id ("mode"), "Mode " + n, { "Down", "Up" }, 0),
                makeChoice (id ("detector"), "Detector " + n, { "RMS", "Peak" }, 1),
                makeFloat (id ("detHpfHz"), "Det HPF " + n, { 0.0f, 400.0f, 1.0f, hpfSkew }, 0.0f),
                makeSwitch (id ("on"), "Band " + n + " On", true),
                makeSwitch (id ("solo"), "Solo " + n, false),
                makeSwitch (id ("mute"), "Mute " + n, false));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The order of these calls sets each parameter's index in the processor, so moving one shifts
    // the index of those after it.
    addGlobals (layout);
    addCrossovers (layout);

    for (int band = 0; band < numBands; ++band)
        addBand (layout, band);

    return layout;
}
} // namespace velmora
