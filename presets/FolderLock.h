#pragma once

#include <filesystem>

namespace tarvel::presets
{
/** An exclusive advisory lock on a folder itself, held for one scope, so that
    writers in several processes can check a folder and then change it without
    another writer coming in between. The folder is created when missing;
    no file of its own is left in it.
*/
class FolderLock
{
public:
    /** Waits up to timeoutMs for the lock. */
    FolderLock (const std::filesystem::path& folder, int timeoutMs);
    ~FolderLock();

    bool isLocked() const noexcept { return fd >= 0; }

    FolderLock (const FolderLock&) = delete;
    FolderLock& operator= (const FolderLock&) = delete;

private:
    int fd = -1;
};
} // namespace tarvel::presets
