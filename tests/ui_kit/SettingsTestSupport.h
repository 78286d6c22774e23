#pragma once

#include "ui_kit/SharedSettingsFile.h"

namespace velmora::test
{
/** Removes the lock file JUCE leaves behind for a settings file, so test runs
    do not pile them up in the temporary folder. */
inline void removeSettingsLockFile (const juce::File& settingsFile)
{
    const auto name = orvan::ui::detail::SharedSettingsFile::lockNameForPath (settingsFile.getFullPathName());

    for (const char* folder : { "/var/tmp", "/tmp" })
        juce::File (folder).getChildFile (name).deleteFile();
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
