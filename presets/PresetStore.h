#pragma once

#include "presets/FileMover.h"
#include "presets/PresetData.h"
#include "presets/PresetResult.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::presets
{
/** One listed user preset: the name from the file's header (not from its file
    name) and the file's full path, both UTF-8. */
struct PresetEntry
{
    std::string name;
    std::string path;
};

/** Where a product's user presets live, as a value snapshot made afresh for
    each operation. Nothing is cached: every call looks at the file system
    again, because other programs may change the folders at any time.

    Preset names that differ only in ASCII letter case are one preset: the
    listing shows the first file found for such a name, and the look-ups
    below find the file for a name in any letter case, so a case-sensitive
    file system behaves as a case-insensitive one would.
*/
struct PresetStore
{
    /** The presets in all folders (at most 1000, at most 2000 folder entries
        examined per folder), ordered by presetNameLess. Files that cannot be
        read, belong to another product or have a damaged header are left out. */
    std::vector<PresetEntry> listPresets() const;

    /** Finds the file a preset of this name uses in any folder, ignoring
        letter case; the entry gets its path and the name its header holds
        (or the trimmed name when the header cannot be read). */
    bool findExisting (std::string_view name, PresetEntry& entry) const;

    /** Accepts only a regular preset file directly inside one of the folders,
        reached without "..". */
    bool resolvePresetPath (std::string_view path, std::filesystem::path& resolved) const;

    /** The file a preset of this (trimmed) name is saved into in folder: the
        existing file for the name found ignoring letter case, else the file
        named after presetFileStem. False when the path cannot be formed. */
    bool savePathInFolder (const std::string& folder, std::string_view trimmedName, std::filesystem::path& path) const;

    std::string productCode;
    std::vector<std::string> folders;
};

/** A store for the product code and folders given. */
PresetStore makePresetStore (std::string productCode, std::vector<std::string> folders);

/** The listing order: names with ASCII letters lowered, byte by byte; equal
    lowered names by their exact bytes. */
bool presetNameLess (const PresetEntry& a, const PresetEntry& b) noexcept;

/** Reads and checks a preset file that must be one of the store's. */
PresetResult loadPresetFile (const PresetStore& store, std::string_view path, PresetData& data);

/** Writes a preset's text (made by writePresetText for trimmedName) into the
    first of the store's folders that takes it. Without overwrite, an existing
    preset of that name in any folder, in any letter case, fails the save with
    alreadyExists; the check and the write happen under a lock on the first
    folder, so of two processes saving one new name at once only one succeeds.

    Fails with noFolder when the store has no folder, and writeFailed.
*/
PresetResult savePresetFile (const PresetStore& store, const std::string& trimmedName, const std::string& text, bool overwrite);

/** Gives the preset in entry's file a new name, keeping its parameters and
    extras. The new text goes to the file for the new name in the same folder;
    a new name that differs only in letter case keeps the old file. The old
    file is removed afterwards, and when that fails the new one is removed
    again and the rename fails, so one preset never ends up in two files.

    Fails with the codes of loadPresetFile, validatePresetName and
    writePresetText, notOurs, alreadyExists when another preset's file has the
    new name, badName when the name cannot be a file name, and writeFailed.
    On success trimmedNewName holds the name now stored.
*/
PresetResult renamePresetFile (const PresetStore& store,
                               const PresetEntry& entry,
                               std::string_view newName,
                               std::string& trimmedNewName,
                               FileMover& mover = FileMover::system());
} // namespace tarvel::presets
