#pragma once

#include <filesystem>

namespace tarvel::presets
{
/** The moves, removals and pauses that writing and renaming preset files
    make. The writer's retries and its backup swap exist for targets that
    refuse to be replaced for a while, and a rename must cope with an old file
    that cannot be removed; a test can stand in for this class to make the
    file system behave that way.
*/
class FileMover
{
public:
    virtual ~FileMover() = default;

    /** Moves from onto to, replacing whatever is there, in one step. The
        move reaches the disk only once the folder is flushed. */
    virtual bool moveReplacing (const std::filesystem::path& from, const std::filesystem::path& to);

    /** Moves from to to only when nothing is at to. */
    virtual bool moveWithoutReplacing (const std::filesystem::path& from, const std::filesystem::path& to);

    /** Flushes a folder's entries to the disk; false when that fails. */
    virtual bool flush (const std::filesystem::path& folder);

    /** Removes a file and flushes its folder; true when it is gone, also when
        it was gone already. */
    virtual bool remove (const std::filesystem::path& file);

    /** Blocks the calling thread for the given time. */
    virtual void pause (int milliseconds);

    /** The mover that does the real thing. */
    static FileMover& system();
};

/** Flushes a folder's entries to the disk; false when that fails. A file
    system that cannot flush a folder at all counts as flushed. */
bool flushFolder (const std::filesystem::path& folder) noexcept;
} // namespace tarvel::presets
