/*
 * Pins the factory preset table: the order and names of its entries, how many parameter pairs each
 * holds, and a sample of the values. Most values are looked up by parameter ID, while the
 * mastering entry is checked by position.
 */
#include "presets/FactoryPreset.h"

#include <gtest/gtest.h>

#include <set>

using tarvel::presets::getFactoryPresets;

namespace
{
// A missing ID records a failure and still returns 0, so the test goes on, and even a check that
// expects 0 cannot pass unnoticed.
float valueOf (const tarvel::presets::FactoryPreset& preset, const juce::String& id)
{
    for (const auto& [paramId, value] : preset.values)
        if (paramId == id)
            return value;

    ADD_FAILURE() << "no pair for " << id;
    return 0.0f;
}
} // namespace

TEST (FactoryPresets, HasSixNamedEntriesInProgramOrder)
{
    const auto& table = getFactoryPresets();
    ASSERT_EQ (table.size(), 6u);

    const char* names[] = { "Default", "Vocal De-Ess", "Bass Tightener", "Mastering Gentle", "Presence Control", "Pumpy Multi" };
    // Zero pairs for "Default" is intended: that entry lists no values of its own.
    const size_t pairCounts[] = { 0, 16, 11, 36, 8, 9 };

    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_STREQ (table[i].name, names[i]);
        EXPECT_EQ (table[i].values.size(), pairCounts[i]) << names[i];

        std::set<juce::String> ids;
        // The insertion reports false for an ID already in the set, which would mean two values
        // for one parameter.
        for (const auto& pair : table[i].values)
            EXPECT_TRUE (ids.insert (pair.first).second) << names[i] << " names " << pair.first << " twice";
    }

    // Compares addresses, so references to the table stay good across calls.
    EXPECT_EQ (&getFactoryPresets(), &table) << "later calls return the same table";
}

TEST (FactoryPresets, EntriesHoldTheirDesignedValues)
{
    const auto& table = getFactoryPresets();

    const auto& deEss = table[1];
    EXPECT_EQ (deEss.values.front().first, juce::String ("band1_on"));
    EXPECT_EQ (deEss.values.back().first, juce::String ("xover5"));
    EXPECT_EQ (valueOf (deEss, "band4_on"), 0.0f);
    EXPECT_EQ (valueOf (deEss, "band6_attack"), 0.3f);
    EXPECT_EQ (valueOf (deEss, "band5_detHpfHz"), 200.0f);
    EXPECT_EQ (valueOf (deEss, "xover4"), 5000.0f);

    const auto& bass = table[2];
    EXPECT_EQ (bass.values.front().first, juce::String ("xover1"));
    EXPECT_EQ (valueOf (bass, "band2_ratio"), 3.5f);
    EXPECT_EQ (valueOf (bass, "band1_detHpfHz"), 30.0f);

    const auto& mastering = table[3];
    const char* fields[] = { "thresh", "ratio", "knee", "attack", "release", "detector" };
    const float values[] = { -22.0f, 2.0f, 8.0f, 30.0f, 250.0f, 0.0f };

    for (int group = 0; group < 6; ++group)
    {
        for (int band = 0; band < 6; ++band)
        {
            // The 36 pairs are grouped by field and then by band. Group 2, band 3 is index 15,
            // which must be "band4_knee" with 8.0.
            const auto& pair = mastering.values[(size_t) (group * 6 + band)];
            EXPECT_EQ (pair.first, "band" + juce::String (band + 1) + "_" + fields[group]);
            EXPECT_EQ (pair.second, values[group]);
        }
    }

    EXPECT_EQ (valueOf (table[4], "band5_release"), 120.0f);
    EXPECT_EQ (valueOf (table[5], "harmOut"), 0.25f);
    EXPECT_EQ (table[5].values.back().first, juce::String ("harmOut"));
}
