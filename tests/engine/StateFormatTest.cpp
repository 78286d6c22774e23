/*
 * These tests pin the saved-state format in three layers. The parameter-tree helpers rename old
 * ids, normalise the tree type and drop unusable values. Encoding and decoding then map a
 * StateContents to a root tree and back, and the block functions wrap that tree's XML in a binary
 * header. Most inputs are small trees built by the helpers below or parsed from XML text. Edited
 * copies and parentless results matter throughout, because a juce::ValueTree is a handle to a
 * shared node and not a value.
 */
#include "engine/StateFormat.h"

#include "support/DamagedStateBlocks.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora;

// A void value leaves the property off altogether, so the child then carries an id and nothing
// else. That is a different state from holding an empty string.
juce::ValueTree param (const juce::String& paramId, const juce::var& value)
{
    juce::ValueTree child (stateIds::PARAM);
    child.setProperty (stateIds::id, paramId, nullptr);

    if (! value.isVoid())
        child.setProperty (stateIds::value, value, nullptr);

    return child;
}

// Children are appended in list order and repeated ids are not merged, so tests may address them
// by index with getChild. Passing stateIds::PARAMS as the type builds the older form of the tree.
juce::ValueTree parameterTree (std::initializer_list<std::pair<const char*, juce::var>> values,
                               const juce::Identifier& type = stateIds::PARAMETERS)
{
    juce::ValueTree tree (type);

    for (const auto& [paramId, value] : values)
        tree.appendChild (param (paramId, value), nullptr);

    return tree;
}

// Taking parent by value copies the handle and not the node, so the child is added to the caller's
// tree too. The child must not already have a parent, since a ValueTree node can sit in one tree
// only.
juce::ValueTree withChild (juce::ValueTree parent, const juce::ValueTree& child)
{
    parent.appendChild (child, nullptr);
    return parent;
}

// Searches children of every type and stops at the first matching id. With no match it gives a
// void var, which turns into 0.0 or an empty string when converted, so a test expecting either of
// those could not tell a missing id from a found one.
juce::var valueOf (const juce::ValueTree& tree, const juce::String& paramId)
{
    for (const auto& child : tree)
        if (child.getProperty (stateIds::id).toString() == paramId)
            return child.getProperty (stateIds::value);

    return {};
}

// Attributes parsed from XML arrive as strings, which is why tests on such trees compare text, as
// in "-30", and not numbers.
juce::ValueTree fromXml (const char* text)
{
    return juce::ValueTree::fromXml (text);
}
} // namespace

// An old id is a known prefix followed by exactly one digit from 1 to 6, which moves to the front:
// threshB2 becomes band2_thresh. Digits 0 and 7, a missing digit and a second digit all fail to
// match, as does xover1, which ends in a digit but has no known prefix.
TEST (LegacyIdMigration, RenamesEachOldPrefixWithABandDigit)
{
    const std::pair<const char*, const char*> cases[] = {
        { "threshB2", "band2_thresh" },
        { "ratioB1", "band1_ratio" },
        { "attackB6", "band6_attack" },
        { "releaseB3", "band3_release" },
        { "makeupB5", "band5_makeup" },
        { "soloB4", "band4_solo" },
        { "muteB6", "band6_mute" },
        { "bandOn4", "band4_on" },
        // Not a legacy ID: left alone.
        { "threshB7", "threshB7" },
        { "threshB0", "threshB0" },
        { "threshB", "threshB" },
        { "threshB12", "threshB12" },
        { "band1_thresh", "band1_thresh" },
        { "bandOn", "bandOn" },
        { "xover1", "xover1" },
    };

    for (const auto& [before, after] : cases)
    {
        // The migration edits the tree in place, so every case starts from a new one.
        auto tree = parameterTree ({ { before, 1.0 } });
        migrateLegacyParameterIds (tree);
        EXPECT_EQ (tree.getChild (0).getProperty (stateIds::id).toString(), juce::String (after)) << before;
    }
}

