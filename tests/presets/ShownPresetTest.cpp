/*
 * Checks a program index and user preset name that are kept as a pair, along with two counters.
 * Setting both parts counts as a restore, showing a program empties the name and counts as a
 * program change, and changing the name alone counts as neither. The last test reads the pair
 * while another thread keeps writing it.
 */
#include "presets/ShownPreset.h"

#include <gtest/gtest.h>

#include <thread>

using tarvel::presets::ShownPreset;

TEST (ShownPreset, StartsEmpty)
{
    ShownPreset shown;
    const auto pair = shown.get();
    EXPECT_EQ (pair.index, -1);
    EXPECT_TRUE (pair.userPresetName.isEmpty());
    EXPECT_EQ (shown.stateRestoreCount.load(), 0);
    EXPECT_EQ (shown.programChangeCount.load(), 0);
}

TEST (ShownPreset, EachWriterRaisesOnlyItsOwnCounter)
{
    ShownPreset shown;

    shown.set (2, "Warm");
    EXPECT_EQ (shown.get().index, 2);
    EXPECT_EQ (shown.get().userPresetName, juce::String ("Warm"));
    EXPECT_EQ (shown.stateRestoreCount.load(), 1);

    shown.set (2, "Warm");
    EXPECT_EQ (shown.stateRestoreCount.load(), 2) << "a restore counts even when nothing changes";

    shown.setUserPresetName ("Bright");
    shown.clearUserPresetName();
    EXPECT_EQ (shown.get().index, 2);
    EXPECT_TRUE (shown.get().userPresetName.isEmpty());
    EXPECT_EQ (shown.stateRestoreCount.load(), 2);
    EXPECT_EQ (shown.programChangeCount.load(), 0);

    shown.setUserPresetName ("Bright");
    shown.showProgram (4);
    EXPECT_EQ (shown.get().index, 4);
    EXPECT_TRUE (shown.get().userPresetName.isEmpty());
    EXPECT_EQ (shown.programChangeCount.load(), 1);
    EXPECT_EQ (shown.stateRestoreCount.load(), 2);
}

TEST (ShownPreset, PairStaysConsistentUnderConcurrentWriters)
{
    ShownPreset shown;
    // Atomic because the writer thread sets it while this thread polls it.
    std::atomic<bool> stop { false };

    // Each writer keeps index and name matched; a reader must never see a mix.
    std::thread writer ([&]
                        {
        for (int i = 0; i < 20000; ++i)
            shown.set (i % 6, "Preset " + juce::String (i % 6));
        stop = true; });

    int mismatches = 0;
    while (! stop)
    {
        const auto pair = shown.get();
        // The reader may get in before the first write; the starting index of -1 has no matching
        // name, so it is skipped.
        if (pair.index >= 0 && pair.userPresetName != "Preset " + juce::String (pair.index))
            ++mismatches;
    }

    writer.join();
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (shown.stateRestoreCount.load(), 20000);
}
