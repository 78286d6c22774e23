/*
 * Checks that shared settings survive use by several processes at once, with real child processes.
 * The fixture starts from a deleted settings file and gives each test a fresh signals directory,
 * where marker files pass timing between the test and its children. One test starts two writers
 * together and then reads back their keys; the other has a child hold the lock while this process
 * tries to write and reload.
 */
#include "SettingsTestSupport.h"
#include "ui_kit/SharedSettings.h"

#include <gtest/gtest.h>

#include <memory>

using orvan::ui::SharedSettings;
using orvan::ui::detail::SharedSettingsFile;

namespace
{
constexpr int processTimeoutMs = 60000;

/** Runs the settings helper process against this test's own settings file. */
class SharedSettingsProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile = SharedSettingsFile::getDefaultUserFile();
        ASSERT_NE (settingsFile, juce::File());
        settingsFile.deleteFile();
        signals = settingsFile.getParentDirectory().getParentDirectory().getNonexistentChildFile ("signals", {});
        ASSERT_TRUE (signals.createDirectory());
    }

    void TearDown() override
    {
        // Children go first, because one still running after a failed assertion could keep using
        // the files deleted below.
        for (auto& child : children)
            if (child->isRunning())
                child->kill();

        signals.deleteRecursively();
        settingsFile.deleteFile();
        velmora::test::removeSettingsLockFile (settingsFile);
    }

    juce::ChildProcess& start (const juce::StringArray& arguments)
    {
        juce::StringArray command { VELMORA_SETTINGS_PROCESS };
        command.addArray (arguments);
        // Each process is held by pointer, so the returned reference stays valid when a later
        // start() makes the vector grow.
        children.push_back (std::make_unique<juce::ChildProcess>());
        EXPECT_TRUE (children.back()->start (command, 0)) << command.joinIntoString (" ");
        return *children.back();
    }

    static void expectFinishedCleanly (juce::ChildProcess& child)
    {
        ASSERT_TRUE (child.waitForProcessToFinish (processTimeoutMs));
        EXPECT_EQ (child.getExitCode(), 0u);
    }

    juce::File settingsFile, signals;
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
};
} // namespace

TEST_F (SharedSettingsProcessTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int keysEach = 40;
    const auto go = signals.getChildFile ("go");

    auto& first = start ({ "write", "first.", juce::String (keysEach), go.getFullPathName() });
    auto& second = start ({ "write", "second.", juce::String (keysEach), go.getFullPathName() });
    // Created only once both children have been started, so that their writes can overlap.
    ASSERT_TRUE (go.create());

    expectFinishedCleanly (first);
    expectFinishedCleanly (second);

    SharedSettings settings;
    ASSERT_TRUE (settings.reload());

    for (int i = 0; i < keysEach; ++i)
    {
        // Stored values run from 0 to 39, so the default of -1 can only mean a lost key.
        EXPECT_EQ (settings.getInt ("first." + juce::String (i), -1), i);
        EXPECT_EQ (settings.getInt ("second." + juce::String (i), -1), i);
    }
}

TEST_F (SharedSettingsProcessTest, LockHeldElsewhereFailsTheWriteAndChangesNothing)
{
    SharedSettings settings;
    ASSERT_TRUE (settings.setValue ("tooltipsOffHintShown", 1));
    const auto onDisk = settingsFile.loadFileAsString();

    const auto ready = signals.getChildFile ("ready");
    const auto release = signals.getChildFile ("release");
    auto& holder = start ({ "hold", ready.getFullPathName(), release.getFullPathName() });
    ASSERT_TRUE (velmora::test::waitForFile (ready, processTimeoutMs));

    // Results are kept in variables and checked after the release, so a failed check can't leave
    // the holder waiting.
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    const bool written = settings.setValue ("tooltipsOffHintShown", 2);
    const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - startedAt;
    const bool reloaded = settings.reload();

    ASSERT_TRUE (release.create());
    expectFinishedCleanly (holder);

    EXPECT_FALSE (written);
    EXPECT_GE (waitedMs, 100.0);
    EXPECT_FALSE (reloaded);
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 1);
    // A rejected value must not stay pending in memory, where a later save could still write it
    // out.
    EXPECT_FALSE (settings.getFile().getUserFile()->needsToBeSaved());
    EXPECT_EQ (settingsFile.loadFileAsString(), onDisk);

    // Once the other process lets go, writing works again.
    EXPECT_TRUE (settings.setValue ("tooltipsOffHintShown", 2));
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 2);
}
