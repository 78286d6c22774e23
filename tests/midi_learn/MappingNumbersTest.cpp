/*
 * Checks how MidiLearn treats numbers that do not fit and stored defaults that are too large. The
 * first test builds controller trees in memory, with their values as text, and hands them straight
 * to readMappings, so no processor takes part. The second goes the long way round: it writes a
 * default into the shared settings, creates a processor and ticks its pump once, which is when a
 * default is taken up. The settings outlive each processor, so the test empties the key when it is
 * done.
 */
#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/MidiLearn.h"
#include "ui_kit/SharedSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using tarvel::midi::MidiLearn;

juce::ValueTree controllerTree (const char* version = "1")
{
    juce::ValueTree tree ("Controller");
    tree.setProperty ("version", version, nullptr);
    return tree;
}

juce::ValueTree mappingOf (std::initializer_list<std::pair<const char*, const char*>> properties)
{
    juce::ValueTree m ("Mapping");
    for (const auto& [name, value] : properties)
        m.setProperty (name, value, nullptr);
    return m;
}

// Numbers arrive as text, as a state file holds them; JUCE's own int reading
// wraps those outside int round to small valid ones.
TEST (MappingNumbers, NumbersOutsideIntAreInvalidNotWrapped)
{
    // Each row differs from a usable mapping in one number alone, so an empty result has no other
    // cause. 4294967303, for one, is 2^32 + 7 and would pass as CC 7 if cut down to 32 bits.
    const std::initializer_list<std::pair<const char*, const char*>> refused[] = {
        { { "parameter", "mix" }, { "cc", "4294967303" } }, // wraps to 7
        { { "parameter", "mix" }, { "cc", "-4294967287" } }, // to 9
        { { "parameter", "mix" }, { "cc", "7" }, { "channel", "4294967297" } }, // channel 1
        { { "parameter", "mix" }, { "cc", "2147483655" } }, // just past int: 7 once wrapped
        { { "parameter", "mix" }, { "cc", "1e300" } },
    };

    for (const auto& properties : refused)
    {
        auto tree = controllerTree();
        const auto m = mappingOf (properties);
        tree.appendChild (m, nullptr);
        EXPECT_TRUE (MidiLearn::readMappings (tree).empty()) << m.toXmlString();
    }

    // The same numbers inside int read as they always did.
    auto tree = controllerTree();
    tree.appendChild (mappingOf ({ { "parameter", "mix" }, { "cc", "7" }, { "channel", "1" } }), nullptr);
    // Text with a zero fraction still counts as a whole number: "9.0" gives CC 9.
    tree.appendChild (mappingOf ({ { "parameter", "band1_thresh" }, { "cc", "9.0" } }), nullptr);
    const auto read = MidiLearn::readMappings (tree);
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[0].cc, 7);
    EXPECT_EQ (read[0].channel, 1);
    EXPECT_EQ (read[1].cc, 9);

    // A version that wraps to 1 is no version 1.
    auto wrapped = controllerTree ("4294967297");
    wrapped.appendChild (mappingOf ({ { "parameter", "mix" }, { "cc", "7" } }), nullptr);
    EXPECT_TRUE (MidiLearn::readMappings (wrapped).empty());
}

TEST (MappingNumbers, APerUserDefaultPastItsLimitsIsIgnored)
{
    VelmoraAudioProcessor reference;
    const auto key = reference.getMidiLearn().getDefaultKey();

    // A parameter is read once however often it is repeated, so manyMappings (10) yields two
    // mappings: one for mix and one for band1_thresh.
    const auto manyMappings = [] (int count)
    {
        std::string text = "<Controller version=\"1\">";
        for (int i = 0; i < count; ++i)
            text += "<Mapping parameter=\"mix\" cc=\"7\"/>";
        return text + "<Mapping parameter=\"band1_thresh\" cc=\"8\"/></Controller>";
    };

    const std::pair<const char*, std::string> cases[] = {
        { "a usable default", manyMappings (10) },
        { "5,000 mappings", manyMappings (5000) }, // some 175 kB, more elements than a default holds
        { "more than a megabyte", "<Controller version=\"1\" pad=\"" + std::string (1 << 20, 'x') + "\"><Mapping parameter=\"mix\" cc=\"7\"/></Controller>" },
    };

    orvan::ui::SharedSettings settings;

    for (const auto& [name, text] : cases)
    {
        ASSERT_TRUE (settings.setValue (key, juce::String (text))) << name;
        VelmoraAudioProcessor fresh;
        fresh.getMidiLearn().getPump()->timerCallback();
        // Here name is the pointer held in the pair, so the comparison picks out the first case by
        // address, not by text.
        EXPECT_EQ (fresh.getMidiLearn().getMappings().size(), name == cases[0].first ? 2u : 0u) << name;
    }

    ASSERT_TRUE (settings.setValue (key, ""));
}
} // namespace
