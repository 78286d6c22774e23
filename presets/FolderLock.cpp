/*
 * Locks a folder by polling flock on the folder's own descriptor until it succeeds or a deadline
 * passes. That descriptor stands for the lock: fd stays -1 unless the lock was obtained, so
 * callers must ask isLocked before relying on it.
 */
#include "presets/FolderLock.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvel::presets
{
FolderLock::FolderLock (const std::filesystem::path& folder, int timeoutMs)
{
    std::error_code ignored;
    // A failure here surfaces as a failing open below.
    std::filesystem::create_directories (folder, ignored);

    const int folderFd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);

    if (folderFd < 0)
        return;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (::flock (folderFd, LOCK_EX | LOCK_NB) == 0)
        {
            fd = folderFd;
            return;
        }

        // Checked after a try, so a timeout of 0 still makes one attempt.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ::close (folderFd);
}

FolderLock::~FolderLock()
{
    if (fd >= 0)
        ::close (fd); // closing the last descriptor releases the lock
}
} // namespace tarvel::presets
