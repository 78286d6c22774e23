// The "Controller" tree: mappings and the input device inside the parameter
// tree, and the per-user default kept as its XML text.

#include "midi_learn/MidiLearn.h"

#include "ui_kit/SharedSettings.h"
#include "ui_kit/UntrustedXml.h"

#include <algorithm>

#include <cmath>
#include <limits>

namespace tarvel::midi
{
namespace
{
const juce::Identifier controllerType ("Controller"), mappingType ("Mapping"), versionId ("version"), deviceId ("device"), parameterId ("parameter"),
    ccId ("cc"), channelId ("channel"), minId ("min"), maxId ("max"), highResolutionId ("highResolution"), toggleId ("toggle");

constexpr size_t mappingLimit = 512;

/** What a per-user default's text may hold: the product writes at most
    mappingLimit mappings of eight attributes, under 100 kB. */
constexpr orvan::ui::UntrustedXmlLimits defaultTextLimits { 1u << 20, 4096, 8, 64, 256 };

/** A property as a finite number; empty when missing (then the default), false when not finite. */
bool readNumber (const juce::ValueTree& child, const juce::Identifier& name, double fallback, double& out)
{
    if (! child.hasProperty (name))
    {
        out = fallback;
        return true;
    }
    out = static_cast<double> (child.getProperty (name));
    return std::isfinite (out);
}

/** A property as an int; false when it is not a finite number inside int's
    range (JUCE's own int reading would wrap "4294967303" round to 7). */
bool readInt (const juce::ValueTree& child, const juce::Identifier& name, int fallback, int& out)
{
    double number = 0;
    if (! readNumber (child, name, (double) fallback, number) || number <= (double) std::numeric_limits<int>::min() - 1.0
        || number >= (double) std::numeric_limits<int>::max() + 1.0)
        return false;

    out = static_cast<int> (number);
    return true;
}
} // namespace

juce::ValueTree MidiLearn::createControllerTree (const std::vector<Mapping>& mappings)
{
    juce::ValueTree tree (controllerType);
    tree.setProperty (versionId, 1, nullptr);
    for (const auto& m : mappings)
    {
        juce::ValueTree child (mappingType);
        child.setProperty (parameterId, m.parameter, nullptr);
        child.setProperty (ccId, m.cc, nullptr);
        child.setProperty (channelId, m.channel, nullptr);
        child.setProperty (minId, (double) m.min, nullptr);
        child.setProperty (maxId, (double) m.max, nullptr);
        child.setProperty (highResolutionId, m.highResolution, nullptr);
        child.setProperty (toggleId, m.toggle, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

bool MidiLearn::isControllerTree (const juce::ValueTree& tree)
{
    int version = 0;
    return tree.hasType (controllerType) && readInt (tree, versionId, 0, version) && version == 1;
}

std::vector<Mapping> MidiLearn::readMappings (const juce::ValueTree& tree)
{
    std::vector<Mapping> mappings;
    if (! isControllerTree (tree))
        return mappings;

    for (const auto& child : tree)
    {
        if (! child.hasType (mappingType) || mappings.size() >= mappingLimit)
            continue;

        // Numbers that are not finite ("nan", "inf", "1e309") are no numbers.
        // Numbers outside int's range are no numbers either.
        Mapping m;
        double min = 0, max = 0;
        if (! readInt (child, ccId, -1, m.cc) || ! readInt (child, channelId, 0, m.channel) || ! readNumber (child, minId, 0.0, min)
            || ! readNumber (child, maxId, 1.0, max))
            continue;

        m.parameter = child.getProperty (parameterId).toString();
        m.min = static_cast<float> (min);
        m.max = static_cast<float> (max);
        m.highResolution = static_cast<bool> (child.getProperty (highResolutionId, false));
        m.toggle = static_cast<bool> (child.getProperty (toggleId, false));

        if (! m.isValid())
            continue;
        if (std::any_of (mappings.begin(), mappings.end(), [&m] (const Mapping& other)
                         { return other.parameter == m.parameter; }))
            continue;
        mappings.push_back (m);
    }
    return mappings;
}

juce::String MidiLearn::readDevice (const juce::ValueTree& tree)
{
    return isControllerTree (tree) ? tree.getProperty (deviceId).toString() : juce::String();
}

juce::String MidiLearn::createDefaultText (const std::vector<Mapping>& mappings)
{
    if (auto xml = createControllerTree (mappings).createXml())
        return xml->toString();
    return {};
}

std::vector<Mapping> MidiLearn::readDefaultText (const std::string& text)
{
    // The settings file is outside input: it is read by the strict parser.
    return readMappings (orvan::ui::parseUntrustedValueTree (text.data(), text.size(), defaultTextLimits));
}

void MidiLearn::storeControllerTree (juce::ValueTree newTree, bool carryDevice)
{
    auto& parameters = parameterState.state;
    const auto old = parameters.getChildWithName (controllerType);

    if (carryDevice && isControllerTree (old) && old.hasProperty (deviceId))
        newTree.setProperty (deviceId, old.getProperty (deviceId), nullptr);

    if (old.isValid())
        parameters.removeChild (old, nullptr);
    parameters.appendChild (newTree, nullptr);

    defaultChecked = true;
    parameterState.processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

juce::String MidiLearn::getDefaultKey() const
{
    return "controller." + id + ".default";
}

bool MidiLearn::hasMachineDefault() const
{
    orvan::ui::SharedSettings settings;
    auto* file = settings.getFile().getUserFile();
    return file != nullptr && file->getValue (getDefaultKey()).isNotEmpty();
}

void MidiLearn::applyMachineDefault()
{
    if (defaultChecked)
        return;
    defaultChecked = true;

    if (parameterState.state.getChildWithName (controllerType).isValid())
        return;

    orvan::ui::SharedSettings settings;
    settings.reload();
    auto* file = settings.getFile().getUserFile();
    if (file == nullptr)
        return;

    std::vector<Mapping> usable;
    for (const auto& m : readDefaultText (file->getValue (getDefaultKey()).toStdString()))
        if (isUsable (m))
            usable.push_back (m);

    if (! usable.empty())
        storeControllerTree (createControllerTree (usable), false);
}
} // namespace tarvel::midi
