#pragma once

#include <string>
#include <string_view>

namespace tarvel::presets
{
/** The extension of every preset file. */
constexpr std::string_view presetExtension = ".trpreset";

/** True when at least one byte precedes a ".trpreset" ending in any letter case. */
bool hasPresetExtension (std::string_view fileName) noexcept;

/** The file name, without extension, under which a preset of this name is
    saved: never empty, at most 96 bytes, safe on every desktop file system.
    Illegal characters become "_", a leading dot is replaced, trailing dots and
    spaces go, reserved device names get a "_" in front, and long names are
    cut and made unique again with a hash of the whole name in lower case, so
    names that differ only in letter case share a stem as short ones do.
    Different names may share a stem ("a:b" and "a?b"). */
std::string presetFileStem (std::string_view name);

/** For a name whose stem is cut and hashed, the stem up to and including the
    "-" before the hash; empty for every other name. Files written when the
    hash still followed the letter case start the same way. */
std::string presetFileStemCutPrefix (std::string_view name);

/** True when fileName is cutPrefix (ignoring ASCII case), eight hexadecimal
    digits and the preset extension. */
bool isCutStemFileName (std::string_view fileName, std::string_view cutPrefix) noexcept;
} // namespace tarvel::presets
