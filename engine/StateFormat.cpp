#include "engine/StateFormat.h"

#include "engine/ParameterIds.h"
#include "ui_kit/TreeXmlWriter.h"
#include "ui_kit/UntrustedXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velmora
{
namespace stateIds
{
const juce::Identifier PARAMETERS ("PARAMETERS");
const juce::Identifier PARAMS ("PARAMS");
const juce::Identifier PARAM ("PARAM");
const juce::Identifier id ("id");
const juce::Identifier value ("value");
const juce::Identifier vlmState ("ORVAN_VLM_STATE");
const juce::Identifier slotA ("SLOT_A");
const juce::Identifier slotB ("SLOT_B");
const juce::Identifier dspVersion ("dspVersion");
const juce::Identifier linkAll ("linkAll");
const juce::Identifier usingB ("usingB");
const juce::Identifier shownPreset ("tarvShownPreset");
const juce::Identifier shownUserPreset ("tarvShownUserPreset");
const juce::Identifier legacyState ("ORVAN_PLUGIN_STATE");
const juce::Identifier legacyCurrentState ("currentState");
const juce::Identifier legacyLinkAll ("linkAllEnabled");
const juce::Identifier legacyActiveState ("activeState");
} // namespace stateIds

namespace
{
using namespace stateIds;

/** What a saved state may hold: the product writes two slots of parameters and
    at most 512 mappings, about 1,200 elements in some 100 kB, three deep. */
constexpr orvan::ui::UntrustedXmlLimits stateLimits { 4u << 20, 20000, 32, 256, 1024 };

constexpr int oldestDspVersion = 1;
constexpr int newestDspVersion = 2;

// "VC2!" read as a little-endian number, as JUCE writes it.
constexpr juce::uint32 stateBlockMagic = 0x21324356;

// A decimal number and nothing else: digits with an optional sign, fraction and
// exponent. Words such as "nan" or "inf", and trailing junk, are refused.
bool isDecimalNumberText (const juce::String& text)
{
    auto p = text.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int mantissaDigits = 0;

    while (p.isDigit())
    {
        ++p;
        ++mantissaDigits;
    }

    if (*p == '.')
    {
        ++p;

        while (p.isDigit())
        {
            ++p;
            ++mantissaDigits;
        }
    }

    if (mantissaDigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        if (! p.isDigit())
            return false;

        while (p.isDigit())
            ++p;
    }

    return p.isEmpty();
}

// The one path every parameter tree takes on its way in: the live tree of any
// form and each slot child, so a foreign tree never becomes a slot or the live state.
// The tree is part of a state tree nothing else holds: a current one is taken
// out of it rather than copied.
juce::ValueTree prepareParameterTree (juce::ValueTree tree)
{
    juce::ValueTree prepared;

    if (tree.hasType (PARAMETERS))
    {
        if (auto parent = tree.getParent(); parent.isValid())
            parent.removeChild (tree, nullptr);

        prepared = tree;
    }
    else
    {
        prepared = normaliseParameterTree (tree);
    }

    if (prepared.isValid())
    {
        migrateLegacyParameterIds (prepared);
        cleanParameterChildren (prepared);
    }

    return prepared;
}

juce::ValueTree prepareSlot (const juce::ValueTree& root, const juce::Identifier& slotType)
{
    const auto slot = root.getChildWithName (slotType);

    if (slot.getNumChildren() == 0)
        return {};

    return prepareParameterTree (slot.getChild (0));
}

std::optional<StateContents> decodeCurrentForm (const juce::ValueTree& root)
{
    StateContents contents;
    contents.parameters = prepareParameterTree (root.getChildWithName (PARAMETERS));

    if (! contents.parameters.isValid())
        return {};

    contents.dspVersion = juce::jlimit (oldestDspVersion, newestDspVersion, (int) root.getProperty (dspVersion, oldestDspVersion));
    contents.linkAll = (bool) root.getProperty (linkAll, false);
    contents.usingB = (bool) root.getProperty (usingB, false);
    contents.slotA = prepareSlot (root, slotA);
    contents.slotB = prepareSlot (root, slotB);

    if (root.hasProperty (shownPreset))
        contents.shownPresetIndex = juce::jmax (-1, (int) root.getProperty (shownPreset));

    contents.shownUserPresetName = root.getProperty (shownUserPreset).toString();
    return contents;
}

std::optional<StateContents> decodeBareForm (const juce::ValueTree& root)
{
    StateContents contents;
    contents.parameters = prepareParameterTree (root);
    contents.dspVersion = oldestDspVersion;
    return contents;
}

std::optional<StateContents> decodeLegacyForm (const juce::ValueTree& root)
{
    StateContents contents;
    contents.parameters = prepareParameterTree (root.getChildWithName (legacyCurrentState).getChild (0));

    if (! contents.parameters.isValid())
        return {};

    contents.dspVersion = oldestDspVersion;
    contents.linkAll = (bool) root.getProperty (legacyLinkAll, false);
    contents.usingB = root.getProperty (legacyActiveState, "A").toString() == "B";
    return contents;
}

struct LegacyPrefix
{
    const char* prefix;
    const char* field;
};

constexpr LegacyPrefix legacyPrefixes[] = {
    { "threshB", "thresh" },
    { "ratioB", "ratio" },
    { "attackB", "attack" },
    { "releaseB", "release" },
    { "makeupB", "makeup" },
    { "soloB", "solo" },
    { "muteB", "mute" },
    { "bandOn", "on" },
};

/** The state's root element with its properties and no children. */
juce::ValueTree stateRootProperties (const StateContents& contents)
{
    juce::ValueTree root (vlmState);
    root.setProperty (dspVersion, contents.dspVersion, nullptr);
    root.setProperty (linkAll, contents.linkAll.value_or (false), nullptr);
    root.setProperty (usingB, contents.usingB.value_or (false), nullptr);

    if (contents.shownPresetIndex >= 0)
        root.setProperty (shownPreset, contents.shownPresetIndex, nullptr);

    if (contents.shownUserPresetName.isNotEmpty())
        root.setProperty (shownUserPreset, contents.shownUserPresetName, nullptr);

    return root;
}

/** A state block (the form juce::AudioProcessor::copyXmlToBinary writes)
    around the XML text writeText gives. */
template <typename WriteText>
void writeBlock (juce::MemoryBlock& destination, WriteText&& writeText)
{
    {
        juce::MemoryOutputStream out (destination, false);
        out.writeInt ((int) stateBlockMagic);
        out.writeInt (0);

        orvan::ui::TreeXmlWriter xml (out);
        xml.writeHeader();
        writeText (xml);
        xml.flush();
        out.writeByte (0);
    }

    const auto textLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) destination.getSize() - 9);
    std::memcpy (static_cast<char*> (destination.getData()) + 4, &textLength, 4);
}
} // namespace

