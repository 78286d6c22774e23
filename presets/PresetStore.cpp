/*
 * Finds, lists, loads, saves and renames preset files in an ordered list of folders, asking the
 * file system anew on each call. Look-ups by name go through findFileForName, and names shown to
 * the user come from file headers where these can be read. Paths handed in by a caller must first
 * pass qualifiesAsPresetPath. A save receives finished text, while a rename loads the preset,
 * changes its name, writes the whole text again and only then removes the old file.
 */
#include "presets/PresetStore.h"

#include "presets/AtomicFileWriter.h"
#include "presets/FolderLock.h"
#include "presets/PathText.h"
#include "presets/PresetFileNames.h"
#include "presets/PresetText.h"
#include "presets/UserFile.h"
#include "presets/Utf8.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <dirent.h>

namespace tarvel::presets
{
namespace
{
// Counts entries of every kind, not only presets, so in a bigger folder the walk may end before it
// reaches a preset. A look-up by exact file name is not affected, because that path is probed
// directly.
constexpr std::size_t maxEntriesPerFolder = 2000;
// A total over all folders, not a limit for each one.
constexpr std::size_t maxListedPresets = 1000;
constexpr std::size_t maxPresetFileBytes = 1048576;

const char* const notOurPreset = "That is not one of this plugin's presets.";
const char* const couldNotRead = "Could not read the preset.";
const char* const couldNotRename = "Could not rename the preset.";
const char* const couldNotWrite = "Could not write the preset. Check the presets folder and free space.";

// Long enough for another process's whole save, short enough not to stall the UI.
constexpr int folderLockTimeoutMs = 2000;

/** Calls visit with each entry name ("." and ".." skipped) in the order the
    file system gives, for at most maxEntries entries or until visit returns
    false. A folder that cannot be opened, or a read error, ends the walk. */
void forEachFolderEntry (const std::filesystem::path& folder, std::size_t maxEntries, const std::function<bool (const std::string&)>& visit)
{
    auto* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return;

    std::size_t count = 0;
    while (count < maxEntries)
    {
        const auto* entry = ::readdir (dir);
        if (entry == nullptr)
            break;

        // Copied at once, because a later readdir call on the same stream may overwrite the entry.
        const std::string name (entry->d_name);
        if (name == "." || name == "..")
            continue;

        // The two dot entries are skipped before this count, so a folder with exactly maxEntries
        // real entries is still walked to its end.
        ++count;
        if (! visit (name))
            break;
    }

    ::closedir (dir);
}

/** The regular file in folder whose name equals fileName ignoring ASCII case;
    an exact match is preferred. */
bool findFileIgnoringCase (const std::filesystem::path& folder, const std::string& fileName, std::filesystem::path& found)
{
    // The exact path is tried before any walk. That saves reading the folder in the common case
    // and works however many entries it has.
    std::filesystem::path exact;
    if (! joinPath (folder, fileName, exact))
        return false;

    if (isRegularFileEntry (exact))
    {
        found = std::move (exact);
        return true;
    }

    bool matched = false;
    // The walk stops at the first match. If a case-sensitive folder holds several other spellings,
    // the order given by the file system decides which one is found.
    forEachFolderEntry (folder, maxEntriesPerFolder, [&] (const std::string& name)
                        {
                            std::filesystem::path candidate;
                            if (equalsIgnoringAsciiCase (name, fileName) && joinPath (folder, name, candidate) && isRegularFileEntry (candidate))
                            {
                                found = std::move (candidate);
                                matched = true;
                            }
                            return ! matched; });
    return matched;
}

// Makes folder paths comparable as text: the empty last component adds a trailing separator, so
// "/a/b", "/a/b/" and "/a/./b" all become "/a/b/". Links are not resolved. An empty path stays
// empty, which qualifiesAsPresetPath refuses.
std::string normalisedFolderText (const std::filesystem::path& folder)
{
    return pathToUtf8 ((folder / "").lexically_normal());
}

std::string lowered (std::string_view text)
{
    std::string result (text);
    for (auto& c : result)
        c = lowerAscii (c);
    return result;
}

/** The regular file in folder that holds the preset of this (trimmed) name:
    the file of its stem in any letter case, else, for a long name, a file
    written when the hash of a cut stem still followed the letter case, whose
    header names the preset in some letter case. */
bool findFileForName (const std::filesystem::path& folder, std::string_view trimmedName, std::filesystem::path& found)
{
    if (findFileIgnoringCase (folder, presetFileStem (trimmedName) + std::string (presetExtension), found))
        return true;

    // Without a cut stem there is no hash in the file name that could differ, so the first search
    // was conclusive.
    const auto cutPrefix = presetFileStemCutPrefix (trimmedName);
    if (cutPrefix.empty())
        return false;

    const auto wanted = lowered (trimmedName);
    bool matched = false;
    // Different long names can share one cut prefix, so the file name alone settles nothing and
    // the header's name decides. The name test comes first so that only likely files are opened
    // and read.
    forEachFolderEntry (folder, maxEntriesPerFolder, [&] (const std::string& name)
                        {
                            std::filesystem::path candidate;
                            std::string start, product, headerName;
                            std::size_t offset = 0;
                            if (isCutStemFileName (name, cutPrefix) && joinPath (folder, name, candidate) && isRegularFileEntry (candidate)
                                && readFileStart (candidate, start) && readPresetHeader (start, offset, product, headerName).wasOk()
                                && lowered (headerName) == wanted)
                            {
                                found = std::move (candidate);
                                matched = true;
                            }
                            return ! matched; });
    return matched;
}

// Compares as unsigned bytes, since plain char may be signed and would then put bytes above 0x7f
// before the ASCII letters. If one text begins with the other, the shorter comes first: "ab"
// against "abc" gives -1.
int compareBytes (std::string_view a, std::string_view b) noexcept
{
    const auto common = std::min (a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        const auto x = static_cast<unsigned char> (a[i]);
        const auto y = static_cast<unsigned char> (b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Quotes the name given by findExisting, so someone typing "warm pad" can be told that "Warm Pad"
// exists.
PresetResult alreadyExists (const std::string& existingName)
{
    return { PresetResult::alreadyExists, "A preset called \"" + existingName + "\" already exists." };
}
} // namespace

//==============================================================================
std::vector<PresetEntry> PresetStore::listPresets() const
{
    std::vector<PresetEntry> result;
    // Lowered names already listed, shared by all folders. Earlier folders win: a "lead" in the
    // first folder hides a "Lead" in the second.
    std::vector<std::string> seenNames;

    for (const auto& folderText : folders)
    {
        std::filesystem::path folder;
        if (result.size() >= maxListedPresets || ! utf8ToPath (folderText, folder))
            continue;

        forEachFolderEntry (folder, maxEntriesPerFolder, [&] (const std::string& fileName)
                            {
                                // Returning false ends only this folder's walk; the same test at
                                // the top of the outer loop keeps the remaining folders from being
                                // walked.
                                if (result.size() >= maxListedPresets)
                                    return false;

                                std::filesystem::path path;
                                std::string start, product, name;
                                std::size_t offset = 0;

                                // Cheap tests on the name come before those that touch the file.
                                // The product test must stay last, because readPresetHeader fills
                                // in product. Returning true moves on to the next entry, so one
                                // damaged file does not end the listing.
                                if (pathToUtf8 (fileName).empty()
                                    || ! hasPresetExtension (fileName)
                                    || ! joinPath (folder, fileName, path)
                                    || ! isRegularFileEntry (path)
                                    || ! readFileStart (path, start)
                                    || ! readPresetHeader (start, offset, product, name).wasOk()
                                    || product != productCode)
                                    return true;

                                // The name is claimed only after the product test, so another
                                // product's file cannot hide one of ours with the same name.
                                auto key = lowered (name);
                                if (std::find (seenNames.begin(), seenNames.end(), key) != seenNames.end())
                                    return true;

                                seenNames.push_back (std::move (key));
                                result.push_back ({ std::move (name), pathToUtf8 (path) });
                                return true; });
    }

    // Sorting follows the cut at maxListedPresets, so with more presets than that, folder order
    // and not the alphabet decides which ones are shown.
    std::sort (result.begin(), result.end(), presetNameLess);
    return result;
}

// An invalid name matches nothing. Folders are tried in their stored order and the first hit wins;
// entry is left untouched when the result is false.
bool PresetStore::findExisting (std::string_view name, PresetEntry& entry) const
{
    std::string trimmed;
    if (! validatePresetName (name, trimmed).wasOk())
        return false;

    for (const auto& folderText : folders)
    {
        std::filesystem::path folder, found;
        if (! utf8ToPath (folderText, folder) || ! findFileForName (folder, trimmed, found))
            continue;

        entry.path = pathToUtf8 (found);
        // The trimmed name stands in until the header has been read. A file with an unreadable
        // header still counts as existing, so a save without overwrite does not replace it.
        entry.name = trimmed;

        std::string start, product, headerName;
        std::size_t offset = 0;
        if (readFileStart (found, start) && readPresetHeader (start, offset, product, headerName).wasOk())
            entry.name = std::move (headerName);
        return true;
    }

    return false;
}

/** Everything resolvePresetPath asks of a path except that it is a regular
    file: loading tells "not one of ours" and "missing" apart by it. */
static bool qualifiesAsPresetPath (const PresetStore& store, std::string_view path, std::filesystem::path& converted)
{
    // Looks for ".." in the raw text, because the normalising further down would fold it away.
    // Both separators split the text, and only a whole component counts: "/p/../q" is refused,
    // "/p/a..b" is not refused here.
    for (std::size_t start = 0; start <= path.size();)
    {
        // With no separator left, npos is cut down to path.size(); start then becomes size + 1 and
        // the loop ends.
        const auto end = std::min (path.find_first_of ("/\\", start), path.size());
        if (path.substr (start, end - start) == "..")
            return false;
        start = end + 1;
    }

    if (! utf8ToPath (path, converted))
        return false;

    const auto fileName = pathToUtf8 (converted.filename());
    if (fileName.empty() || fileName == "." || fileName == ".." || ! hasPresetExtension (fileName))
        return false;

    const auto candidateFolder = normalisedFolderText (converted.parent_path());
    if (candidateFolder.empty())
        return false;

    // The parent must equal a folder exactly, so files in subfolders do not qualify: "/p/sub/" is
    // not "/p/".
    return std::any_of (store.folders.begin(), store.folders.end(), [&] (const std::string& folderText)
                        {
                            std::filesystem::path folder;
                            return utf8ToPath (folderText, folder) && normalisedFolderText (folder) == candidateFolder; });
}

// Writes to resolved only on success.
bool PresetStore::resolvePresetPath (std::string_view path, std::filesystem::path& resolved) const
{
    std::filesystem::path converted;
    if (! qualifiesAsPresetPath (*this, path, converted) || ! isRegularFileEntry (converted))
        return false;

    resolved = std::move (converted);
    return true;
}

bool PresetStore::savePathInFolder (const std::string& folderText, std::string_view trimmedName, std::filesystem::path& path) const
{
    const auto fileName = presetFileStem (trimmedName) + std::string (presetExtension);

    std::filesystem::path folder;
    if (! utf8ToPath (folderText, folder))
        return false;

    // An existing file is reused under its own spelling, so saving "warm pad" over "Warm Pad"
    // replaces that file instead of adding a second one.
    return findFileForName (folder, trimmedName, path) || joinPath (folder, fileName, path);
}

PresetStore makePresetStore (std::string productCode, std::vector<std::string> folders)
{
    PresetStore store;
    store.productCode = std::move (productCode);
    store.folders = std::move (folders);
    return store;
}

// Gives a strict order, as std::sort needs: a name is never less than itself. "bass" comes before
// "Bass 2", and the tie between "Lead" and "lead" goes to "Lead", because 'L' (0x4c) is below 'l'
// (0x6c).
bool presetNameLess (const PresetEntry& a, const PresetEntry& b) noexcept
{
    std::size_t i = 0;
    for (; i < a.name.size() && i < b.name.size(); ++i)
    {
        const auto x = static_cast<unsigned char> (lowerAscii (a.name[i]));
        const auto y = static_cast<unsigned char> (lowerAscii (b.name[i]));
        if (x != y)
            return x < y;
    }

    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();

    return compareBytes (a.name, b.name) < 0;
}

PresetResult loadPresetFile (const PresetStore& store, std::string_view path, PresetData& data)
{
    // Emptied first, so a caller never sees old settings after a failed load.
    data = {};

    std::filesystem::path resolved;
    if (! qualifiesAsPresetPath (store, path, resolved))
        return { PresetResult::notOurs, notOurPreset };

    const PresetResult missing { PresetResult::missing, "The preset file is missing." };
    const PresetResult tooLarge { PresetResult::tooLarge, "That file is too large to be a preset." };

    if (! isRegularFileEntry (resolved))
        return missing;

    // Opened without following links or blocking, then checked again through
    // the open descriptor: the file may have been swapped since it was listed.
    UserFile file (resolved);
    if (file.getStatus() == UserFile::Status::notRegular)
        return missing;
    if (file.getStatus() != UserFile::Status::opened)
        return { PresetResult::readFailed, couldNotRead };

    // Refuses an oversized file before any of it is read.
    if (file.getSize() > maxPresetFileBytes)
        return tooLarge;

    std::string bytes;
    // Asks for one byte more than allowed, because the file may have grown since its size was
    // taken. Getting 1048577 bytes proves it too large; without the extra byte, a cut-off text
    // would look complete.
    if (! file.read (maxPresetFileBytes + 1, bytes))
        return { PresetResult::readFailed, couldNotRead };

    if (bytes.size() > maxPresetFileBytes)
        return tooLarge;

    return parsePresetText (bytes, store.productCode, data);
}

PresetResult savePresetFile (const PresetStore& store, const std::string& trimmedName, const std::string& text, bool overwrite)
{
    if (store.folders.empty())
        return { PresetResult::noFolder, "Could not find a place to keep presets." };

    // Another process may save the same new name between the check and the
    // write; writers of new names take the folder in turn.
    std::optional<FolderLock> folderLock;

    // An overwriting save takes no lock and looks for no existing preset. The lock object is
    // declared outside this block so that it is held through the write below.
    if (! overwrite)
    {
        std::filesystem::path first;
        if (! utf8ToPath (store.folders.front(), first))
            return { PresetResult::writeFailed, couldNotWrite };

        // The lock is in the first folder whichever folder is written in the end, so savers with
        // the same folder list meet at one lock. If it cannot be had in time, the save fails and
        // nothing is written.
        folderLock.emplace (first, folderLockTimeoutMs);
        if (! folderLock->isLocked())
            return { PresetResult::writeFailed, couldNotWrite };

        PresetEntry existing;
        if (store.findExisting (trimmedName, existing))
            return alreadyExists (existing.name);
    }

    // Later folders are fallbacks: if no path can be formed or the write fails, the next one is
    // tried, and the first success ends the save.
    for (const auto& folder : store.folders)
    {
        std::filesystem::path target;
        if (! store.savePathInFolder (folder, trimmedName, target))
            continue;

        const auto targetText = pathToUtf8 (target);
        if (! targetText.empty() && replaceFileAtomically (targetText, text))
            return {};
    }

    return { PresetResult::writeFailed, couldNotWrite };
}

PresetResult renamePresetFile (const PresetStore& store,
                               const PresetEntry& entry,
                               std::string_view newName,
                               std::string& trimmedNewName,
                               FileMover& mover)
{
    // Stays empty on every failure; it is filled just before the successful return.
    trimmedNewName.clear();

    PresetData data;
    // Loading comes first because the parsed parameters and extras are carried into the new text.
    // It also checks that the path belongs to the store.
    auto loaded = loadPresetFile (store, entry.path, data);
    if (! loaded.wasOk())
        return loaded;

    std::string trimmed;
    auto nameResult = validatePresetName (newName, trimmed);
    if (! nameResult.wasOk())
        return nameResult;

    std::filesystem::path oldPath;
    // loadPresetFile does not hand back its path, and the file may have gone since, so the path is
    // resolved again.
    if (! store.resolvePresetPath (entry.path, oldPath))
        return { PresetResult::notOurs, notOurPreset };

    const auto newFileName = presetFileStem (trimmed) + std::string (presetExtension);
    PresetEntry existing;
    const auto taken = store.findExisting (trimmed, existing);
    // Two ways to be the same file: the file names differ at most in letter case ("Lead" to
    // "LEAD"), or the look-up for the new name led back to this file, as it can for a long name
    // with a differently hashed stem.
    const auto sameFile = equalsIgnoringAsciiCase (newFileName, pathToUtf8 (oldPath.filename()))
                          || (taken && std::filesystem::path (existing.path).lexically_normal() == oldPath.lexically_normal());

    if (! sameFile && taken)
        return alreadyExists (existing.name);

    // The whole text is written anew, because the name is covered by the checksum in the end line.
    data.name = trimmed;
    std::string text;
    auto written = writePresetText (data, text);
    if (! written.wasOk())
        return written;

    // A new name that differs only in letter case stays in the old file, so a
    // case-sensitive file system does not end up with both spellings.
    std::filesystem::path newPath = oldPath;
    if (! sameFile && ! joinPath (oldPath.parent_path(), newFileName, newPath))
        return { PresetResult::badName, "That name cannot be used as a file name." };

    // The new text is in place before the old file is touched, so a failure here leaves the old
    // preset as it was. For the same file this replaces it directly.
    if (! replaceFileAtomically (pathToUtf8 (newPath), text, mover))
        return { PresetResult::writeFailed, couldNotRename };

    // When sameFile holds, oldPath is the file just written, and removing it would lose the
    // preset.
    if (! sameFile && ! mover.remove (oldPath))
    {
        // Both files would be listed as two presets; undo the new one instead.
        mover.remove (newPath);
        return { PresetResult::writeFailed, couldNotRename };
    }

    trimmedNewName = std::move (trimmed);
    return {};
}
} // namespace tarvel::presets
