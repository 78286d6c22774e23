/*
 * Creates uniquely named files beside a target and deletes them again unless the owner has emptied
 * the path. createUniqueSiblingFile hands the open descriptor and its path to a SiblingFile; a
 * move passes both on and leaves the source with nothing to close or delete. Destruction and move
 * assignment go through discard, which closes the descriptor before it unlinks.
 */
#include "presets/SiblingFile.h"

#include "presets/PathText.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tarvel::presets
{
namespace
{
std::atomic<std::uint64_t> siblingCounter { 0 };
} // namespace

SiblingFile::SiblingFile (std::filesystem::path filePath, int descriptor) noexcept
    : path (std::move (filePath)), handle (descriptor)
{
}

SiblingFile::~SiblingFile() { discard(); }

SiblingFile::SiblingFile (SiblingFile&& other) noexcept
    : path (std::move (other.path)), handle (std::exchange (other.handle, -1))
{
    // A moved-from path is valid but unspecified; left uncleared, it could make the source's
    // destructor unlink the file this object now owns.
    other.path.clear();
}

SiblingFile& SiblingFile::operator= (SiblingFile&& other) noexcept
{
    if (this != &other)
    {
        discard();
        path = std::move (other.path);
        other.path.clear();
        handle = std::exchange (other.handle, -1);
    }
    return *this;
}

bool SiblingFile::close() noexcept
{
    if (handle < 0)
        return true;
    // Linux releases the descriptor even when close reports an error, so it
    // must not be closed a second time.
    const auto result = ::close (std::exchange (handle, -1));
    return result == 0;
}

void SiblingFile::discard() noexcept
{
    close();
    if (! path.empty())
    {
        ::unlink (path.c_str());
        path.clear();
    }
}

SiblingFile createUniqueSiblingFile (const std::filesystem::path& target, std::string_view suffix)
{
    try
    {
        const auto processId = static_cast<long long> (::getpid());
        const auto baseName = pathToUtf8 (target.filename());
        const auto folder = target.parent_path();

        for (int attempt = 0; attempt < 64; ++attempt)
        {
            const auto counter = siblingCounter.fetch_add (1);
            const auto name = baseName + std::string (suffix) + "-" + std::to_string (processId) + "-" + std::to_string (counter);

            std::filesystem::path candidate;
            if (baseName.empty() || ! joinPath (folder, name, candidate))
                return {};

            // O_EXCL makes the check for an existing name and the creation one step, so two
            // processes cannot both get the same file.
            const auto fd = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0)
                return { std::move (candidate), fd };

            // Only a taken name is worth another counter value; other errors end the search at
            // once.
            if (errno != EEXIST)
                return {};
        }
    }
    catch (...)
    {
    }

    return {};
}
} // namespace tarvel::presets