// The second child carries an id that would be renamed in a PARAM, so only its type can keep it
// unchanged.
TEST (LegacyIdMigration, TouchesOnlyParamChildren)
{
    auto tree = parameterTree ({ { "threshB2", 1.0 } });
    juce::ValueTree other ("Controller");
    other.setProperty (stateIds::id, "threshB2", nullptr);
    tree.appendChild (other, nullptr);

    migrateLegacyParameterIds (tree);

    EXPECT_EQ (tree.getChild (0).getProperty (stateIds::id).toString(), juce::String ("band2_thresh"));
    EXPECT_EQ (tree.getChild (1).getProperty (stateIds::id).toString(), juce::String ("threshB2"));
}

TEST (NormaliseParameterTree, CopiesCurrentTreesAndRenamesOlderOnes)
{
    auto current = parameterTree ({ { "band1_thresh", -20.0 } });
    auto copy = normaliseParameterTree (current);
    ASSERT_TRUE (copy.hasType (stateIds::PARAMETERS));
    EXPECT_TRUE (copy.isEquivalentTo (current));
    // Had the copy shared its node with the original, this write would show up in current as -30.
    copy.getChild (0).setProperty (stateIds::value, -30.0, nullptr);
    EXPECT_EQ ((double) valueOf (current, "band1_thresh"), -20.0) << "the copy must be deep";

    // The older tree also holds a property of its own and a child of another type, to show that
    // changing the root type loses neither.
    auto older = parameterTree ({ { "threshB1", -20.0 } }, stateIds::PARAMS);
    older.setProperty ("note", "kept", nullptr);
    older.appendChild (juce::ValueTree ("Controller"), nullptr);
    const auto renamed = normaliseParameterTree (older);
    ASSERT_TRUE (renamed.hasType (stateIds::PARAMETERS));
    EXPECT_EQ (renamed.getProperty ("note").toString(), juce::String ("kept"));
    ASSERT_EQ (renamed.getNumChildren(), 2);
    // Normalising changes the type of the root only: the child still reads threshB1 afterwards.
    // Renaming ids is left to migrateLegacyParameterIds, so a caller needs both steps.
    EXPECT_TRUE (renamed.getChild (0).isEquivalentTo (older.getChild (0)));
    EXPECT_TRUE (renamed.getChild (1).hasType ("Controller"));

    // A tree of another type, or no tree at all, yields an invalid tree, and callers have to check
    // for that before using the result.
    EXPECT_FALSE (normaliseParameterTree (juce::ValueTree ("SLOT_A")).isValid());
    EXPECT_FALSE (normaliseParameterTree ({}).isValid());
}

TEST (ParameterValues, OnlyFiniteNumbersAreUsable)
{
    // Text must be a whole number apart from spaces around it, so "12dB" and "1e" fail although
    // they begin with digits. "1e400" is well formed but beyond the range of a double, so it is
    // not finite. Real ints, doubles and bools pass by type, except for NaN and infinity.
    const std::pair<juce::var, bool> cases[] = {
        { "-18", true },
        { "0.5", true },
        { " 12.25 ", true },
        { "1e-05", true },
        { "+3.", true },
        { "-.5E2", true },
        { 4, true },
        { -18.5, true },
        { true, true },
        { "nan", false },
        { "NaN", false },
        { "inf", false },
        { "-inf", false },
        { "1e400", false },
        { "", false },
        { "abc", false },
        { "12dB", false },
        { "1e", false },
        { ".", false },
        { std::numeric_limits<double>::quiet_NaN(), false },
        { std::numeric_limits<double>::infinity(), false },
        { juce::var(), false },
    };

    for (const auto& [value, usable] : cases)
        EXPECT_EQ (isUsableParameterValue (value), usable) << value.toString();
}

