#include "presets/FileMover.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tarvel::presets
{
namespace
{
std::filesystem::path folderOf (const std::filesystem::path& file)
{
    auto folder = file.parent_path();
    return folder.empty() ? std::filesystem::path (".") : folder;
}
} // namespace

bool flushFolder (const std::filesystem::path& folder) noexcept
{
    const auto fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto flushed = ::fsync (fd) == 0 || errno == EINVAL;
    ::close (fd);
    return flushed;
}

bool FileMover::moveReplacing (const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename (from.c_str(), to.c_str()) == 0;
}

bool FileMover::moveWithoutReplacing (const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    {
        // File systems without the flag still refuse an existing name for a
        // hard link, so link and unlink keep the no-replace promise.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        if (::link (from.c_str(), to.c_str()) != 0)
            return false;
        ::unlink (from.c_str());
    }

    return true;
}

bool FileMover::flush (const std::filesystem::path& folder)
{
    return flushFolder (folder);
}

bool FileMover::remove (const std::filesystem::path& file)
{
    if (::unlink (file.c_str()) != 0 && errno != ENOENT)
        return false;

    // Gone either way: a removal that may not have reached the disk yet is
    // no reason to keep what the caller wanted removed.
    flush (folderOf (file));
    return true;
}

void FileMover::pause (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

FileMover& FileMover::system()
{
    static FileMover mover;
    return mover;
}
} // namespace tarvel::presets
