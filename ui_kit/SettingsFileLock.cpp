/*
 * Takes a lock between processes by holding an exclusive flock on an open file. lockFileFor picks
 * the path, enter opens and checks the file and then polls for the lock, and exit or the
 * destructor lets go. The descriptor is the only state: fd is non-negative just while the lock is
 * held.
 */
#include "ui_kit/SettingsFileLock.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvan::ui::detail
{
namespace
{
bool isOwnFolder (const char* path)
{
    struct stat info
    {
    };
    return path != nullptr && path[0] == '/' && ::lstat (path, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid();
}
} // namespace

juce::File SettingsFileLock::lockFileFor (const juce::File& settingsFile, const juce::String& lockName)
{
    if (settingsFile == juce::File())
        return {};

    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");

    if (isOwnFolder (runtime))
        return juce::File (juce::String::fromUTF8 (runtime)).getChildFile (lockName);

    return settingsFile.getSiblingFile (lockName);
}

SettingsFileLock::SettingsFileLock (const juce::File& lockFile)
    : file (lockFile)
{
}

SettingsFileLock::~SettingsFileLock()
{
    exit();
}

bool SettingsFileLock::enter (int timeoutMs)
{
    // Entering again while holding succeeds but is not counted, so a single exit releases the
    // lock.
    if (fd >= 0)
        return true;

    if (file == juce::File())
        return false;

    file.getParentDirectory().createDirectory();

    // Never follows a link and never blocks on a FIFO; what was opened must
    // be a plain file of this user's before it counts as the lock.
    const int opened = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

    if (opened < 0)
        return false;

    struct stat info
    {
    };

    // Examines the open descriptor, not the path, so the file checked is the one that gets locked
    // even if the name is replaced meanwhile.
    if (::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close (opened);
        return false;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        if (::flock (opened, LOCK_EX | LOCK_NB) == 0)
        {
            fd = opened;
            return true;
        }

        // Only a busy lock or an interrupted call is worth retrying. The deadline is tested after
        // the attempt, so a timeout of 0 still tries once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounterHiRes() >= deadline)
            break;

        juce::Thread::sleep (2);
    }

    ::close (opened);
    return false;
}

void SettingsFileLock::exit()
{
    if (fd >= 0)
        ::close (fd); // closing the only descriptor releases the lock

    fd = -1;
}
} // namespace orvan::ui::detail
