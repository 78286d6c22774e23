#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tarvel::presets
{
/** A file in a folder the user controls, opened for reading raw bytes.

    It never follows a link and never blocks on opening, and it accepts only a
    regular file: a link or FIFO swapped in under a preset's name is refused
    instead of read, and cannot hang the message thread.
*/
class UserFile
{
public:
    enum class Status
    {
        opened,
        notRegular, ///< missing, a link, a folder, a FIFO or another special file
        failed ///< there, but it could not be opened or examined
    };

    explicit UserFile (const std::filesystem::path& path);
    ~UserFile();

    UserFile (const UserFile&) = delete;
    UserFile& operator= (const UserFile&) = delete;

    Status getStatus() const noexcept { return status; }

    /** The size the open file reported; 0 unless opened. */
    std::uint64_t getSize() const noexcept { return size; }

    /** Reads from the start up to maxBytes into bytes; false on a read error. */
    bool read (std::size_t maxBytes, std::string& bytes);

private:
    int fd = -1;
    Status status = Status::failed;
    std::uint64_t size = 0;
};

/** True when the path itself (not what a link points to) is a regular file. */
bool isRegularFileEntry (const std::filesystem::path& path) noexcept;

/** The first 4096 bytes at most of a regular file; true when at least one
    byte was read. */
bool readFileStart (const std::filesystem::path& path, std::string& bytes);
} // namespace tarvel::presets
