#include "support/FolderFlushFailure.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <sys/stat.h>

namespace
{
std::atomic<bool> failing { false };
std::atomic<int> refusedCount { 0 };

using FsyncFunction = int (*) (int);

FsyncFunction realFsync()
{
    static const auto real = reinterpret_cast<FsyncFunction> (::dlsym (RTLD_NEXT, "fsync"));
    return real;
}
} // namespace

// Stands in for the C library's fsync in the test program, and passes every
// call on unless a FolderFlushFailure is alive and the descriptor is a folder.
extern "C" int fsync (int fd)
{
    struct stat info
    {
    };

    if (failing.load() && ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode))
    {
        ++refusedCount;
        errno = EIO;
        return -1;
    }

    const auto real = realFsync();

    if (real == nullptr)
    {
        errno = ENOSYS;
        return -1;
    }

    return real (fd);
}

namespace velmora::test
{
FolderFlushFailure::FolderFlushFailure()
{
    refusedCount = 0;
    failing = true;
}

FolderFlushFailure::~FolderFlushFailure()
{
    failing = false;
}

int FolderFlushFailure::refused() const noexcept
{
    return refusedCount.load();
}
} // namespace velmora::test
