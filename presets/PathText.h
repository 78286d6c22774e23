#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvel::presets
{
/** Conversions between the UTF-8 text in which folders, names and paths
    travel through the preset code and the platform's path type. On Linux a
    path is the UTF-8 bytes themselves, so converting means checking: text
    that is not strict UTF-8, or holds a NUL the system calls would cut at,
    is refused rather than altered. None of these throws.
*/

/** False when the text is not strict UTF-8 or contains a NUL byte. */
bool utf8ToPath (std::string_view text, std::filesystem::path& path);

/** The path as UTF-8, or empty text when its bytes are not valid UTF-8. */
std::string pathToUtf8 (const std::filesystem::path& path);

/** The folder with the file name as its last component. False when the name
    fails utf8ToPath, is empty, "." or "..", or holds a separator (it would
    not be one component). */
bool joinPath (const std::filesystem::path& folder, std::string_view fileName, std::filesystem::path& path);

/** UTF-8 text as plain UTF-16, for interfaces that speak it. False when the
    text is not strict UTF-8 or contains a NUL. */
bool utf8ToWidePath (std::string_view text, std::u16string& wide);

/** UTF-16 text as UTF-8, or empty text when it holds an unpaired surrogate. */
std::string widePathToUtf8 (std::u16string_view wide);
} // namespace tarvel::presets
