#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace velmora
{
/** Everything the saved plugin state carries, apart from how it is encoded.

    Filled by the processor when saving. When loading, `decodeStateTree` fills it
    from a checked tree, and the parts an older form does not carry are left
    empty, meaning "keep what the processor has".
*/
struct StateContents
{
    /** The live parameter tree (type "PARAMETERS"). Always valid once decoded. */
    juce::ValueTree parameters;

    /** The stored slot trees; an invalid tree keeps the processor's slot. */
    juce::ValueTree slotA, slotB;

    int dspVersion = 2;

    /** Empty: keep the processor's flag. */
    std::optional<bool> linkAll, usingB;

    /** The preset shown in the preset box: a factory index or -1, and a user
        preset name (display text only). */
    int shownPresetIndex = -1;
    juce::String shownUserPresetName;
};

/** Type names and property names of the saved state trees. */
namespace stateIds
{
extern const juce::Identifier PARAMETERS, PARAMS, PARAM, id, value;
extern const juce::Identifier vlmState, slotA, slotB, dspVersion, linkAll, usingB, shownPreset, shownUserPreset;
extern const juce::Identifier legacyState, legacyCurrentState, legacyLinkAll, legacyActiveState;
} // namespace stateIds

/** Builds the current state tree (root "ORVAN_VLM_STATE"). */
juce::ValueTree encodeStateTree (const StateContents& contents);

/** Checks a state tree of any accepted form and returns what it holds, ready
    to apply: parameter trees are normalised copies with legacy IDs renamed and
    unusable values removed. Returns nothing for a tree that must change nothing. */
std::optional<StateContents> decodeStateTree (const juce::ValueTree& root);

/** decodeStateTree for a tree nothing else needs, such as one just read:
    its parameter trees are taken out of it (and changed) rather than copied. */
std::optional<StateContents> takeStateTree (juce::ValueTree root);

/** The binary state block: "VC2!", the text length, the XML on one line, a zero byte. */
void writeStateBlock (const juce::ValueTree& root, juce::MemoryBlock& destination);

/** The block writeStateBlock (encodeStateTree (contents), destination) gives,
    byte for byte, written straight from the contents' trees. */
void writeStateBlock (const StateContents& contents, juce::MemoryBlock& destination);

/** The tree inside a binary state block; an invalid tree for data that does not
    hold one (short, wrong magic, zero or negative length, not XML). A length
    beyond the data is clipped to the data present. */
juce::ValueTree readStateBlock (const void* data, int sizeInBytes);

/** Renames the older band IDs of the tree's "PARAM" children (threshB3 becomes
    band3_thresh, bandOn6 becomes band6_on), without undo. */
void migrateLegacyParameterIds (juce::ValueTree& tree);

/** A "PARAMETERS" tree: a deep copy of one, or the older "PARAMS" tree under
    the new type; an invalid tree for anything else. */
juce::ValueTree normaliseParameterTree (const juce::ValueTree& tree);

/** Removes each "PARAM" child's "value" that is not a finite number, so that
    parameter keeps its current value instead of taking NaN or infinity. */
void removeUnusableParameterValues (juce::ValueTree& tree);

/** Makes a parameter tree safe to hand to the parameter state: unusable
    values go, only the first "PARAM" of each id stays (with the first usable
    value among its duplicates), and no other child keeps an "id". */
void cleanParameterChildren (juce::ValueTree& tree);

/** True for a "value" that holds a finite number (as a number or as its text). */
bool isUsableParameterValue (const juce::var& value);
} // namespace velmora