// Only the value property goes. The child and its id stay in place, so the indexes of the other
// children do not shift.
TEST (ParameterValues, UnusableValuesAreRemovedAndTheRestKept)
{
    auto tree = parameterTree ({ { "band1_thresh", "nan" }, { "band2_thresh", "-24" }, { "band3_thresh", "inf" } });
    removeUnusableParameterValues (tree);

    EXPECT_FALSE (tree.getChild (0).hasProperty (stateIds::value));
    EXPECT_EQ (tree.getChild (1).getProperty (stateIds::value).toString(), juce::String ("-24"));
    EXPECT_FALSE (tree.getChild (2).hasProperty (stateIds::value));
    EXPECT_EQ (tree.getNumChildren(), 3);
}

TEST (ParameterValues, RepeatedIdsKeepTheFirstChildWithTheFirstUsableValue)
{
    // Thousands of repeats, as a state from outside may hold. Three rounds
    // name every id once each: without a usable value, with the id's own
    // number, with its negative; a few other children carry an id too.
    constexpr int ids = 3000;
    juce::ValueTree tree (stateIds::PARAMETERS);

    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < ids; ++i)
        {
            // 7 and 3000 share no factor, so each round visits every number from 0 to 2999 exactly
            // once, but out of order: 0, 7, 14 and so on to 2996, then 3. Repeats of one id
            // therefore lie far apart, and order by position differs from order by number.
            const auto n = (i * 7) % ids;
            const juce::var values[] = { "nan", juce::String (n), juce::String (-n) };
            tree.appendChild (param ("p" + juce::String (n), values[round]), nullptr);

            // True for i = 0, 1000 and 2000 in the first round, which adds three children of
            // another type. They explain the ids + 3 expected after cleaning.
            if (round == 0 && i % 1000 == 0)
            {
                juce::ValueTree other ("OTHER");
                other.setProperty (stateIds::id, "p1", nullptr);
                tree.appendChild (other, nullptr);
            }
        }
    }

    cleanParameterChildren (tree);

    // Each id stays once, where the first round put it, with the second
    // round's value: the first one's was removed as unusable.
    ASSERT_EQ (tree.getNumChildren(), ids + 3);
    int kept = 0;

    for (const auto& child : tree)
    {
        if (! child.hasType (stateIds::PARAM))
        {
            // A child of another type survives the cleaning but loses its id, so a lookup that
            // goes by id alone, as valueOf does, cannot mistake it for the parameter p1.
            EXPECT_FALSE (child.hasProperty (stateIds::id));
            continue;
        }

        // kept advances for PARAM children only, so the three others do not disturb the sequence.
        // The expected ids run p0, p7, p14, which is the order of the first round.
        const auto n = juce::String ((kept++ * 7) % ids);
        ASSERT_EQ (child.getProperty (stateIds::id).toString(), "p" + n);
        EXPECT_EQ (child.getProperty (stateIds::value).toString(), n);
    }

    EXPECT_EQ (kept, ids);
}

