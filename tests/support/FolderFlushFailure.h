#pragma once

namespace velmora::test
{
/** While one of these lives, every fsync of a folder in this process fails
    with EIO, as on a disk that has just failed; files still flush. */
class FolderFlushFailure
{
public:
    FolderFlushFailure();
    ~FolderFlushFailure();

    /** How many folder flushes were refused since this one was made. */
    int refused() const noexcept;

    FolderFlushFailure (const FolderFlushFailure&) = delete;
    FolderFlushFailure& operator= (const FolderFlushFailure&) = delete;
};
} // namespace velmora::test
