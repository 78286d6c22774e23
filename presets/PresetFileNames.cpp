/*
 * Turns a preset's display name into a file stem and recognises files named that way. The name is
 * cleaned code point by code point, trimmed and kept clear of device names; only a stem over the
 * byte limit is then cut and given a hash of the whole name. The cut prefix is computed by the
 * same steps as the full stem, so the two must change together or saved files will no longer
 * match.
 */
#include "presets/PresetFileNames.h"

#include "presets/PresetText.h"
#include "presets/Utf8.h"

#include <algorithm>

namespace tarvel::presets
{
namespace
{
constexpr std::size_t maxStemBytes = 96;
// 87 bytes, one dash and eight hash digits make 96, the limit above.
constexpr std::size_t cutStemBytes = 87;

bool isReservedCodePoint (char32_t cp) noexcept
{
    // The cp < 0x80 test must come before the cast: U+012A narrowed to a char would become 0x2A,
    // an asterisk, and be replaced.
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp < 0x80 && std::string_view ("\"*/:<>?\\|").find (static_cast<char> (cp)) != std::string_view::npos);
}

void removeTrailingDotsAndSpaces (std::string& stem)
{
    while (! stem.empty() && (stem.back() == '.' || stem.back() == ' '))
        stem.pop_back();
}

/** Device names that Windows will not open as files, with or without an extension. */
bool isReservedDeviceName (std::string_view stem)
{
    std::string base (stem.substr (0, stem.find ('.')));
    for (auto& c : base)
        c = lowerAscii (c);

    if (base == "con" || base == "prn" || base == "aux" || base == "nul")
        return true;

    if (base.size() < 4 || (base.compare (0, 3, "com") != 0 && base.compare (0, 3, "lpt") != 0))
        return false;

    const auto rest = std::string_view (base).substr (3);
    return (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9')
           || rest == "\xc2\xb9" || rest == "\xc2\xb2" || rest == "\xc2\xb3";
}
} // namespace

bool hasPresetExtension (std::string_view fileName) noexcept
{
    // Rejects the bare extension and keeps the subtraction below from wrapping.
    if (fileName.size() <= presetExtension.size())
        return false;
    return equalsIgnoringAsciiCase (fileName.substr (fileName.size() - presetExtension.size()), presetExtension);
}

namespace
{
/** The safe stem before any cut, and whether it is too long to keep whole. */
std::string sanitisedStem (std::string_view name)
{
    std::string stem;
    stem.reserve (name.size());

    char32_t cp = 0;
    for (std::size_t offset = 0; offset < name.size();)
    {
        const auto length = decodeUtf8 (name, offset, cp);
        if (length == 0)
        {
            stem += '_';
            ++offset;
            continue;
        }

        if (isReservedCodePoint (cp))
            stem += '_';
        else
            stem.append (name.substr (offset, length));
        offset += length;
    }

    // Done before trimming, so "..." becomes "_.." and then "_", while a name of spaces alone ends
    // up as "preset".
    if (! stem.empty() && stem.front() == '.')
        stem.front() = '_';

    removeTrailingDotsAndSpaces (stem);

    if (stem.empty())
        return "preset";

    if (isReservedDeviceName (stem))
        stem.insert (stem.begin(), '_');

    return stem;
}

void cutToPrefix (std::string& stem)
{
    // stem[keep] is the first byte dropped. A three-byte character at bytes 86 to 88 puts a
    // continuation byte at 87, so keep falls to 86 and the character goes whole. The stem must be
    // longer than 87 bytes, which both callers ensure.
    auto keep = cutStemBytes;
    while (keep > 0 && (static_cast<unsigned char> (stem[keep]) & 0xc0) == 0x80)
        --keep;
    stem.resize (keep);
    removeTrailingDotsAndSpaces (stem);
    stem += '-';
}
} // namespace

std::string presetFileStem (std::string_view name)
{
    auto stem = sanitisedStem (name);
    if (stem.size() <= maxStemBytes)
        return stem;

    // The hash takes the name as it was before cleaning, so a replaced character still counts in
    // it.
    std::string folded (name);
    for (auto& c : folded)
        c = lowerAscii (c);

    cutToPrefix (stem);
    stem += toHexDigits (presetChecksum (folded) & 0xffffffffu, 8);
    return stem;
}

std::string presetFileStemCutPrefix (std::string_view name)
{
    auto stem = sanitisedStem (name);
    if (stem.size() <= maxStemBytes)
        return {};

    cutToPrefix (stem);
    return stem;
}

bool isCutStemFileName (std::string_view fileName, std::string_view cutPrefix) noexcept
{
    constexpr std::size_t hashDigits = 8;
    // The exact size is tested first, which keeps both substr calls in range: an 88-byte prefix
    // needs 88 + 8 + 9 = 105 bytes.
    if (cutPrefix.empty() || fileName.size() != cutPrefix.size() + hashDigits + presetExtension.size()
        || ! hasPresetExtension (fileName) || ! equalsIgnoringAsciiCase (fileName.substr (0, cutPrefix.size()), cutPrefix))
        return false;

    const auto digits = fileName.substr (cutPrefix.size(), hashDigits);
    return std::all_of (digits.begin(), digits.end(), [] (char c)
                        { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}
} // namespace tarvel::presets