TEST (StateTree, DecodingLeavesTheGivenTreeAsItWas)
{
    // The main tree holds four children but two parameters. threshB2 becomes band2_thresh and so
    // repeats the child after it, and mix appears twice, first without a value. Ids must be
    // migrated before repeats are merged, or the first pair would not be seen as one.
    const auto text = "<ORVAN_VLM_STATE><PARAMETERS><PARAM id=\"threshB2\" value=\"-30\"/><PARAM id=\"band2_thresh\" value=\"nan\"/>"
                      "<PARAM id=\"mix\"/><PARAM id=\"mix\" value=\"0.5\"/></PARAMETERS>"
                      "<SLOT_A><PARAMETERS><PARAM id=\"mix\" value=\"inf\"/><PARAM id=\"mix\" value=\"1\"/></PARAMETERS></SLOT_A></ORVAN_VLM_STATE>";
    const auto root = fromXml (text);
    // Kept as text, because a second ValueTree handle would change along with the first and hide
    // an edit.
    const auto before = root.toXmlString();

    const auto decoded = decodeStateTree (root);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (root.toXmlString(), before);
    EXPECT_EQ (decoded->parameters.getNumChildren(), 2);
    // Without a parent, the decoded trees can be added to another tree by whoever receives them.
    EXPECT_FALSE (decoded->parameters.getParent().isValid());
    EXPECT_FALSE (decoded->slotA.getParent().isValid());

    // Taking a tree gives the same contents, its parameter trees taken out
    // of it rather than copied.
    const auto held = fromXml (text);
    const auto taken = takeStateTree (held);
    ASSERT_TRUE (taken.has_value());
    EXPECT_EQ (taken->parameters.toXmlString(), decoded->parameters.toXmlString());
    EXPECT_EQ (taken->slotA.toXmlString(), decoded->slotA.toXmlString());
    EXPECT_FALSE (taken->parameters.getParent().isValid());
    EXPECT_FALSE (taken->slotA.getParent().isValid());
    // The const on held protects the handle only: the node behind it has lost its PARAMETERS
    // child.
    EXPECT_FALSE (held.getChildWithName (stateIds::PARAMETERS).isValid());
}

// The layout is four magic bytes, a four-byte little-endian length, the XML text and a zero byte.
// The overhead is 4 + 4 + 1 = 9 bytes, so the stored length is the block size minus 9.
TEST (StateBlock, HasMagicLengthAndTerminator)
{
    const auto root = withChild (juce::ValueTree (stateIds::vlmState), parameterTree ({ { "band1_thresh", -18.0 } }));
    juce::MemoryBlock block;
    writeStateBlock (root, block);

    // An assertion and not an expectation, since the reads below would run past the end of a block
    // shorter than its header.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::String (bytes, 4), juce::String ("VC2!"));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text starts after the eight header bytes, and the count leaves out the zero at the end.
    // It is a count of UTF-8 bytes, not of characters.
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));

    EXPECT_TRUE (readStateBlock (block.getData(), (int) block.getSize()).isEquivalentTo (root));
}

TEST (StateBlock, DamagedBlocksHoldNoTree)
{
    const auto root = withChild (juce::ValueTree (stateIds::vlmState), parameterTree ({ { "band1_thresh", -18.0 } }));
    juce::MemoryBlock good;
    writeStateBlock (root, good);

    const auto cases = velmora::test::damagedStateBlocks (good);

    // The name is printed on failure, as the loop would not otherwise show which kind of damage
    // was accepted.
    for (const auto& [name, block] : cases)
        EXPECT_FALSE (readStateBlock (block.getData(), (int) block.getSize()).isValid()) << name;

    // The size claims 100 bytes, so a check of the size alone would go on to read through the null
    // pointer.
    EXPECT_FALSE (readStateBlock (nullptr, 100).isValid());
}

TEST (StateBlock, ALengthBeyondTheDataIsClipped)
{
    const auto root = withChild (juce::ValueTree (stateIds::vlmState), parameterTree ({ { "band1_thresh", -18.0 } }));
    juce::MemoryBlock block;
    writeStateBlock (root, block);
    // The header stores its length little-endian, so the number is swapped on big-endian machines
    // before its bytes are copied over offset 4. The block is far smaller than 1000000 bytes, yet
    // the whole text is still there and must be read.
    const auto bits = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 1000000);
    block.copyFrom (&bits, 4, 4);

    EXPECT_TRUE (readStateBlock (block.getData(), (int) block.getSize()).isEquivalentTo (root));
}

