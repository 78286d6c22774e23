#include "presets/PathText.h"

#include "presets/Utf8.h"

namespace tarvel::presets
{
bool utf8ToPath (std::string_view text, std::filesystem::path& path)
{
    if (text.find ('\0') != std::string_view::npos || ! isStrictUtf8 (text))
        return false;

    try
    {
        path = std::filesystem::path (std::string (text));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

std::string pathToUtf8 (const std::filesystem::path& path)
{
    try
    {
        const auto& bytes = path.native();
        return isStrictUtf8 (bytes) ? bytes : std::string();
    }
    catch (...)
    {
        return {};
    }
}

bool joinPath (const std::filesystem::path& folder, std::string_view fileName, std::filesystem::path& path)
{
    std::filesystem::path name;
    if (fileName.empty() || fileName == "." || fileName == ".."
        || fileName.find ('/') != std::string_view::npos
        || ! utf8ToPath (fileName, name))
        return false;

    try
    {
        path = folder / name;
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace tarvel::presets
