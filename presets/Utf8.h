#pragma once

#include <cstddef>
#include <string_view>

namespace tarvel::presets
{
/** Decodes one strict UTF-8 sequence at offset: no overlong forms, no
    surrogates, nothing above U+10FFFF, every continuation byte inside the text.

    @returns the length of the sequence (1 to 4) with its code point, or 0 when
             no valid sequence starts at offset.
*/
inline std::size_t decodeUtf8 (std::string_view text, std::size_t offset, char32_t& codePoint) noexcept
{
    if (offset >= text.size())
        return 0;

    const auto lead = static_cast<unsigned char> (text[offset]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;

    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }

    if ((lead & 0xe0) == 0xc0)
    {
        length = 2;
        value = lead & 0x1f;
        smallest = 0x80;
    }
    else if ((lead & 0xf0) == 0xe0)
    {
        length = 3;
        value = lead & 0x0f;
        smallest = 0x800;
    }
    else if ((lead & 0xf8) == 0xf0)
    {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    }
    else
    {
        return 0;
    }

    if (text.size() - offset < length)
        return 0;

    for (std::size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char> (text[offset + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3f);
    }

    if (value < smallest || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
        return 0;

    codePoint = value;
    return length;
}

/** True when the whole text is strict UTF-8 (see decodeUtf8). */
inline bool isStrictUtf8 (std::string_view text) noexcept
{
    char32_t codePoint = 0;
    for (std::size_t offset = 0; offset < text.size();)
    {
        const auto length = decodeUtf8 (text, offset, codePoint);
        if (length == 0)
            return false;
        offset += length;
    }
    return true;
}

/** ASCII letters lowered, every other byte kept: how preset names and file
    names are compared when letter case must not matter. */
inline char lowerAscii (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

/** True when both texts are equal once their ASCII letters are lowered. */
inline bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii (a[i]) != lowerAscii (b[i]))
            return false;
    return true;
}
} // namespace tarvel::presets