// Three routes must give identical bytes: writing the contents directly, writing the tree encoded
// from them, and JUCE's own copyXmlToBinary. The direct route never sees the encoded tree, so a
// change to encodeStateTree has to be matched there, down to attribute order and escaping.
TEST (StateBlock, TheContentsAreWrittenAsJuceWritesTheirTree)
{
    const auto juceBlock = [] (const juce::ValueTree& root)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*root.createXml(), block);
        return block;
    };

    // The device name holds an ampersand, quotes and a letter outside ASCII, so escaping is tested
    // in a nested child as well as in the root's own attributes.
    auto controller = fromXml ("<Controller version=\"1\" device=\"Keys &amp; &quot;Pads&quot; \xc3\xa9\"><Mapping parameter=\"mix\" cc=\"7\"/></Controller>");
    // A double, a string, a bool and an int, since each var type has its own way of turning into
    // text.
    auto live = parameterTree ({ { "band1_thresh", -18.25 }, { "mix", "0.5" }, { "band2_on", true }, { "xover1", 120 } });
    live.appendChild (controller, nullptr);

    struct Case
    {
        const char* name;
        StateContents contents;
    };
    // The cases are filled in by index, so adding one means raising this size too.
    std::vector<Case> cases (5);
    cases[0].name = "only parameters";
    cases[0].contents.parameters = live;
    cases[1].name = "both slots and every flag";
    cases[1].contents.parameters = live;
    cases[1].contents.slotA = parameterTree ({ { "band1_thresh", -20.0 } });
    cases[1].contents.slotB = parameterTree ({ { "band1_thresh", "-22.0" } });
    cases[1].contents.linkAll = true;
    cases[1].contents.usingB = true;
    cases[2].name = "a shown preset and a user preset name to escape";
    cases[2].contents.parameters = live;
    // A valid tree with no children, which is not the same as the invalid tree that stands for an
    // absent slot.
    cases[2].contents.slotB = parameterTree ({});
    cases[2].contents.dspVersion = 1;
    cases[2].contents.shownPresetIndex = 12;
    // Angle brackets, quotes, a line break, a tab, an ampersand and a three-byte character:
    // attribute text needs escapes for several of these, and a raw line break would also break the
    // single-line form.
    cases[2].contents.shownUserPresetName = juce::String::fromUTF8 ("<My> \"Preset\"\n\ttab & \xe2\x82\xac");
    cases[3].name = "no parameter tree";
    cases[3].contents.slotA = parameterTree ({ { "mix", 1.0 } });
    cases[4].name = "a value read as binary";
    // JUCE reads an attribute with the base64: prefix as binary data under the rest of its name,
    // so this value is a memory block and not text, beside a plain value of the same name.
    cases[4].contents.parameters = fromXml ("<PARAMETERS><PARAM id=\"mix\" base64:value=\"3.AAAA\" value=\"0.25\"/></PARAMETERS>");

    for (const auto& [name, contents] : cases)
    {
        juce::MemoryBlock direct, viaTree;
        writeStateBlock (contents, direct);
        writeStateBlock (encodeStateTree (contents), viaTree);
        EXPECT_EQ (direct, viaTree) << name << "\n"
                                    << direct.toString() << "\n"
                                    << viaTree.toString();
        EXPECT_EQ (direct, juceBlock (encodeStateTree (contents))) << name;
    }
}

