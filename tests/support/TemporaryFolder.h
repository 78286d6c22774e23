#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <unistd.h>

namespace velmora::test
{
/** A fresh folder of its own for one test, removed with everything in it
    when the test ends. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/velmora-folder-XXXXXX";
        if (::mkdtemp (pattern.data()) != nullptr)
            root = pattern;
    }

    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (! root.empty())
            std::filesystem::remove_all (root, ignored);
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return root; }

    /** The path of name inside the folder, as text. */
    std::string file (const std::string& name) const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

/** Writes bytes to a file, replacing it; true on success. */
inline bool writeBytes (const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
    return static_cast<bool> (out);
}

/** The whole content of a file; empty when it cannot be read. */
inline std::string readBytes (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

/** How many entries a folder holds. */
inline std::size_t countFiles (const std::filesystem::path& folder)
{
    return static_cast<std::size_t> (std::distance (std::filesystem::directory_iterator (folder), std::filesystem::directory_iterator()));
}
} // namespace velmora::test
