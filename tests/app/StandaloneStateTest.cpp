// The built standalone app keeps the processor's state in its own settings file
// ("filterState") and hands it back to the processor when it starts again.
// The app needs a display but no audio device: without one it runs silent.

#include "app/TopLevelWindows.h"
#include "engine/ParameterIds.h"
#include "engine/StateFormat.h"
#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
using velmora::bandParameterId;

/** The built app as a child process with its output in a log file; killed if
    it is still running when this goes away. */
class AppProcess
{
public:
    ~AppProcess()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    pid_t getPid() const noexcept { return pid; }

    bool start (const juce::File& log)
    {
        const std::string app (VELMORA_STANDALONE_APP), logPath = log.getFullPathName().toStdString();
        char* argv[] = { const_cast<char*> (app.c_str()), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        const auto result = posix_spawn (&pid, app.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy (&actions);

        if (result != 0)
            pid = -1;

        return pid > 0;
    }

    /** Waits until the app shows its window; false if it exits or the time runs out. */
    bool waitForWindow (std::chrono::milliseconds timeout)
    {
        for (const auto end = Clock::now() + timeout; Clock::now() < end; std::this_thread::sleep_for (std::chrono::milliseconds (50)))
        {
            if (! isRunning())
                return false;

            if (velmora::test::hasTopLevelWindowOf (pid))
                return true;
        }

        return false;
    }

    /** Closes the window as a user would and waits for the app to exit; the
        wait status, or -1 when it did not exit in time. */
    int closeAndWait (std::chrono::milliseconds timeout)
    {
        // A window that has only just appeared may not handle the request
        // yet: ask again every half second, as a user clicks again.
        auto nextAsk = Clock::now();
        for (const auto end = Clock::now() + timeout; Clock::now() < end; std::this_thread::sleep_for (std::chrono::milliseconds (20)))
        {
            if (! isRunning())
                return exitStatus;

            // Once its windows are gone the app is on its way out (a
            // sanitizer build takes a while to exit): keep waiting for it.
            if (Clock::now() >= nextAsk)
            {
                velmora::test::askTopLevelWindowsOfToClose (pid);
                nextAsk = Clock::now() + std::chrono::milliseconds (500);
            }
        }

        return -1;
    }

private:
    bool isRunning()
    {
        if (pid <= 0)
            return false;

        if (waitpid (pid, &exitStatus, WNOHANG) == pid)
        {
            pid = -1;
            return false;
        }

        return true;
    }

    pid_t pid = -1;
    int exitStatus = -1;
};

/** The app's own settings file, as its wrapper names it on Linux. */
juce::PropertiesFile::Options appSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmora";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options;
}

void giveTheAppState (const juce::MemoryBlock& state)
{
    juce::PropertiesFile settings (appSettings());
    settings.setValue ("filterState", state.toBase64Encoding());
    ASSERT_TRUE (settings.saveIfNeeded());
}

juce::MemoryBlock stateKeptByTheApp()
{
    juce::PropertiesFile settings (appSettings());
    juce::MemoryBlock state;
    EXPECT_TRUE (state.fromBase64Encoding (settings.getValue ("filterState")));
    return state;
}

juce::MemoryBlock blockOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    velmora::writeStateBlock (tree, block);
    return block;
}

juce::var valueIn (const juce::ValueTree& tree, const juce::String& parameterId)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterId)
            return child.getProperty ("value");

    return {};
}

class StandaloneAppState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "the app needs a display: run the tests through scripts/test.sh";

        // No audio device is needed: keep JACK from starting a server, or from
        // joining one that happens to run here.
        setenv ("JACK_NO_START_SERVER", "1", 1);
        setenv ("JACK_DEFAULT_SERVER", ("velmora-state-test-" + std::to_string (getpid())).c_str(), 1);
        ASSERT_TRUE (closeRequestAtoms.isValid()) << "cannot open the display";
        logFolder.createDirectory();
    }

    /** Starts the app, waits for its window and closes it again. */
    void runTheAppOnce (const char* logName)
    {
        AppProcess app;
        const auto log = logFolder.getChildFile (logName);
        ASSERT_TRUE (app.start (log));
        ASSERT_TRUE (app.waitForWindow (std::chrono::seconds (30))) << "no window; see " << log.getFullPathName();

        const auto status = app.closeAndWait (std::chrono::seconds (30));
        ASSERT_NE (status, -1) << "the app did not quit; see " << log.getFullPathName();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "wait status " << status;
    }

    velmora::test::CloseRequestAtoms closeRequestAtoms;
    juce::File logFolder = juce::File (VELMORA_TEST_OUTPUT_DIR).getChildFile ("standalone-state");
};

