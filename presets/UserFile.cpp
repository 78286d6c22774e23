/*
 * Opens a file read-only, examines it through the descriptor and reads a bounded number of bytes
 * from it. The constructor settles the status that read depends on, and the descriptor stays open
 * until destruction.
 */
#include "presets/UserFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvel::presets
{
UserFile::UserFile (const std::filesystem::path& path)
{
    fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // ELOOP is what O_NOFOLLOW gives when the last path component is a link.
        status = (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) ? Status::notRegular : Status::failed;
        return;
    }

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0)
        return;

    if (! S_ISREG (info.st_mode))
    {
        status = Status::notRegular;
        return;
    }

    size = static_cast<std::uint64_t> (info.st_size);
    status = Status::opened;
}

UserFile::~UserFile()
{
    if (fd >= 0)
        ::close (fd);
}

bool UserFile::read (std::size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    if (status != Status::opened)
        return false;

    std::string buffer (maxBytes, '\0');
    std::size_t done = 0;
    // One read may deliver less than asked: with maxBytes 4096 and a 1000-byte file, a first pass
    // may add 1000, the next gets 0 and the buffer shrinks to 1000.
    while (done < maxBytes)
    {
        const auto got = ::read (fd, buffer.data() + done, maxBytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<std::size_t> (got);
    }

    buffer.resize (done);
    bytes = std::move (buffer);
    return true;
}

bool isRegularFileEntry (const std::filesystem::path& path) noexcept
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

bool readFileStart (const std::filesystem::path& path, std::string& bytes)
{
    bytes.clear();
    // The entry can change between this check and the open, so the constructor tests the opened
    // file again.
    if (! isRegularFileEntry (path))
        return false;

    UserFile file (path);
    return file.read (4096, bytes) && ! bytes.empty();
}
} // namespace tarvel::presets