TEST (StateTree, EncodesPropertiesAndChildrenInOrder)
{
    StateContents contents;
    contents.parameters = parameterTree ({ { "band1_thresh", -18.0 } });
    contents.slotA = parameterTree ({ { "band1_thresh", -20.0 } });
    contents.slotB = parameterTree ({ { "band1_thresh", -22.0 } });
    contents.dspVersion = 2;
    contents.linkAll = true;
    contents.usingB = false;

    auto root = encodeStateTree (contents);
    ASSERT_TRUE (root.hasType (stateIds::vlmState));
    // Three properties only: no shown preset has been set, so neither of its two properties is
    // written.
    ASSERT_EQ (root.getNumProperties(), 3);
    EXPECT_EQ (root.getPropertyName (0), stateIds::dspVersion);
    EXPECT_EQ (root.getPropertyName (1), stateIds::linkAll);
    EXPECT_EQ (root.getPropertyName (2), stateIds::usingB);

    ASSERT_EQ (root.getNumChildren(), 3);
    EXPECT_TRUE (root.getChild (0).isEquivalentTo (contents.parameters));
    // A slot's parameter tree is wrapped in a node named after the slot, while the main tree hangs
    // directly from the root.
    EXPECT_TRUE (root.getChild (1).hasType (stateIds::slotA));
    EXPECT_TRUE (root.getChild (1).getChild (0).isEquivalentTo (contents.slotA));
    EXPECT_TRUE (root.getChild (2).hasType (stateIds::slotB));
    EXPECT_TRUE (root.getChild (2).getChild (0).isEquivalentTo (contents.slotB));

    // Bools appear as 1 and 0 in the text, and the attributes keep the order in which they were
    // set.
    const auto xml = root.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    EXPECT_TRUE (xml.startsWith ("<ORVAN_VLM_STATE dspVersion=\"2\" linkAll=\"1\" usingB=\"0\">")) << xml;

    contents.shownPresetIndex = 3;
    contents.shownUserPresetName = "My Preset";
    // The same contents are encoded a second time, with only the shown preset added.
    root = encodeStateTree (contents);
    EXPECT_EQ ((int) root.getProperty (stateIds::shownPreset), 3);
    EXPECT_EQ (root.getProperty (stateIds::shownUserPreset).toString(), juce::String ("My Preset"));
}

TEST (StateTree, DecodesWhatItEncodes)
{
    StateContents contents;
    contents.parameters = parameterTree ({ { "band1_thresh", -18.0 } });
    contents.slotA = parameterTree ({ { "band1_thresh", -20.0 } });
    contents.slotB = parameterTree ({ { "band1_thresh", -22.0 } });
    contents.dspVersion = 1;
    contents.linkAll = true;
    contents.usingB = true;
    contents.shownPresetIndex = 4;
    // The name comes back exactly as given, even when it looks like a path: decoding treats it as
    // plain text.
    contents.shownUserPresetName = "../../not a path";

    const auto decoded = decodeStateTree (encodeStateTree (contents));
    ASSERT_TRUE (decoded.has_value());
    EXPECT_TRUE (decoded->parameters.isEquivalentTo (contents.parameters));
    EXPECT_TRUE (decoded->slotA.isEquivalentTo (contents.slotA));
    EXPECT_TRUE (decoded->slotB.isEquivalentTo (contents.slotB));
    EXPECT_EQ (decoded->dspVersion, 1);
    // Comparing with a filled optional also fails when the flag is unset, which a plain test for
    // true or false could blur.
    EXPECT_EQ (decoded->linkAll, std::optional<bool> (true));
    EXPECT_EQ (decoded->usingB, std::optional<bool> (true));
    EXPECT_EQ (decoded->shownPresetIndex, 4);
    EXPECT_EQ (decoded->shownUserPresetName, juce::String ("../../not a path"));
}

TEST (StateTree, LimitsDspVersionAndShownIndex)
{
    // The version is held to 1 or 2, so 7 becomes 2, while 0, -3 and a missing attribute become 1.
    // A negative index becomes -1, meaning none is shown, but 0 is a real index and must survive.
    const std::tuple<const char*, int, int> cases[] = {
        { "", 1, -1 },
        { "dspVersion=\"7\"", 2, -1 },
        { "dspVersion=\"0\"", 1, -1 },
        { "dspVersion=\"-3\"", 1, -1 },
        { "dspVersion=\"2\" tarvShownPreset=\"-5\"", 2, -1 },
        { "dspVersion=\"1\" tarvShownPreset=\"0\"", 1, 0 },
        { "tarvShownPreset=\"5\"", 1, 5 },
    };

    for (const auto& [attributes, dsp, shown] : cases)
    {
        // The empty PARAMETERS child is needed: without it the state would be refused and no limit
        // would be reached.
        const auto text = juce::String ("<ORVAN_VLM_STATE ") + attributes + "><PARAMETERS/></ORVAN_VLM_STATE>";
        const auto decoded = decodeStateTree (juce::ValueTree::fromXml (text));
        ASSERT_TRUE (decoded.has_value()) << attributes;
        EXPECT_EQ (decoded->dspVersion, dsp) << attributes;
        EXPECT_EQ (decoded->shownPresetIndex, shown) << attributes;
        // A full state without the flags decodes them as false, unlike a bare parameter tree,
        // which leaves them unset.
        EXPECT_EQ (decoded->linkAll, std::optional<bool> (false));
        EXPECT_EQ (decoded->usingB, std::optional<bool> (false));
        EXPECT_TRUE (decoded->shownUserPresetName.isEmpty());
    }
}