TEST_F (StandaloneAppState, OpensThePluginWindowAtItsDesignSize)
{
    AppProcess app;
    const auto log = logFolder.getChildFile ("window-size.log");
    ASSERT_TRUE (app.start (log));
    ASSERT_TRUE (app.waitForWindow (std::chrono::seconds (30))) << "no window; see " << log.getFullPathName();
    std::this_thread::sleep_for (std::chrono::milliseconds (800));

    const auto sizes = velmora::test::topLevelWindowSizesOf (app.getPid());
    ASSERT_FALSE (sizes.empty());
    // The window adds its borders, its title bar and any notice above the editor.
    EXPECT_GE (sizes.front().first, 1120);
    EXPECT_LE (sizes.front().first, 1120 + 16);
    EXPECT_GE (sizes.front().second, 800);
    EXPECT_LE (sizes.front().second, 800 + 120);

    const auto shot = juce::File (VELMORA_TEST_OUTPUT_DIR).getChildFile ("standalone-window.png");
    juce::ChildProcess import;
    if (import.start (juce::StringArray { "import", "-window", "root", shot.getFullPathName() }))
        import.waitForProcessToFinish (20000);

    const auto status = app.closeAndWait (std::chrono::seconds (30));
    ASSERT_NE (status, -1) << "the app did not quit; see " << log.getFullPathName();
}

TEST_F (StandaloneAppState, ProcessorStateLoadsBackInTheAppAcrossARestart)
{
    // First start: a state in the older form. The app can only save it back in
    // the current form if its processor loaded it and saved it itself.
    giveTheAppState (blockOf (juce::ValueTree::fromXml (
        "<ORVAN_PLUGIN_STATE linkAllEnabled=\"1\" activeState=\"B\"><currentState>"
        "<PARAMS><PARAM id=\"threshB2\" value=\"-27\"/><PARAM id=\"bandOn4\" value=\"0\"/><PARAM id=\"xover3\" value=\"1500\"/></PARAMS>"
        "</currentState></ORVAN_PLUGIN_STATE>")));

    runTheAppOnce ("first-start.log");
    if (HasFatalFailure())
        return;

    const auto firstSave = stateKeptByTheApp();
    const auto root = velmora::readStateBlock (firstSave.getData(), (int) firstSave.getSize());
    ASSERT_TRUE (root.hasType ("ORVAN_VLM_STATE")) << root.toXmlString();
    EXPECT_EQ ((int) root.getProperty ("dspVersion"), 1);
    EXPECT_TRUE ((bool) root.getProperty ("linkAll"));
    EXPECT_TRUE ((bool) root.getProperty ("usingB"));

    const auto live = root.getChildWithName ("PARAMETERS");
    EXPECT_EQ (live.getNumChildren(), velmora::numParameters);
    EXPECT_FLOAT_EQ ((float) valueIn (live, bandParameterId (1, "thresh")), -27.0f);
    EXPECT_FLOAT_EQ ((float) valueIn (live, bandParameterId (3, "on")), 0.0f);
    EXPECT_FLOAT_EQ ((float) valueIn (live, "xover3"), 1500.0f);

    // Second start: a full state made by a processor here, both slots, the
    // flags and the shown preset included. An attribute the app's own save
    // drops shows that what it keeps afterwards is its own save.
    VelmoraAudioProcessor processor;
    processor.setStateInformation (firstSave.getData(), (int) firstSave.getSize());
    processor.setParameterFromPlainValue (bandParameterId (5, "ratio"), 7.5f);
    processor.captureToOtherSlot();
    processor.selectSlot (false);
    processor.setParameterFromPlainValue ("outputTrim", -4.5f);
    processor.shownPreset.set (2, "Evening Mix");

    juce::MemoryBlock expected;
    processor.getStateInformation (expected);

    auto marked = velmora::readStateBlock (expected.getData(), (int) expected.getSize());
    marked.setProperty ("writtenByAnotherBuild", 1, nullptr);
    giveTheAppState (blockOf (marked));

    runTheAppOnce ("second-start.log");
    if (HasFatalFailure())
        return;

    const auto secondSave = stateKeptByTheApp();
    EXPECT_EQ (secondSave, expected)
        << velmora::readStateBlock (secondSave.getData(), (int) secondSave.getSize()).toXmlString();
}
} // namespace
