/*
 * Runs the art generator as a child process into an empty folder and compares its output with the
 * committed resources, JSON by parsed content and images by pixels. Paths relative to the two
 * roots pair the files up. A committed file is looked up among the made ones and struck off once
 * compared, so whatever is left at the end was made but not committed.
 */
#include "support/Snapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
using velmora::test::samePixels;

/** The files of a folder tree, by path relative to it. */
std::map<juce::String, juce::File> filesIn (const juce::File& root)
{
    std::map<juce::String, juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
        files[entry.getFile().getRelativePathFrom (root)] = entry.getFile();
    return files;
}

TEST (ArtRegeneration, TheGeneratorMakesTheCommittedArt)
{
    const auto output = juce::File (VELMORA_TEST_OUTPUT_DIR).getChildFile ("regenerated-art");
    // Files left by an earlier run would otherwise count as made by this one.
    output.deleteRecursively();
    ASSERT_TRUE (output.createDirectory());

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { VELMORA_ARTGEN, output.getFullPathName() }));
    ASSERT_TRUE (generator.waitForProcessToFinish (120000));
    ASSERT_EQ (generator.getExitCode(), 0u);

    const auto committed = filesIn (juce::File (VELMORA_SOURCE_DIR).getChildFile ("resources"));
    auto made = filesIn (output);

    size_t compared = 0;
    for (const auto& [path, file] : committed)
    {
        if (! path.startsWith ("family") && ! path.startsWith ("velmora") && ! path.startsWith ("logo"))
            continue;

        SCOPED_TRACE (path.toStdString());
        const auto found = made.find (path);
        ASSERT_NE (found, made.end()) << "not made by the generator";

        if (path.endsWith (".json"))
        {
            // Both sides go through parse and toString, so spacing in the files does not matter.
            // Two files that fail to parse would both be void and compare equal, hence the check
            // on the committed one.
            const auto a = juce::JSON::parse (file), b = juce::JSON::parse (found->second);
            ASSERT_FALSE (a.isVoid());
            EXPECT_EQ (juce::JSON::toString (a), juce::JSON::toString (b));
        }
        else
        {
            const auto a = juce::ImageFileFormat::loadFrom (file), b = juce::ImageFileFormat::loadFrom (found->second);
            ASSERT_TRUE (a.isValid());
            EXPECT_TRUE (samePixels (a, b));
        }

        made.erase (found);
        ++compared;
    }

    EXPECT_TRUE (made.empty()) << "made but not committed: " << made.begin()->first;
    // Catches a loop that skipped too much; 49 and 65 are the table counts that ArtStoreTest
    // expects.
    EXPECT_EQ (compared, 49u + 65u + 1u);
    output.deleteRecursively();
}
} // namespace