TEST (StateTree, RefusesTreesThatMustChangeNothing)
{
    // An empty result tells the caller to leave its state alone. The current root needs a
    // PARAMETERS child of its own: a slot's tree does not stand in for it, nor does one still
    // named PARAMS. The legacy root needs a parameter tree inside currentState, so an empty
    // currentState fails, and so does a PARAMS placed beside it.
    const char* cases[] = {
        "<SOMETHING_ELSE><PARAMETERS/></SOMETHING_ELSE>",
        "<ORVAN_VLM_STATE dspVersion=\"2\"><SLOT_A><PARAMETERS/></SLOT_A></ORVAN_VLM_STATE>",
        "<ORVAN_VLM_STATE dspVersion=\"2\"><PARAMS/></ORVAN_VLM_STATE>",
        "<ORVAN_PLUGIN_STATE linkAllEnabled=\"1\"/>",
        "<ORVAN_PLUGIN_STATE><currentState/></ORVAN_PLUGIN_STATE>",
        "<ORVAN_PLUGIN_STATE><currentState><SLOT_A/></currentState></ORVAN_PLUGIN_STATE>",
        "<ORVAN_PLUGIN_STATE><PARAMS/></ORVAN_PLUGIN_STATE>",
    };

    for (const auto* text : cases)
        EXPECT_FALSE (decodeStateTree (fromXml (text)).has_value()) << text;

    EXPECT_FALSE (decodeStateTree ({}).has_value());
}

// Unlike a missing main tree, a slot with nothing usable does not fail the state: it decodes to an
// invalid tree. Only a direct child counts, so the PARAMETERS nested in a second SLOT_B is
// ignored, as are PARAM children without a tree around them.
TEST (StateTree, ForeignOrMissingSlotChildrenKeepTheSlot)
{
    const char* cases[] = {
        "<ORVAN_VLM_STATE><PARAMETERS/><SLOT_A><Controller/></SLOT_A><SLOT_B><SLOT_B><PARAMETERS/></SLOT_B></SLOT_B></ORVAN_VLM_STATE>",
        "<ORVAN_VLM_STATE><PARAMETERS/><SLOT_A/></ORVAN_VLM_STATE>",
        "<ORVAN_VLM_STATE><PARAMETERS/><SLOT_A><PARAM id=\"band1_thresh\" value=\"-3\"/></SLOT_A><SLOT_B><ORVAN_VLM_STATE/></SLOT_B></ORVAN_VLM_STATE>",
    };

    for (const auto* text : cases)
    {
        const auto decoded = decodeStateTree (fromXml (text));
        ASSERT_TRUE (decoded.has_value()) << text;
        EXPECT_FALSE (decoded->slotA.isValid()) << text;
        EXPECT_FALSE (decoded->slotB.isValid()) << text;
    }
}

