#pragma once

#include <juce_core/juce_core.h>

namespace orvan::ui::detail
{
/**
    The lock that settings transactions in every process of one user take in
    turn: an exclusive advisory lock on a file of the user's own.

    Unlike juce::InterProcessLock it fails closed: a lock file that cannot be
    opened, that is not a regular file owned by this user, or that another
    holder keeps past the wait, leaves the lock untaken.
*/
class SettingsFileLock
{
public:
    /** The lock file called lockName: in XDG_RUNTIME_DIR when that is an
        absolute path to a folder this user owns, else beside the settings
        file. */
    static juce::File lockFileFor (const juce::File& settingsFile, const juce::String& lockName);

    explicit SettingsFileLock (const juce::File& lockFile);
    ~SettingsFileLock();

    /** Waits up to timeoutMs for the lock; true when it is held. */
    bool enter (int timeoutMs);
    void exit();

    const juce::File& getLockFile() const noexcept { return file; }

private:
    const juce::File file;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};
} // namespace orvan::ui::detail
