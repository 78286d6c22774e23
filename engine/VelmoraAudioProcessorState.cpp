// Saved state, A/B slots, link-all and factory programs of the processor.

#include "engine/VelmoraAudioProcessor.h"

#include "VelmoraProductInfo.h"
#include "engine/StateFormat.h"
#include "presets/FactoryPreset.h"
#include "presets/PresetContext.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
using velmora::stateIds::PARAM;
using velmora::stateIds::value;

const juce::Identifier controllerType ("Controller");

constexpr float lowestThreshold = -60.0f;
constexpr float highestThreshold = 0.0f;

/** Gives every parameter one usable "value" in the tree: unusable values and
    conflicting children are dropped, and every parameter the tree leaves
    without a value, or does not name at all, gets its current value. Taking the tree then keeps those parameters
    as they are (the parameter state alone would reset them to their defaults),
    and the next save still holds every parameter. */
void completeParameterTree (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
{
    velmora::cleanParameterChildren (tree);

    // The children by id, read once: a state from outside may hold thousands.
    // After cleaning, each id has one child at most.
    std::vector<std::pair<juce::String, juce::ValueTree>> childrenById;
    childrenById.reserve ((size_t) tree.getNumChildren());

    for (auto child : tree)
        if (child.hasType (PARAM))
            childrenById.emplace_back (child.getProperty (velmora::stateIds::id).toString(), child);

    const auto byId = [] (const auto& entry, const juce::String& parameterId)
    { return entry.first < parameterId; };
    std::sort (childrenById.begin(), childrenById.end(), [] (const auto& a, const auto& b)
               { return a.first < b.first; });

    for (auto* parameter : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto current = ranged->convertFrom0to1 (ranged->getValue());
        const auto found = std::lower_bound (childrenById.begin(), childrenById.end(), ranged->paramID, byId);

        if (found != childrenById.end() && ! (ranged->paramID < found->first))
        {
            auto& child = found->second;

            if (! child.hasProperty (value))
            {
                child.setProperty (value, current, nullptr);
                continue;
            }

            // The tree holds what the parameter will hold, written as
            // the parameter state writes it. That state only writes a
            // value back when the parameter moves, so otherwise a value
            // out of range (68 for a 0 to 60 dB range already at 60), or
            // written another way ("2.00"), would be saved as it came in
            // and the save would depend on the value held before.
            const auto given = (float) (double) child.getProperty (value);
            child.setProperty (value, ranged->convertFrom0to1 (ranged->convertTo0to1 (given)), nullptr);
        }
        else
        {
            juce::ValueTree child (PARAM);
            child.setProperty (velmora::stateIds::id, ranged->paramID, nullptr);
            child.setProperty (value, current, nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}

/** Parses "band<n>_<field>"; n is 1-based. False for anything else. */
bool parseBandParameterId (const juce::String& parameterId, int& bandNumber, juce::String& field)
{
    if (! parameterId.startsWith ("band"))
        return false;

    const auto underscore = parameterId.indexOfChar ('_');

    if (underscore < 0)
        return false;

    bandNumber = parameterId.substring (4, underscore).getIntValue();
    field = parameterId.substring (underscore + 1);
    return bandNumber >= 1 && bandNumber <= velmora::numBands;
}
} // namespace

//==============================================================================
void VelmoraAudioProcessor::applyStateTree (juce::ValueTree tree)
{
    // Anything but a parameter tree would become the parameter state's own tree.
    if (! tree.isValid() || ! tree.hasType (PARAMETERS))
        return;

    const juce::ScopedLock sl (processorLock);

    beginBatchUpdate();

    completeParameterTree (tree, parameters);
    parameters.replaceState (tree);

    midiLearn.noteStateReplaced();
    guardedUndo.clearState();

    endBatchUpdate();
}

void VelmoraAudioProcessor::selectSlot (bool useB)
{
    const juce::ScopedLock sl (processorLock);

    if (useB == usingB.load())
        return;

    const auto live = parameters.copyState();
    (usingB.load() ? slotB : slotA) = live;
    usingB.exchange (useB);

    auto incoming = (useB ? slotB : slotA).createCopy();

    if (incoming.isValid())
    {
        // Controller mappings belong to the live state, not to a slot.
        for (auto own = incoming.getChildWithName (controllerType); own.isValid(); own = incoming.getChildWithName (controllerType))
            incoming.removeChild (own, nullptr);

        if (const auto liveController = live.getChildWithName (controllerType); liveController.isValid())
            incoming.appendChild (liveController.createCopy(), nullptr);
    }

    applyStateTree (incoming);
}

void VelmoraAudioProcessor::captureToOtherSlot()
{
    const juce::ScopedLock sl (processorLock);
    const auto live = parameters.copyState();
    (usingB.load() ? slotA : slotB) = live;
}

void VelmoraAudioProcessor::setLinkAll (bool on)
{
    linkAll.exchange (on);

    if (on)
        snapshotThresholdReferences();
}

void VelmoraAudioProcessor::setParameterFromPlainValue (const juce::String& parameterId, float plainValue)
{
    if (auto* parameter = parameters.getParameter (parameterId))
    {
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    }
}

void VelmoraAudioProcessor::parameterChanged (const juce::String& parameterId, float newValue)
{
    // thresholdRefs and the propagation itself belong to the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // The engine takes a new setting at its next block and flags a new latency then.
    if (std::find_if (std::begin (latencyParameterIds), std::end (latencyParameterIds), [&parameterId] (const char* id)
                      { return parameterId == id; })
        != std::end (latencyParameterIds))
    {
        hurryLatencyReport();
        return;
    }

    int bandNumber = 0;
    juce::String field;

    if (! parseBandParameterId (parameterId, bandNumber, field))
        return;

    const auto changedBand = bandNumber - 1;

    if (! linkAll.load() || batchInProgress.load())
    {
        if (field == "thresh")
            thresholdRefs[changedBand] = newValue;

        return;
    }

    if (field == "on" || field == "solo" || field == "mute")
        return;

    const auto fieldName = field.toRawUTF8();
    batchInProgress.exchange (true);

    if (field == "thresh")
    {
        const auto delta = newValue - thresholdRefs[changedBand];

        for (int band = 0; band < velmora::numBands; ++band)
            if (band != changedBand)
                setParameterFromPlainValue (velmora::bandParameterId (band, fieldName),
                                            juce::jlimit (lowestThreshold, highestThreshold, thresholdRefs[band] + delta));

        snapshotThresholdReferences();
    }
    else
    {
        for (int band = 0; band < velmora::numBands; ++band)
            if (band != changedBand)
                setParameterFromPlainValue (velmora::bandParameterId (band, fieldName), newValue);
    }

    batchInProgress.exchange (false);
}

//==============================================================================
int VelmoraAudioProcessor::getNumPrograms()
{
    return (int) tarvel::presets::getFactoryPresets().size();
}

int VelmoraAudioProcessor::getCurrentProgram()
{
    return currentProgram.load();
}

const juce::String VelmoraAudioProcessor::getProgramName (int index)
{
    const auto& table = tarvel::presets::getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) table.size()) ? juce::String (table[(size_t) index].name) : juce::String();
}

void VelmoraAudioProcessor::changeProgramName (int, const juce::String&) {}

void VelmoraAudioProcessor::setCurrentProgram (int index)
{
    const juce::ScopedLock sl (processorLock);
    const auto& table = tarvel::presets::getFactoryPresets();

    if (! juce::isPositiveAndBelow (index, (int) table.size()))
        return;

    currentProgram.exchange (index);
    shownPreset.showProgram (index);

    beginBatchUpdate();

    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    for (const auto& [parameterId, plainValue] : table[(size_t) index].values)
        setParameterFromPlainValue (parameterId, plainValue);

    endBatchUpdate();
}

//==============================================================================
void VelmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (processorLock);

    velmora::StateContents contents;
    contents.dspVersion = dspVersion.load();
    contents.linkAll = linkAll.load();
    contents.usingB = usingB.load();

    const auto shown = shownPreset.get();
    contents.shownPresetIndex = shown.index;
    contents.shownUserPresetName = shown.userPresetName;

    contents.parameters = parameters.copyState();
    contents.slotA = slotA;
    contents.slotB = slotB;

    velmora::writeStateBlock (contents, destData);
}

void VelmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (processorLock);

    // Everything is read and checked first; a state that is not accepted as a
    // whole changes nothing at all.
    const auto contents = velmora::takeStateTree (velmora::readStateBlock (data, sizeInBytes));

    if (! contents.has_value())
        return;

    dspVersion.store (contents->dspVersion);

    if (contents->linkAll.has_value())
        linkAll.exchange (*contents->linkAll);

    if (contents->usingB.has_value())
        usingB.exchange (*contents->usingB);

    if (contents->slotA.isValid())
        slotA = contents->slotA;

    if (contents->slotB.isValid())
        slotB = contents->slotB;

    applyStateTree (contents->parameters);
    shownPreset.set (contents->shownPresetIndex, contents->shownUserPresetName);
}

//==============================================================================
tarvel::presets::PresetContext makePresetContext (VelmoraAudioProcessor& processor)
{
    tarvel::presets::PresetContext context;
    context.processor = &processor;
    context.productCode = velmora::product::code;
    context.productName = velmora::product::name;
    context.beginBatch = [&processor]
    { processor.beginBatchUpdate(); };
    context.endBatch = [&processor]
    { processor.endBatchUpdate(); };
    context.shownPreset = &processor.shownPreset;
    return context;
}
