#pragma once

#include "presets/PresetData.h"
#include "presets/PresetResult.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::presets
{
/** The ".trpreset" text: a header (magic and version, product code, name),
    one line per parameter carrying the float's exact bits, keyed extras, and
    a closing line with a 64-bit checksum of everything before it.

    Everything here works on UTF-8 byte strings in memory, touches no shared
    state and may run on any thread. Out arguments are emptied first and
    filled only on success.
*/
namespace limits
{
constexpr std::size_t maxTextBytes = 1048576;
constexpr std::size_t maxParameters = 4096;
constexpr std::size_t maxExtras = 16;
constexpr std::size_t maxExtraValueBytes = 524288;
constexpr std::size_t maxParameterIdBytes = 128;
constexpr std::size_t maxExtraKeyBytes = 64;
constexpr std::size_t maxProductCodeBytes = 16;
constexpr std::size_t maxNameCodePoints = 64;
} // namespace limits

/** Checks a proposed preset name and gives it back without leading and
    trailing spaces. Fails with PresetResult::badName. */
PresetResult validatePresetName (std::string_view candidate, std::string& trimmedName);

/** Serialises a preset. Fails with badName, tooLarge or damaged. */
PresetResult writePresetText (const PresetData& data, std::string& text);

/** Reads the magic, product and name lines starting at offset, and on success
    moves offset past the name line. Works on a prefix of a file too; the
    product code is handed back, not compared. */
PresetResult readPresetHeader (std::string_view text,
                               std::size_t& offset,
                               std::string& productCode,
                               std::string& name);

/** Reads and checks a whole preset text that must belong to expectedProduct. */
PresetResult parsePresetText (std::string_view text, std::string_view expectedProduct, PresetData& data);

/** 64-bit FNV-1a with this format's own offset basis. */
std::uint64_t presetChecksum (std::string_view bytes) noexcept;

/** digitCount lowercase hex digits of value, most significant first. */
std::string toHexDigits (std::uint64_t value, int digitCount);

/** Parses 1 to 16 lowercase hex digits; uppercase is refused. */
bool parseHexDigits (std::string_view text, std::uint64_t& value) noexcept;

/** 1 to 64 bytes, each of [-.0-9A-Z_a-z]. */
bool isValidExtraKey (std::string_view key) noexcept;

/** Undoes the escaping of an extra value; false on a malformed escape or a
    result above 512 KiB. */
bool unescapeExtraValue (std::string_view escaped, std::string& value);
} // namespace tarvel::presets
