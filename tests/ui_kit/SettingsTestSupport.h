#pragma once

#include "ui_kit/SharedSettingsFile.h"

namespace velmora::test
{
/** The lock file the settings transactions on this settings file take. */
inline juce::File settingsLockFile (const juce::File& settingsFile)
{
    using orvan::ui::detail::SharedSettingsFile;
    return orvan::ui::detail::SettingsFileLock::lockFileFor (settingsFile, SharedSettingsFile::lockNameForPath (settingsFile.getFullPathName()));
}

/** Removes the lock file left behind for a settings file, so test runs do not
    pile them up in the runtime folder. */
inline void removeSettingsLockFile (const juce::File& settingsFile)
{
    settingsLockFile (settingsFile).deleteFile();
}

/** Waits for another process to create a file; false after timeoutMs. */
inline bool waitForFile (const juce::File& file, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! file.exists())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}
} // namespace velmora::test
