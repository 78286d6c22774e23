// A second process for the shared settings tests. It inherits the test's
// HOME and XDG_CONFIG_HOME, so it opens the same settings file and lock.
//
//   write <key prefix> <count> <go file>   waits for the go file, then writes
//                                          <prefix><i> = i, one transaction each
//   hold <ready file> <release file>       takes the settings lock, creates the
//                                          ready file, waits for the release file

#include "SettingsTestSupport.h"
#include "ui_kit/SharedSettings.h"

#include <cstdlib>

namespace
{
constexpr int waitLimitMs = 60000;

int writeKeys (const juce::String& prefix, int count, const juce::File& goFile)
{
    orvan::ui::SharedSettings settings;

    if (! velmora::test::waitForFile (goFile, waitLimitMs))
        return 3;

    for (int i = 0; i < count; ++i)
    {
        // A busy lock is an ordinary failure; callers try again.
        int attempts = 0;

        while (! settings.setValue (prefix + juce::String (i), i))
            if (++attempts > 200)
                return 4;
    }

    return 0;
}

int holdLock (const juce::File& readyFile, const juce::File& releaseFile)
{
    orvan::ui::detail::SettingsFileLock lock (velmora::test::settingsLockFile (orvan::ui::detail::SharedSettingsFile::getDefaultUserFile()));

    if (! lock.enter (waitLimitMs))
        return 5;

    if (! readyFile.create())
        return 6;

    const bool released = velmora::test::waitForFile (releaseFile, waitLimitMs);
    lock.exit();
    return released ? 0 : 7;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 4 && args[0] == "write")
        return writeKeys (args[1], args[2].getIntValue(), juce::File (args[3]));

    if (args.size() == 3 && args[0] == "hold")
        return holdLock (juce::File (args[1]), juce::File (args[2]));

    return 2;
}
