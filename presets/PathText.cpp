/*
 * Converts between UTF-8 text, paths and UTF-16, refusing input that has no exact counterpart.
 * Functions with an output argument write it only on success, so a caller's old value survives a
 * refusal. Those returning a string use empty text for failure, which looks the same as the result
 * for empty input.
 */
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
    // Refusing "/" also rules out an absolute name, which operator/ would let replace the folder
    // altogether.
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

bool utf8ToWidePath (std::string_view text, std::u16string& wide)
{
    if (text.find ('\0') != std::string_view::npos)
        return false;

    std::u16string result;
    // Enough for any text: one to three bytes become one unit, four bytes become two.
    result.reserve (text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        char32_t c = 0;
        const auto length = decodeUtf8 (text, i, c);
        if (length == 0)
            return false;
        i += length;

        // Beyond 0xffff a surrogate pair is needed. U+1F600 leaves 0xf600 after the subtraction;
        // its upper bits 0x3d give 0xd83d and its lower ten bits 0x200 give 0xde00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            result.push_back ((char16_t) (0xd800 + (c >> 10)));
            result.push_back ((char16_t) (0xdc00 + (c & 0x3ff)));
        }
        else
        {
            result.push_back ((char16_t) c);
        }
    }

    wide = std::move (result);
    return true;
}

std::string widePathToUtf8 (std::u16string_view wide)
{
    std::string result;
    result.reserve (wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i)
    {
        char32_t c = wide[i];
        if (c >= 0xd800 && c <= 0xdbff)
        {
            // The bounds test comes first, so a high surrogate at the very end is refused without
            // reading past it.
            if (i + 1 >= wide.size() || wide[i + 1] < 0xdc00 || wide[i + 1] > 0xdfff)
                return {};
            // The pair 0xd83d 0xde00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600.
            c = 0x10000 + ((c - 0xd800) << 10) + (char32_t) (wide[i + 1] - 0xdc00);
            ++i;
        }
        else if (c >= 0xdc00 && c <= 0xdfff)
        {
            return {};
        }

        // Picks the shortest encoding, the only one strict UTF-8 allows. U+20AC takes the
        // three-byte branch and becomes e2 82 ac.
        if (c < 0x80)
        {
            result.push_back ((char) c);
        }
        else if (c < 0x800)
        {
            result.push_back ((char) (0xc0 | (c >> 6)));
            result.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else if (c < 0x10000)
        {
            result.push_back ((char) (0xe0 | (c >> 12)));
            result.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            result.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else
        {
            result.push_back ((char) (0xf0 | (c >> 18)));
            result.push_back ((char) (0x80 | ((c >> 12) & 0x3f)));
            result.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            result.push_back ((char) (0x80 | (c & 0x3f)));
        }
    }
    return result;
}
} // namespace tarvel::presets