juce::ValueTree encodeStateTree (const StateContents& contents)
{
    auto root = stateRootProperties (contents);
    root.appendChild (contents.parameters.createCopy(), nullptr);

    for (const auto& [type, slot] : { std::pair { slotA, contents.slotA }, std::pair { slotB, contents.slotB } })
    {
        juce::ValueTree holder (type);

        if (slot.isValid())
            holder.appendChild (slot.createCopy(), nullptr);

        root.appendChild (holder, nullptr);
    }

    return root;
}

std::optional<StateContents> decodeStateTree (const juce::ValueTree& root)
{
    return takeStateTree (root.createCopy());
}

std::optional<StateContents> takeStateTree (juce::ValueTree root)
{
    if (root.hasType (vlmState))
        return decodeCurrentForm (root);

    if (root.hasType (PARAMETERS))
        return decodeBareForm (root);

    if (root.hasType (legacyState))
        return decodeLegacyForm (root);

    return {};
}

void writeStateBlock (const juce::ValueTree& root, juce::MemoryBlock& destination)
{
    destination.reset();

    if (root.isValid())
        writeBlock (destination, [&root] (orvan::ui::TreeXmlWriter& xml)
                    { xml.writeElement (root); });
}

void writeStateBlock (const StateContents& contents, juce::MemoryBlock& destination)
{
    // The layout encodeStateTree builds, written from the trees themselves.
    writeBlock (destination, [&contents] (orvan::ui::TreeXmlWriter& xml)
                {
                    const auto root = stateRootProperties (contents);
                    xml.openElement (root);

                    if (contents.parameters.isValid())
                        xml.writeElement (contents.parameters);

                    for (const auto& [type, slot] : { std::pair { slotA, contents.slotA }, std::pair { slotB, contents.slotB } })
                    {
                        const juce::ValueTree holder (type);

                        if (! slot.isValid())
                        {
                            xml.writeElement (holder);
                            continue;
                        }

                        xml.openElement (holder);
                        xml.writeElement (slot);
                        xml.closeElement (holder);
                    }

                    xml.closeElement (root); });
}

