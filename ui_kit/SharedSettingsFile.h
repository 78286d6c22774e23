#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "ui_kit/SettingsFileLock.h"

#include <memory>

namespace orvan::ui::detail
{
/**
    The one per-user settings file that every instance and every process of the
    kit shares. Reach it through a SharedSettings handle; a process holds one of
    these while any handle exists.

    Every write is a transaction: the in-process lock, then a named
    inter-process lock (150 ms wait), a re-read of the file, the change and a
    save, so processes writing different keys never lose each other's values.
    A lock that cannot be taken fails the transaction; nothing is written.
*/
class SharedSettingsFile
{
public:
    /** Told on the message thread when the "showTooltips" choice changes. */
    class TooltipsListener
    {
    public:
        virtual ~TooltipsListener() = default;
        virtual void tooltipsSettingChanged (bool showTooltips) = 0;
    };

    /** Uses userFile for reading and writing and allUsersFile, read-only, for
        keys the user file lacks. Neither is opened until first needed. */
    SharedSettingsFile (const juce::File& userFile, const juce::File& allUsersFile);
    ~SharedSettingsFile();

    /** The user file, opening both files on first use; null when they cannot be
        opened. The returned object lives as long as this one. */
    juce::PropertiesFile* getUserFile();

    /** Re-reads the user file. Message thread only; false off it, when the file
        cannot be opened or parsed, or when another process holds the lock. */
    bool reload();

    /** Writes all pairs in one transaction; a void value removes its key.
        Keys beginning "editor." or
        "controller." are accepted on the message thread only; one such key
        from another thread refuses the whole set. False when nothing could be
        written, or when the new file took the old one's place but could not
        be flushed to the disk; memory then matches the file in place. */
    bool writeValues (const juce::NamedValueSet& values);

    /** Message thread only. A null listener or one already present is ignored. */
    void addTooltipsListener (TooltipsListener* listener);
    void removeTooltipsListener (TooltipsListener* listener);
    void notifyTooltipsListeners (bool showTooltips);

    /** The inter-process lock name for a user file: "TarvelUI-" and the hash
        of its full path in lowercase hex, so it is the same in every process of
        one user and differs between users. The lock file of that name lies in
        the user's runtime folder, else beside the user file. */
    static juce::String lockNameForPath (const juce::String& fullPath);

    /** The user's settings file: "Tarvel Audio/TarvelUI.settings" under the
        per-user configuration folder (APPDATA, else XDG_CONFIG_HOME, else
        ~/.config; relative values are ignored). Empty when there is none. */
    static juce::File getDefaultUserFile();

    /** The read-only settings file shared by all users of the machine. */
    static juce::File getDefaultAllUsersFile();

    /** The options both files are opened with. */
    static juce::PropertiesFile::Options makeOptions (bool commonToAllUsers);

    const juce::String& getLockName() const noexcept { return lockName; }
    const juce::File& getLockFile() const noexcept { return processLock.getLockFile(); }

private:
    bool reloadUserFileLocked();

    // Destroyed in reverse order: listeners, then the process lock, then the
    // files (never left dirty, so closing them writes nothing), then the lock.
    juce::CriticalSection lock;
    const juce::File userFileLocation;
    const juce::File allUsersFileLocation;
    std::unique_ptr<juce::PropertiesFile> allUsersFile;
    std::unique_ptr<juce::PropertiesFile> userFile;
    const juce::String lockName;
    SettingsFileLock processLock;
    juce::ListenerList<TooltipsListener> tooltipsListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedSettingsFile)
};
} // namespace orvan::ui::detail
