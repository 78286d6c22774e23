/*
 * Converts presets to a line-based text and back, and holds the rules for names, keys, escapes,
 * hex digits and the checksum. The writer puts out a three-line header, the parameters, the extras
 * and an end line with a checksum of all that precedes it. The parser takes them in the same fixed
 * order, passing one offset from line to line, and readPresetHeader can also be used alone when
 * only the product and name are wanted. Both directions build their result aside and hand it over
 * only on success, so a failure leaves the output empty.
 */
#include "presets/PresetText.h"

#include "presets/Utf8.h"

#include <algorithm>
#include <cstring>

namespace tarvel::presets
{
namespace
{
// The trailing space belongs to the prefix, so the version digits start right after it.
const std::string_view magicPrefix = "TARVEL-PRESET ";

const char* const notAPreset = "This is not a Tarvel preset.";
const char* const damagedFile = "The preset file is damaged.";

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// Leaves out spaces and line feeds, which separate fields and lines in the text.
bool isCodeCharacter (char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

bool isValidProductCode (std::string_view code) noexcept
{
    if (code.empty() || code.size() > limits::maxProductCodeBytes)
        return false;
    for (auto c : code)
        if (! isCodeCharacter (c))
            return false;
    return true;
}

bool isValidParameterId (std::string_view id) noexcept
{
    if (id.empty() || id.size() > limits::maxParameterIdBytes)
        return false;
    for (auto c : id)
    {
        const auto b = static_cast<unsigned char> (c);
        // Printable ASCII without the space. A space would end the id early in splitKeyedLine, and
        // a line feed would end its line.
        if (b < 0x21 || b > 0x7e)
            return false;
    }
    return true;
}

bool startsWith (std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && text.compare (0, prefix.size(), prefix) == 0;
}

/** A line runs up to the next line feed; text after the last one is no line. */
bool readLine (std::string_view text, std::size_t& offset, std::string_view& line) noexcept
{
    if (offset > text.size())
        return false;
    // For "ab\ncd" the first call gives "ab" and moves offset to 3; the second finds no line feed,
    // fails and leaves offset at 3. A text cut off in its last line is therefore noticed.
    const auto end = text.find ('\n', offset);
    if (end == std::string_view::npos)
        return false;
    line = text.substr (offset, end - offset);
    offset = end + 1;
    return true;
}

/** 1 to 6 decimal digits, leading zeros allowed. */
bool parseCount (std::string_view digits, std::uint32_t& value) noexcept
{
    // Six digits give at most 999999, which fits 32 bits, so the loop needs no overflow test.
    if (digits.empty() || digits.size() > 6)
        return false;
    std::uint32_t result = 0;
    for (auto c : digits)
    {
        if (! isDigit (c))
            return false;
        result = result * 10 + static_cast<std::uint32_t> (c - '0');
    }
    value = result;
    return true;
}

/** Reads a "<keyword> <count>" line whose count is at most maximum. */
bool readCountLine (std::string_view text, std::size_t& offset, std::string_view keyword, std::uint32_t maximum, std::uint32_t& count) noexcept
{
    std::string_view line;
    if (! readLine (text, offset, line) || ! startsWith (line, keyword))
        return false;
    // The keyword is passed with its trailing space, leaving only digits to parse. The count may
    // already be set when it exceeds maximum, so it counts only if the result is true.
    return parseCount (line.substr (keyword.size()), count) && count <= maximum;
}

/** Splits "<prefix><first> <rest>" at the first space after the prefix. */
bool splitKeyedLine (std::string_view line, std::string_view prefix, std::string_view& first, std::string_view& rest) noexcept
{
    if (! startsWith (line, prefix))
        return false;
    // Only the first space splits, so the rest may hold spaces or be empty: "x key a b" gives
    // "key" and "a b". An empty first part is left for the callers' id and key checks to refuse.
    const auto space = line.find (' ', prefix.size());
    if (space == std::string_view::npos)
        return false;
    first = line.substr (prefix.size(), space - prefix.size());
    rest = line.substr (space + 1);
    return true;
}

// Copies the bit pattern, so a value comes back exactly, with no rounding through decimal text:
// 1.0f is stored as 3f800000.
std::uint32_t floatBits (float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

float floatFromBits (std::uint32_t bits) noexcept
{
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// Room kept for the end line below the size limit (it takes 21 bytes).
constexpr std::size_t endLineRoom = 32;

// All eight exponent bits set mean infinity or NaN. 0x7f800000 shifted gives 0xff and is refused;
// 0x3f800000 gives 0x7f and passes.
bool isFiniteBits (std::uint32_t bits) noexcept { return ((bits >> 23) & 0xffu) != 0xffu; }

char hexDigit (unsigned value) noexcept { return "0123456789abcdef"[value & 0xfu]; }

// Upper-case digits give -1, since hexDigit writes only lower case.
int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void appendEscaped (std::string& text, std::string_view value)
{
    // Escaping keeps a value on one line, and doubling the backslash lets the reader tell a
    // literal backslash from an escape. Byte 0x1b becomes \x1b, while bytes from 0x80 up pass
    // unchanged.
    for (auto c : value)
    {
        const auto b = static_cast<unsigned char> (c);
        if (b == 0x5c)
            text += "\\\\";
        else if (b == 0x0a)
            text += "\\n";
        else if (b == 0x0d)
            text += "\\r";
        else if (b < 0x20 || b == 0x7f)
        {
            text += "\\x";
            text += hexDigit (b >> 4);
            text += hexDigit (b);
        }
        else
        {
            text += c;
        }
    }
}

// Besides the ASCII and C1 controls this covers the Unicode direction marks and overrides, the
// line and paragraph separators and the byte order mark. They are invisible or reorder text, so
// names holding them could look alike yet differ.
bool isControlCodePoint (char32_t cp) noexcept
{
    return cp < 0x20
           || (cp >= 0x7f && cp <= 0x9f)
           || cp == 0x061c
           || cp == 0x200e
           || cp == 0x200f
           || (cp >= 0x2028 && cp <= 0x202e)
           || (cp >= 0x2066 && cp <= 0x2069)
           || cp == 0xfeff;
}

// A linear scan for each entry parsed; the count limits checked beforehand bound the total work.
// The keyOf argument lets parameters and extras share it.
template <typename Entry, typename KeyOf>
bool containsKey (const std::vector<Entry>& entries, std::string_view key, KeyOf keyOf) noexcept
{
    for (const auto& entry : entries)
        if (keyOf (entry) == key)
            return true;
    return false;
}
} // namespace

//==============================================================================
PresetResult validatePresetName (std::string_view candidate, std::string& trimmedName)
{
    trimmedName.clear();

    // Must come first: the loop below decodes without checking for malformed bytes.
    if (! isStrictUtf8 (candidate))
        return { PresetResult::badName, "That name is not valid text." };

    const auto first = candidate.find_first_not_of (' ');
    if (first == std::string_view::npos)
        return { PresetResult::badName, "A preset needs a name." };
    // Only plain spaces are trimmed; a tab at either end is refused as a control character. For "
    // Pad " first is 2 and last is 4, so three bytes remain.
    const auto last = candidate.find_last_not_of (' ');
    const auto trimmed = candidate.substr (first, last - first + 1);

    std::size_t codePoints = 0;
    bool onlyDots = true;
    char32_t cp = 0;
    // Steps by the decoded length, so the limit counts code points and not bytes: a two-byte
    // letter counts once.
    for (std::size_t offset = 0; offset < trimmed.size(); ++codePoints)
    {
        offset += decodeUtf8 (trimmed, offset, cp);
        if (isControlCodePoint (cp))
            return { PresetResult::badName, "Preset names cannot contain control characters." };
        onlyDots = onlyDots && cp == '.';
    }

    if (codePoints > limits::maxNameCodePoints)
        return { PresetResult::badName, "Preset names can be up to 64 characters." };

    // Names such as "." and ".." have a special meaning as paths.
    if (onlyDots)
        return { PresetResult::badName, "Please use letters or numbers in the name." };

    trimmedName.assign (trimmed);
    return {};
}

PresetResult writePresetText (const PresetData& data, std::string& text)
{
    text.clear();

    if (! isValidProductCode (data.product))
        return { PresetResult::damaged, "Bad product code." };

    std::string trimmed;
    auto nameResult = validatePresetName (data.name, trimmed);
    if (! nameResult.wasOk())
        return nameResult;
    // Refused rather than trimmed quietly, because readPresetHeader rejects a stored name with
    // outer spaces and the file could not be loaded.
    if (trimmed != data.name)
        return { PresetResult::badName, "The name must be trimmed before saving." };

    if (data.parameters.size() > limits::maxParameters || data.extras.size() > limits::maxExtras)
        return { PresetResult::tooLarge, "Too many settings to save." };

    std::string out;
    out.reserve (64 + data.name.size() + data.parameters.size() * 32);
    out += magicPrefix;
    out += "1\nproduct ";
    out += data.product;
    out += "\nname ";
    out += data.name;
    out += "\nparams ";
    out += std::to_string (data.parameters.size());
    out += '\n';

    for (const auto& parameter : data.parameters)
    {
        const auto bits = floatBits (parameter.value);
        // One bad id or non-finite value fails the whole text, since the parser would refuse the
        // file anyway.
        if (! isValidParameterId (parameter.id) || ! isFiniteBits (bits))
            return { PresetResult::damaged, "A parameter could not be saved: " + parameter.id };
        out += "p ";
        out += parameter.id;
        out += ' ';
        out += toHexDigits (bits, 8);
        out += '\n';
    }

    out += "extras ";
    out += std::to_string (data.extras.size());
    out += '\n';

    for (const auto& extra : data.extras)
    {
        // The length is measured before escaping, matching unescapeExtraValue, which measures the
        // unescaped result.
        if (! isValidExtraKey (extra.key) || extra.value.size() > limits::maxExtraValueBytes)
            return { PresetResult::tooLarge, "An extra could not be saved: " + extra.key };
        out += "x ";
        out += extra.key;
        out += ' ';
        appendEscaped (out, extra.value);
        out += '\n';
    }

    // The 32 bytes keep room for the end line, so the reader's size limit
    // accepts everything the writer produces.
    if (out.size() + endLineRoom > limits::maxTextBytes)
        return { PresetResult::tooLarge, "The preset is too large to save." };

    // Taken before the end line is added, so it covers everything up to and including the line
    // feed before "end". The parser hashes the same range.
    const auto checksum = presetChecksum (out);
    out += "end ";
    out += toHexDigits (checksum, 16);
    out += '\n';

    text = std::move (out);
    return {};
}

PresetResult readPresetHeader (std::string_view text, std::size_t& offset, std::string& productCode, std::string& name)
{
    productCode.clear();
    name.clear();

    // Works on a copy, so offset moves past the name line only when the whole header is accepted.
    // The text may be just the start of a file, as long as these three lines are complete.
    auto position = offset;
    std::string_view line;

    std::uint32_t version = 0;
    // Version 0 is refused, while "01" counts as 1 because parseCount allows leading zeros.
    if (! readLine (text, position, line)
        || ! startsWith (line, magicPrefix)
        || ! parseCount (line.substr (magicPrefix.size()), version)
        || version < 1)
        return { PresetResult::damaged, notAPreset };

    // Decided before any later line is read, so a newer file gets this message even if the rest of
    // its layout is different.
    if (version >= 2)
        return { PresetResult::newerVersion, "This preset was saved by a newer version of the plugin." };

    if (! readLine (text, position, line) || ! startsWith (line, "product "))
        return { PresetResult::damaged, damagedFile };
    // 8 is the length of "product ", as 5 is that of "name " below.
    const auto product = line.substr (8);
    if (! isValidProductCode (product))
        return { PresetResult::damaged, damagedFile };

    if (! readLine (text, position, line) || ! startsWith (line, "name "))
        return { PresetResult::damaged, damagedFile };
    const auto storedName = line.substr (5);
    std::string trimmed;
    if (! validatePresetName (storedName, trimmed).wasOk() || trimmed != storedName)
        return { PresetResult::damaged, damagedFile };

    productCode.assign (product);
    name = std::move (trimmed);
    offset = position;
    return {};
}

PresetResult parsePresetText (std::string_view text, std::string_view expectedProduct, PresetData& data)
{
    data = {};

    if (text.size() > limits::maxTextBytes)
        return { PresetResult::tooLarge, "That file is too large to be a preset." };

    // The writer puts out neither byte raw, so finding one means the text was changed, for example
    // by a conversion to CRLF line ends.
    if (text.find ('\0') != std::string_view::npos || text.find ('\r') != std::string_view::npos)
        return { PresetResult::damaged, damagedFile };

    PresetData result;
    std::size_t offset = 0;
    auto headerResult = readPresetHeader (text, offset, result.product, result.name);
    if (! headerResult.wasOk())
        return headerResult;

    // Checked before the body, so another plugin's preset is named as such even if its later lines
    // are damaged.
    if (result.product != expectedProduct)
        return { PresetResult::otherProduct, "This preset belongs to a different plugin." };

    const PresetResult damaged { PresetResult::damaged, damagedFile };
    std::string_view line, first, rest;

    std::uint32_t parameterCount = 0;
    if (! readCountLine (text, offset, "params ", limits::maxParameters, parameterCount))
        return damaged;
    result.parameters.reserve (parameterCount);

    // The count must match exactly: with too few lines a "p " line is missing here, and with too
    // many the next one is read where "extras " is expected. A repeated id is refused, so no value
    // silently replaces another.
    for (std::uint32_t i = 0; i < parameterCount; ++i)
    {
        std::uint64_t bits = 0;
        if (! readLine (text, offset, line)
            || ! splitKeyedLine (line, "p ", first, rest)
            || ! isValidParameterId (first)
            || rest.size() != 8
            || ! parseHexDigits (rest, bits)
            || ! isFiniteBits (static_cast<std::uint32_t> (bits))
            || containsKey (result.parameters, first, [] (const PresetParameter& p) -> std::string_view
                            { return p.id; }))
            return damaged;
        result.parameters.push_back ({ std::string (first), floatFromBits (static_cast<std::uint32_t> (bits)) });
    }

    std::uint32_t extraCount = 0;
    if (! readCountLine (text, offset, "extras ", limits::maxExtras, extraCount))
        return damaged;

    for (std::uint32_t i = 0; i < extraCount; ++i)
    {
        std::string value;
        if (! readLine (text, offset, line)
            || ! splitKeyedLine (line, "x ", first, rest)
            || ! isValidExtraKey (first)
            || ! unescapeExtraValue (rest, value)
            || containsKey (result.extras, first, [] (const PresetExtra& e) -> std::string_view
                            { return e.key; }))
            return damaged;
        result.extras.push_back ({ std::string (first), std::move (value) });
    }

    // What the writer would refuse to write is refused here too: every
    // accepted preset can be saved again (renamed, say) under the same limit.
    const auto endLineStart = offset;
    if (endLineStart + endLineRoom > limits::maxTextBytes)
        return { PresetResult::tooLarge, "That file is too large to be a preset." };

    std::uint64_t storedChecksum = 0;
    // The line is "end " plus 16 digits, hence 20. Requiring offset to equal the text size refuses
    // anything after it, even an empty line, which the checksum would not cover.
    if (! readLine (text, offset, line)
        || line.size() != 20
        || ! startsWith (line, "end ")
        || ! parseHexDigits (line.substr (4), storedChecksum)
        || offset != text.size()
        || presetChecksum (text.substr (0, endLineStart)) != storedChecksum)
        return damaged;

    data = std::move (result);
    return {};
}

std::uint64_t presetChecksum (std::string_view bytes) noexcept
{
    // The offset basis is not the published FNV-1a one; every stored preset's
    // end line depends on it, so it must never change.
    std::uint64_t hash = 0x14650fb0739d0383ull;
    for (auto c : bytes)
    {
        // The cast matters: a signed char above 0x7f would be sign-extended and flip the upper
        // bits too, giving different sums on different platforms. The multiplication is meant to
        // wrap at 64 bits.
        hash ^= static_cast<unsigned char> (c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Fills from the right over a row of zeros: 0x1a with four digits gives "001a". Digits that do not
// fit are dropped from the left, so digitCount must suit the value.
std::string toHexDigits (std::uint64_t value, int digitCount)
{
    if (digitCount <= 0)
        return {};
    std::string digits (static_cast<std::size_t> (digitCount), '0');
    for (int i = digitCount - 1; i >= 0 && value != 0; --i)
    {
        digits[static_cast<std::size_t> (i)] = hexDigit (static_cast<unsigned> (value & 0xfu));
        value >>= 4;
    }
    return digits;
}

bool parseHexDigits (std::string_view text, std::uint64_t& value) noexcept
{
    // Sixteen digits fill 64 bits exactly, so the shifts below lose nothing. On failure value
    // keeps what it had.
    if (text.empty() || text.size() > 16)
        return false;
    std::uint64_t result = 0;
    for (auto c : text)
    {
        const auto digit = hexValue (c);
        if (digit < 0)
            return false;
        result = (result << 4) | static_cast<std::uint64_t> (digit);
    }
    value = result;
    return true;
}

// Allows the dot as well as the product code characters. A space must stay out, because it ends
// the key in splitKeyedLine.
bool isValidExtraKey (std::string_view key) noexcept
{
    if (key.empty() || key.size() > limits::maxExtraKeyBytes)
        return false;
    for (auto c : key)
        if (! isCodeCharacter (c) && c != '.')
            return false;
    return true;
}

bool unescapeExtraValue (std::string_view escaped, std::string& value)
{
    value.clear();
    std::string result;
    result.reserve (std::min (escaped.size(), limits::maxExtraValueBytes));

    for (std::size_t i = 0; i < escaped.size(); ++i)
    {
        const auto c = escaped[i];
        const auto b = static_cast<unsigned char> (c);

        // The writer escapes every control byte, so a raw one was never
        // written by it, and taking it would make a preset that cannot be
        // saved again within the size limit.
        if (b < 0x20 || b == 0x7f)
            return false;

        if (c != '\\')
        {
            result += c;
        }
        else
        {
            // Steps onto the character after the backslash; a backslash at the very end has none
            // and is refused.
            if (++i >= escaped.size())
                return false;
            const auto letter = escaped[i];
            if (letter == '\\')
                result += '\\';
            else if (letter == 'n')
                result += '\n';
            else if (letter == 'r')
                result += '\r';
            else if (letter == 'x')
            {
                // i stands on the 'x', so three characters must remain, counting it. In "\x41" the
                // size is 4 and i is 1, which just suffices.
                if (escaped.size() - i < 3)
                    return false;
                const auto high = hexValue (escaped[i + 1]);
                const auto low = hexValue (escaped[i + 2]);
                if (high < 0 || low < 0)
                    return false;
                result += static_cast<char> ((high << 4) | low);
                // Leaves i on the second digit; the loop's own step then moves past it.
                i += 2;
            }
            else
            {
                return false;
            }
        }

        // Tested after each byte added, so an overlong value is refused one byte past the limit
        // instead of being built in full.
        if (result.size() > limits::maxExtraValueBytes)
            return false;
    }

    value = std::move (result);
    return true;
}
} // namespace tarvel::presets
