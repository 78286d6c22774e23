#include "presets/AtomicFileWriter.h"

#include "presets/PathText.h"
#include "presets/SiblingFile.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvel::presets
{
namespace
{
constexpr std::size_t maxChunkBytes = 1048576;
constexpr int moveAttempts = 6;
constexpr int firstPauseMs = 15;

bool writeAll (int fd, std::string_view bytes) noexcept
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const auto chunk = std::min (bytes.size() - done, maxChunkBytes);
        const auto written = ::write (fd, bytes.data() + done, chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t> (written);
    }
    return true;
}

bool isDirectoryEntry (const std::filesystem::path& path) noexcept
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool replace (std::string_view targetPath, std::string_view bytes, FileMover& mover)
{
    std::filesystem::path target;
    if (! utf8ToPath (targetPath, target) || target.filename().empty())
        return false;

    if (isDirectoryEntry (target))
        return false;

    std::error_code ignored;
    std::filesystem::create_directories (target.parent_path(), ignored);

    auto temp = createUniqueSiblingFile (target, ".tmp");
    if (temp.isEmpty())
        return false;

    // Flushed before the move: without it a power loss soon after the move
    // can leave the target empty, the old content already gone.
    if (! writeAll (temp.handle, bytes) || ::fsync (temp.handle) != 0 || ! temp.close())
        return false;

    // The new content is in place once moved, but the write is done only
    // when the move has reached the disk.
    const auto folder = target.parent_path().empty() ? std::filesystem::path (".") : target.parent_path();

    for (int attempt = 0; attempt < moveAttempts; ++attempt)
    {
        if (mover.moveReplacing (temp.path, target))
        {
            temp.path.clear();
            return mover.flush (folder);
        }

        if (attempt < moveAttempts - 1)
            mover.pause (firstPauseMs << attempt);
    }

    auto backup = createUniqueSiblingFile (target, ".bak");
    if (backup.isEmpty() || ! backup.close())
        return false;

    if (! mover.moveReplacing (target, backup.path))
        return false;

    if (mover.moveReplacing (temp.path, target))
    {
        temp.path.clear();
        return mover.flush (folder);
    }

    // The old content must not be lost: it goes back, and if even that fails
    // it stays under the backup name rather than being deleted.
    if (mover.moveWithoutReplacing (backup.path, target))
        mover.flush (folder);
    backup.path.clear();
    return false;
}
} // namespace

bool replaceFileAtomically (std::string_view targetPath, std::string_view bytes)
{
    return replaceFileAtomically (targetPath, bytes, FileMover::system());
}

bool replaceFileAtomically (std::string_view targetPath, std::string_view bytes, FileMover& mover)
{
    try
    {
        return replace (targetPath, bytes, mover);
    }
    catch (...)
    {
        return false;
    }
}
} // namespace tarvel::presets