juce::ValueTree readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlockMagic)
        return {};

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (textLength <= 0)
        return {};

    // The text ends at its length, at the end of the data or at its zero byte,
    // whichever comes first.
    const auto* text = bytes + 8;
    auto available = (size_t) juce::jmin (sizeInBytes - 8, textLength);

    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, available)))
        available = (size_t) (zero - text);

    return orvan::ui::parseUntrustedValueTree (text, available, stateLimits);
}

void migrateLegacyParameterIds (juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        if (! child.hasType (PARAM))
            continue;

        const auto oldId = child.getProperty (id).toString();

        // Every older id ends in its band's digit; today's mostly end in a letter.
        if (const auto last = oldId.getLastCharacter(); last < '1' || last > '6')
            continue;

        for (const auto& row : legacyPrefixes)
        {
            if (! oldId.startsWith (row.prefix))
                continue;

            const auto rest = oldId.substring ((int) std::strlen (row.prefix));

            if (rest.length() != 1 || ! rest.containsOnly ("123456"))
                continue;

            child.setProperty (id, bandParameterId (rest.getIntValue() - 1, row.field), nullptr);
            break;
        }
    }
}

juce::ValueTree normaliseParameterTree (const juce::ValueTree& tree)
{
    if (tree.hasType (PARAMETERS))
        return tree.createCopy();

    if (! tree.hasType (PARAMS))
        return {};

    juce::ValueTree renamed (PARAMETERS);
    renamed.copyPropertiesFrom (tree, nullptr);

    for (const auto& child : tree)
        renamed.appendChild (child.createCopy(), nullptr);

    return renamed;
}

bool isUsableParameterValue (const juce::var& v)
{
    if (v.isString())
    {
        const auto text = v.toString().trim();
        return isDecimalNumberText (text) && std::isfinite (text.getDoubleValue());
    }

    if (v.isInt() || v.isInt64() || v.isBool())
        return true;

    return v.isDouble() && std::isfinite ((double) v);
}

void cleanParameterChildren (juce::ValueTree& tree)
{
    removeUnusableParameterValues (tree);

    // The parameter state binds every child whose "id" names a parameter,
    // whatever the child's type, and the last such child wins. So only the
    // first PARAM of each id stays, holding the first usable value any of
    // them had, and no other child keeps an "id".
    struct Param
    {
        juce::String id;
        int index;
    };

    std::vector<Param> params;
    params.reserve ((size_t) tree.getNumChildren());

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        auto child = tree.getChild (i);

        if (child.hasType (PARAM))
            params.push_back ({ child.getProperty (id).toString(), i });
        else
            child.removeProperty (id, nullptr);
    }

    // Sorted by id, each id's children in tree order: the first of a run stays.
    std::stable_sort (params.begin(), params.end(), [] (const Param& a, const Param& b)
                      { return a.id < b.id; });

    std::vector<bool> repeated ((size_t) tree.getNumChildren(), false);
    size_t repeats = 0;

    for (size_t first = 0, next = 1; first < params.size(); first = next++)
    {
        auto kept = tree.getChild (params[first].index);

        for (; next < params.size() && ! (params[first].id < params[next].id); ++next)
        {
            const auto child = tree.getChild (params[next].index);

            if (! kept.hasProperty (value) && child.hasProperty (value))
                kept.setProperty (value, child.getProperty (value), nullptr);

            repeated[(size_t) params[next].index] = true;
            ++repeats;
        }
    }

    if (repeats == 0)
        return;

    // Taking children out one by one from the middle moves all after them
    // each time; a tree from outside may hold thousands of repeats.
    std::vector<juce::ValueTree> keep;
    keep.reserve ((size_t) tree.getNumChildren() - repeats);

    for (int i = 0; i < tree.getNumChildren(); ++i)
        if (! repeated[(size_t) i])
            keep.push_back (tree.getChild (i));

    tree.removeAllChildren (nullptr);

    for (auto& child : keep)
        tree.appendChild (child, nullptr);
}

void removeUnusableParameterValues (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (child.hasType (PARAM) && child.hasProperty (value) && ! isUsableParameterValue (child.getProperty (value)))
            child.removeProperty (value, nullptr);
}
} // namespace velmora
