#pragma once

#include <filesystem>
#include <string_view>

namespace tarvel::presets
{
/** A freshly created file next to a target, owned by whoever created it.

    Destroying it (or calling discard) closes the descriptor if it is still
    open and deletes the file unless its path was emptied: so a temporary file
    vanishes on every way out of a write, unless the caller took it over by
    clearing `path` after moving it to its final name.
*/
class SiblingFile
{
public:
    SiblingFile() = default;
    SiblingFile (std::filesystem::path filePath, int descriptor) noexcept;
    ~SiblingFile();

    SiblingFile (SiblingFile&& other) noexcept;
    SiblingFile& operator= (SiblingFile&& other) noexcept;
    SiblingFile (const SiblingFile&) = delete;
    SiblingFile& operator= (const SiblingFile&) = delete;

    /** True when nothing was created. */
    bool isEmpty() const noexcept { return path.empty(); }

    /** Closes the descriptor; false when closing reports an error. */
    bool close() noexcept;

    /** Closes the descriptor and deletes the file (a failed deletion is ignored). */
    void discard() noexcept;

    std::filesystem::path path;
    int handle = -1;
};

/** Exclusively creates "<target's file name><suffix>-<process id>-<counter>"
    in the target's folder, trying at most 64 counter values (the counter is
    shared by the whole process). Gives an empty SiblingFile when no name was
    free after 64 tries or creation failed for another reason. */
SiblingFile createUniqueSiblingFile (const std::filesystem::path& target, std::string_view suffix);
} // namespace tarvel::presets