// Slots go through the same steps as the main tree. In slot A, PARAMS becomes PARAMETERS and
// bandOn2 becomes band2_on. In slot B the infinite ratio loses its value, while the knee beside it
// keeps its 6.
TEST (StateTree, SlotTreesAreNormalisedMigratedAndCleaned)
{
    const auto decoded = decodeStateTree (fromXml ("<ORVAN_VLM_STATE><PARAMETERS><PARAM id=\"threshB1\" value=\"nan\"/></PARAMETERS>"
                                                   "<SLOT_A><PARAMS><PARAM id=\"bandOn2\" value=\"0\"/></PARAMS></SLOT_A>"
                                                   "<SLOT_B><PARAMETERS><PARAM id=\"band3_ratio\" value=\"inf\"/><PARAM id=\"band3_knee\" value=\"6\"/></PARAMETERS></SLOT_B>"
                                                   "</ORVAN_VLM_STATE>"));
    ASSERT_TRUE (decoded.has_value());

    EXPECT_EQ (decoded->parameters.getChild (0).getProperty (stateIds::id).toString(), juce::String ("band1_thresh"));
    EXPECT_FALSE (decoded->parameters.getChild (0).hasProperty (stateIds::value));

    ASSERT_TRUE (decoded->slotA.hasType (stateIds::PARAMETERS));
    EXPECT_EQ (decoded->slotA.getChild (0).getProperty (stateIds::id).toString(), juce::String ("band2_on"));

    ASSERT_TRUE (decoded->slotB.hasType (stateIds::PARAMETERS));
    EXPECT_FALSE (decoded->slotB.getChild (0).hasProperty (stateIds::value));
    EXPECT_EQ (valueOf (decoded->slotB, "band3_knee").toString(), juce::String ("6"));
}

TEST (StateTree, BareParameterTreeCarriesOnlyParameters)
{
    const auto root = parameterTree ({ { "threshB2", -30.0 } });
    const auto decoded = decodeStateTree (root);
    ASSERT_TRUE (decoded.has_value());

    EXPECT_EQ (decoded->dspVersion, 1);
    // Unset flags let a caller tell a state that says nothing about linking or slots from one that
    // switches them off.
    EXPECT_FALSE (decoded->linkAll.has_value());
    EXPECT_FALSE (decoded->usingB.has_value());
    EXPECT_FALSE (decoded->slotA.isValid());
    EXPECT_FALSE (decoded->slotB.isValid());
    EXPECT_EQ (decoded->shownPresetIndex, -1);
    EXPECT_EQ ((double) valueOf (decoded->parameters, "band2_thresh"), -30.0);
    EXPECT_EQ (root.getChild (0).getProperty (stateIds::id).toString(), juce::String ("threshB2")) << "the input is not changed";
}

TEST (StateTree, LegacyStateGivesFlagsAndMigratedParameters)
{
    const std::tuple<const char*, bool, bool> cases[] = {
        { "linkAllEnabled=\"1\" activeState=\"B\"", true, true },
        { "activeState=\"b\"", false, false },
        { "activeState=\"A\"", false, false },
        { "", false, false },
    };

    for (const auto& [attributes, linkAll, usingB] : cases)
    {
        const auto text = juce::String ("<ORVAN_PLUGIN_STATE ") + attributes + "><currentState>"
                          + "<PARAMS><PARAM id=\"threshB2\" value=\"-30\"/><PARAM id=\"bandOn4\" value=\"0\"/></PARAMS>"
                          + "<PARAMETERS/></currentState></ORVAN_PLUGIN_STATE>";
        const auto decoded = decodeStateTree (juce::ValueTree::fromXml (text));
        ASSERT_TRUE (decoded.has_value()) << attributes;

        EXPECT_EQ (decoded->linkAll, std::optional<bool> (linkAll)) << attributes;
        EXPECT_EQ (decoded->usingB, std::optional<bool> (usingB)) << attributes;
        EXPECT_EQ (decoded->dspVersion, 1);
        EXPECT_FALSE (decoded->slotA.isValid());
        EXPECT_FALSE (decoded->slotB.isValid());
        ASSERT_TRUE (decoded->parameters.hasType (stateIds::PARAMETERS));
        EXPECT_EQ (valueOf (decoded->parameters, "band2_thresh").toString(), juce::String ("-30"));
        EXPECT_EQ (valueOf (decoded->parameters, "band4_on").toString(), juce::String ("0"));
    }
}
