/*
 * Exercises the preset library on real files in temporary folders, covering folder and file
 * naming, listing, name lookup, load, rename and concurrent saves. The pure naming tests call free
 * functions directly, while the tests built on the PresetFolder fixture write files first and then
 * ask a store about them, so file contents matter as much as file names. Names are matched without
 * regard to ASCII letter case, links and FIFOs do not count as presets, and a failed operation
 * must leave the folder as it was. The last tests fork child processes, which report their result
 * through the exit status. It needs a POSIX system for mkfifo, fork and symbolic links.
 */
#include "presets/PresetStore.h"
#include "presets/FileMover.h"
#include "presets/FolderLock.h"
#include "presets/PresetFileNames.h"
#include "presets/PresetFolders.h"
#include "presets/PresetText.h"
#include "presets/UserFile.h"
#include "presets/Utf8.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvel::presets;
using velmora::test::countFiles;
using velmora::test::readBytes;
using velmora::test::ScopedEnvironment;
using velmora::test::TemporaryFolder;
using velmora::test::writeBytes;

namespace
{
// Goes through the real writer, so the text carries a valid header and checksum and the tests need
// not spell out the format. Passing another product, such as "Abc2", gives a well-formed preset
// that the "Vlm1" store must treat as foreign.
std::string presetText (const std::string& name, const std::string& product = "Vlm1", float value = 0.5f)
{
    PresetData data;
    data.product = product;
    data.name = name;
    data.parameters = { { "mix", value } };
    std::string text;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_EQ (writePresetText (data, text).code, 0);
    return text;
}

// Keeps the order of the entries, so comparing the result with a vector checks the sorting as well
// as the contents.
std::vector<std::string> namesOf (const std::vector<PresetEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back (entry.name);
    return names;
}

class PresetFolder : public ::testing::Test
{
protected:
    // A failed ASSERT leaves only this helper, not the test that called it. Writing a file name a
    // second time replaces the contents, which the size test relies on.
    void save (const std::string& fileName, const std::string& text) { ASSERT_TRUE (writeBytes (folder.path() / fileName, text)); }

    // Must stay declared before store: members are initialised in declaration order, and the
    // initialiser of store reads folder.path().
    TemporaryFolder folder;
    PresetStore store = makePresetStore ("Vlm1", { folder.path().string() });
};
} // namespace

//==============================================================================
TEST (PresetFolders, FolderNameRules)
{
    EXPECT_EQ (buildPresetFolders ("/home/u/.config", "Velmora"), std::vector<std::string> { "/home/u/.config/Tarvel Audio/Presets/Velmora" });
    // Letters outside ASCII and inner spaces are allowed and pass through as their UTF-8 bytes.
    EXPECT_EQ (buildPresetFolders ("/x", "V\xc3\xa9lmora 2"), std::vector<std::string> { "/x/Tarvel Audio/Presets/V\xc3\xa9lmora 2" });
    // 120 bytes is the longest accepted name; the list below has the 121-byte one that is refused.
    EXPECT_EQ (buildPresetFolders ("/x", std::string (120, 'v')).size(), 1u);

    // A bad name gives an empty list instead of a repaired name. Refused are dot names, a trailing
    // dot or space, both slashes, the characters Windows reserves, control characters including
    // 0x7f, and names over the length limit.
    for (const auto& bad : std::vector<std::string> { "", ".", "..", "Velmora.", "Velmora ", "a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\tb", "a\x7f", std::string (121, 'v') })
        EXPECT_TRUE (buildPresetFolders ("/x", bad).empty()) << bad;

    EXPECT_TRUE (buildPresetFolders ("", "Velmora").empty());
}

// Walks down the order of preference: APPDATA, then XDG_CONFIG_HOME, then ".config" under HOME. A
// value counts only if it is an absolute path, otherwise the next one is tried, and when none is
// left there are no preset folders.
TEST (PresetFolders, ApplicationDataFolderFollowsTheEnvironment)
{
    // Stays in force for the whole test and is the fallback that the middle blocks end up at.
    // Later blocks shadow it with their own HOME.
    ScopedEnvironment home ("HOME", "/home/someone");
    {
        ScopedEnvironment appData ("APPDATA", "/data/roaming");
        ScopedEnvironment config ("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ (getUserPresetFolders ("Velmora"), std::vector<std::string> { "/data/roaming/Tarvel Audio/Presets/Velmora" });
    }
    {
        ScopedEnvironment appData ("APPDATA", "relative/path");
        ScopedEnvironment config ("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ (getApplicationDataFolder(), "/cfg");
    }
    {
        ScopedEnvironment appData ("APPDATA", nullptr);
        ScopedEnvironment config ("XDG_CONFIG_HOME", "also/relative");
        EXPECT_EQ (getApplicationDataFolder(), "/home/someone/.config");
    }
    {
        // A leading "~" is not expanded by anyone: such a value is relative.
        ScopedEnvironment appData ("APPDATA", "~/x");
        ScopedEnvironment config ("XDG_CONFIG_HOME", "~/y");
        EXPECT_EQ (getApplicationDataFolder(), "/home/someone/.config");
        // Set only after the check above, which still needs the absolute HOME. From here all three
        // variables are relative, so there is no base folder left.
        ScopedEnvironment noHome ("HOME", "~/z");
        EXPECT_TRUE (getUserPresetFolders ("Velmora").empty());
    }
    {
        // The byte 0xff cannot occur in UTF-8, so this value is dropped even though it starts with
        // a slash.
        ScopedEnvironment appData ("APPDATA", "/bad\xff");
        ScopedEnvironment config ("XDG_CONFIG_HOME", "");
        ScopedEnvironment noHome ("HOME", nullptr);
        EXPECT_EQ (getEnvironmentUtf8 ("APPDATA"), "") << "text that is not UTF-8 counts as unreadable";
        EXPECT_TRUE (getUserPresetFolders ("Velmora").empty());
    }
}

//==============================================================================
TEST (PresetFileNames, Extension)
{
    EXPECT_TRUE (hasPresetExtension ("Warm.trpreset"));
    EXPECT_TRUE (hasPresetExtension ("Warm.TRPRESET"));
    EXPECT_TRUE (hasPresetExtension ("a.TrPreset"));
    // The extension alone is not enough; at least one character has to come before it.
    EXPECT_FALSE (hasPresetExtension (".trpreset"));
    // Only the end of the name counts, so a temporary file that has the extension in the middle is
    // not taken for a preset.
    EXPECT_FALSE (hasPresetExtension ("Warm.trpreset.tmp-1-2"));
    EXPECT_FALSE (hasPresetExtension ("Warm.txt"));
}

TEST (PresetFileNames, StemTable)
{
    // Pairs of preset name and expected file stem. Each forbidden or control character becomes one
    // "_", a leading dot becomes "_", and trailing dots and spaces go, so "..." ends as "_".
    // Windows device names get a "_" in front even with an extension ("con.x"), but "com10" and
    // "comx" are not device names. A name with nothing left becomes "preset". Some literals are
    // split in two because a following "c" or "b" would otherwise be read as part of the hex
    // escape.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "Warm pad", "Warm pad" },
        { "a/b", "a_b" },
        { "a:b", "a_b" },
        { "a?b", "a_b" },
        { "a\\b*c|d<e>f\"g", "a_b_c_d_e_f_g" },
        { ".hidden", "_hidden" },
        { "end...", "end" },
        { "...", "_" },
        { "CON", "_CON" },
        { "con.x", "_con.x" },
        { "com1", "_com1" },
        { "LPT9", "_LPT9" },
        { "com\xc2\xb2", "_com\xc2\xb2" },
        { "com10", "com10" },
        { "com", "com" },
        { "comx", "comx" },
        { "nul ", "_nul" },
        { "Aux.preset", "_Aux.preset" },
        { "", "preset" },
        { "  ", "preset" },
        { "a\tb\xc2\x85"
          "c",
          "a_b_c" },
        { "bad\xff"
          "byte",
          "bad_byte" },
        { "W\xc3\xa4rme \xe2\x80\x94 hot", "W\xc3\xa4rme \xe2\x80\x94 hot" },
    };

    for (const auto& [name, stem] : cases)
        EXPECT_EQ (presetFileStem (name), stem) << name;
}

TEST (PresetFileNames, LongNamesAreCutAtACharacterAndHashed)
{
    // 40 characters of three bytes make 120 bytes, which is over the 96-byte limit for a stem.
    std::string name;
    for (int i = 0; i < 40; ++i)
        name += "\xe2\x82\xac"; // euro sign, three bytes

    const auto stem = presetFileStem (name);
    EXPECT_EQ (stem.size(), 96u);
    // A cut stem is the start of the name, a "-" and eight hex digits. Here 87 + 1 + 8 = 96, and
    // 87 bytes are exactly 29 whole euro signs, so no character is split.
    EXPECT_EQ (stem.substr (0, 87), name.substr (0, 87));
    // Only the low 32 bits of the checksum are used, which fit in eight digits. The names in this
    // test have no capital letters, so the checksum of the name as typed is the expected one;
    // capitals are covered by the tests on letter case.
    EXPECT_EQ (stem.substr (87), "-" + toHexDigits (presetChecksum (name) & 0xffffffffu, 8));

    // The limit is inclusive: a name of 96 bytes is kept whole and gets no hash.
    const std::string exactly96 (96, 'a');
    EXPECT_EQ (presetFileStem (exactly96), exactly96);

    // 85 + 2 + 20 = 107 bytes, so the name is cut. The first 87 bytes end in the two spaces, and
    // these are dropped before the hash is added, leaving a stem of 85 + 9 = 94 bytes.
    const auto cutAtSpace = std::string (85, 'a') + "  " + std::string (20, 'b');
    EXPECT_EQ (presetFileStem (cutAtSpace), std::string (85, 'a') + "-" + toHexDigits (presetChecksum (cutAtSpace) & 0xffffffffu, 8));

    // Both names start with the same 87 bytes, so only the hash keeps their files apart.
    EXPECT_NE (presetFileStem (std::string (100, 'a')), presetFileStem (std::string (101, 'a')));
}

// Each sign takes three bytes, so "Warm" with 31 of them is 4 + 93 = 97 bytes, one over the stem
// limit, while 30 of them and one more letter make 95 and stay whole.
std::string euros (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xe2\x82\xac";
    return text;
}

TEST (PresetFileNames, NamesDifferingOnlyInLetterCaseShareAStem)
{
    // The first pair is short, the second is 97 bytes and gets cut and hashed, and the third is 94
    // bytes and still fits. For the cut pair the hash has to ignore letter case too, or the two
    // spellings would end up in different files.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "Warm", "WARM" },
        { "Warm" + euros (31), "warm" + euros (31) },
        { std::string (90, 'a') + "Tail", std::string (90, 'A') + "tAIL" },
    };

    // Files are found ignoring letter case, so one stem in two spellings is one file.
    for (const auto& [a, b] : cases)
        EXPECT_TRUE (equalsIgnoringAsciiCase (presetFileStem (a), presetFileStem (b))) << a;

    EXPECT_FALSE (equalsIgnoringAsciiCase (presetFileStem ("Warm" + euros (31)), presetFileStem ("Cold" + euros (31))));
    // A name that fits uncut has no cut prefix, so there is no family of hashed file names to
    // search for it.
    EXPECT_EQ (presetFileStemCutPrefix ("Warm"), "");
    const auto stem = presetFileStem ("Warm" + euros (31));
    // The prefix is the stem without its eight hash digits, so it still ends in "-".
    EXPECT_EQ (presetFileStemCutPrefix ("Warm" + euros (31)), stem.substr (0, stem.size() - 8));
}

TEST (PresetFileNames, CutStemFileNames)
{
    const std::string prefix = "Warm-";
    // A match needs the prefix, exactly eight hex digits and the preset extension, each in any
    // letter case. Seven digits, or a "g" among them, fail.
    const std::vector<std::pair<std::string, bool>> cases {
        { "Warm-0123abcd.trpreset", true },
        { "wARM-0123ABCD.TRPRESET", true },
        { "Warm-0123abc.trpreset", false },
        { "Warm-0123abcg.trpreset", false },
        { "Warm-0123abcd.txt", false },
        { "Cold-0123abcd.trpreset", false },
    };

    for (const auto& [fileName, expected] : cases)
        EXPECT_EQ (isCutStemFileName (fileName, prefix), expected) << fileName;

    EXPECT_FALSE (isCutStemFileName ("-0123abcd.trpreset", ""));
}

//==============================================================================
TEST (PresetListingOrder, IgnoresCaseThenComparesBytes)
{
    // "_x" comes first because letters are compared as lower case, and "_" (0x5f) lies below "a"
    // (0x61) but above "A" (0x41). "A" and "a" tie on that comparison and fall back to their
    // bytes, which puts the capital first. The last name starts with byte 0xc3 and sorts after
    // ASCII, so bytes have to be compared as unsigned.
    std::vector<PresetEntry> entries { { "b", "" }, { "a", "" }, { "B", "" }, { "ab", "" }, { "A", "" }, { "\xc3\xa4", "" }, { "_x", "" }, { "Z", "" } };
    std::sort (entries.begin(), entries.end(), presetNameLess);
    EXPECT_EQ (namesOf (entries), (std::vector<std::string> { "_x", "A", "a", "ab", "B", "b", "Z", "\xc3\xa4" }));
}

// Two files are good presets of this product; the rest each break one rule, whether extension,
// product, readable header, content or file type. The names come from the headers, so
// "bright.trpreset" is listed as "Bright".
TEST_F (PresetFolder, ListsOnlyOurReadablePresets)
{
    save ("Warm.TRPRESET", presetText ("Warm"));
    save ("bright.trpreset", presetText ("Bright"));
    save (".trpreset", presetText ("Dot only"));
    save ("notes.txt", presetText ("Not a preset file"));
    save ("Other.trpreset", presetText ("Other", "Abc2"));
    save ("Damaged.trpreset", "TARVEL-PRESET 1\nproduct Vlm1\n");
    save ("Empty.trpreset", "");
    std::filesystem::create_directory (folder.path() / "Folder.trpreset");
    std::filesystem::create_symlink (folder.path() / "bright.trpreset", folder.path() / "Link.trpreset");
    // A plain open of a FIFO for reading waits until a writer appears. None does here, so a
    // listing that opened it that way would hang.
    ASSERT_EQ (::mkfifo ((folder.path() / "Fifo.trpreset").c_str(), 0600), 0);

    const auto listed = store.listPresets();
    EXPECT_EQ (namesOf (listed), (std::vector<std::string> { "Bright", "Warm" }));
    ASSERT_EQ (listed.size(), 2u);
    // The path keeps the spelling found on disk, including the capital extension, so it also opens
    // the file where letter case matters.
    EXPECT_EQ (listed[1].path, (folder.path() / "Warm.TRPRESET").string());
}

TEST_F (PresetFolder, NamesDifferingInCaseListOnce)
{
    TemporaryFolder second;
    save ("one.trpreset", presetText ("Warm"));
    save ("two.trpreset", presetText ("WARM"));
    ASSERT_TRUE (writeBytes (second.path() / "three.trpreset", presetText ("warm")));
    ASSERT_TRUE (writeBytes (second.path() / "four.trpreset", presetText ("Cold")));

    // Folder order is priority: "warm" from the second folder is hidden by the first folder's file
    // of that name, while "Cold" is still added from the second.
    const auto twoFolders = makePresetStore ("Vlm1", { folder.path().string(), second.path().string() });
    const auto listed = twoFolders.listPresets();
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].name, "Cold");
    // Both spellings are in the same folder, and which is met first depends on the order in which
    // the system returns the entries.
    EXPECT_TRUE (listed[1].name == "Warm" || listed[1].name == "WARM") << "the first folder wins";
    EXPECT_EQ (std::filesystem::path (listed[1].path).parent_path(), folder.path());
}

TEST_F (PresetFolder, MissingFoldersListNothing)
{
    // A missing folder, an empty folder list and a path that names a file all give an empty list
    // rather than an error.
    EXPECT_TRUE (makePresetStore ("Vlm1", { folder.file ("missing") }).listPresets().empty());
    EXPECT_TRUE (makePresetStore ("Vlm1", {}).listPresets().empty());
    save ("Warm.trpreset", presetText ("Warm"));
    EXPECT_TRUE (makePresetStore ("Vlm1", { folder.file ("Warm.trpreset") }).listPresets().empty());
}

TEST_F (PresetFolder, StopsAtAThousandPresets)
{
    // Five more than the limit of 1000, so the first folder fills the list by itself and "Late" in
    // the second must not appear. The limit therefore covers all folders together, not each one.
    for (int i = 0; i < 1005; ++i)
        save ("p" + std::to_string (i) + ".trpreset", presetText ("Preset " + std::to_string (i)));

    TemporaryFolder second;
    ASSERT_TRUE (writeBytes (second.path() / "late.trpreset", presetText ("Late")));

    const auto listed = makePresetStore ("Vlm1", { folder.path().string(), second.path().string() }).listPresets();
    EXPECT_EQ (listed.size(), 1000u);
    for (const auto& entry : listed)
        EXPECT_NE (entry.name, "Late");
    EXPECT_TRUE (std::is_sorted (listed.begin(), listed.end(), presetNameLess));
}

TEST_F (PresetFolder, ExaminesAtMostTwoThousandEntries)
{
    for (int i = 0; i < 2100; ++i)
    {
        // Every 20th of the 2100 files is ours, 105 in all. The other 1995 are valid presets of
        // another product, which are not listed but still use up the limit on examined entries.
        const auto ours = i % 20 == 0;
        save ("f" + std::to_string (i) + ".trpreset", ours ? presetText ("Ours " + std::to_string (i)) : presetText ("X", "Abc2"));
    }

    // What the cap allows depends on the order the folder gives its entries in.
    std::size_t expected = 0, seen = 0;
    // Repeats the scan by hand to learn how many of our files lie within the first 2000 entries.
    // This relies on the store meeting the entries in the same order as readdir.
    auto* dir = ::opendir (folder.path().c_str());
    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);
        if (name == "." || name == "..")
            continue;
        // "." and ".." have been skipped by now and do not count. Entry 2001 ends the loop before
        // it is looked at.
        if (++seen > 2000)
            break;
        expected += readBytes (folder.path() / name).find ("product Vlm1") != std::string::npos ? 1 : 0;
    }
    ::closedir (dir);

    EXPECT_EQ (store.listPresets().size(), expected);
    EXPECT_LT (expected, 105u);
}

//==============================================================================
TEST_F (PresetFolder, FindsTheFileForANameInAnyLetterCase)
{
    save ("Warm.trpreset", presetText ("Warm"));
    save ("a_b.trpreset", presetText ("a:b"));
    save ("Broken.trpreset", "not a preset");

    PresetEntry entry;
    ASSERT_TRUE (store.findExisting ("  Warm ", entry));
    EXPECT_EQ (entry.name, "Warm");
    EXPECT_EQ (entry.path, folder.file ("Warm.trpreset"));

    ASSERT_TRUE (store.findExisting ("warm", entry)) << "saving \"warm\" must ask to replace \"Warm\"";
    EXPECT_EQ (entry.name, "Warm");
    EXPECT_EQ (entry.path, folder.file ("Warm.trpreset"));

    // "a?b" and "a:b" both become the stem "a_b". The entry reports the name stored in the file,
    // so the user can be told which preset would be replaced.
    ASSERT_TRUE (store.findExisting ("a?b", entry)) << "names sharing a stem share a file";
    EXPECT_EQ (entry.name, "a:b");

    // A damaged file still occupies its name. It has to be found, or a save could overwrite it
    // without asking.
    ASSERT_TRUE (store.findExisting ("BROKEN", entry));
    EXPECT_EQ (entry.name, "BROKEN") << "an unreadable header leaves the trimmed name";

    EXPECT_FALSE (store.findExisting ("Cold", entry));
    EXPECT_FALSE (store.findExisting ("   ", entry));
    EXPECT_FALSE (makePresetStore ("Vlm1", { folder.file ("missing") }).findExisting ("Warm", entry));

    // The link points to a good preset of this product, yet it does not count as an existing file.
    std::filesystem::create_symlink (folder.path() / "Warm.trpreset", folder.path() / "Linked.trpreset");
    EXPECT_FALSE (store.findExisting ("Linked", entry));
}

TEST_F (PresetFolder, LongNamesInAnyLetterCaseFindOneFileOldStemsIncluded)
{
    const auto name = "Warm" + euros (31);
    // Builds the stem from the checksum of the name as typed, capitals included. The current stem
    // hashes without regard to letter case, so the two differ for "Warm", and the old file cannot
    // be found by computing the current stem alone.
    const auto oldStem = presetFileStemCutPrefix (name) + toHexDigits (presetChecksum (name) & 0xffffffffu, 8);
    ASSERT_NE (oldStem + ".trpreset", presetFileStem (name) + ".trpreset") << "the old stem followed the letter case";

    // A file left by an earlier version, and a stranger under the same cut prefix.
    save (oldStem + ".trpreset", presetText (name));
    // The file name fits the cut prefix and has eight hex digits, but the name inside is
    // different. Matching the file name only makes a candidate; the stored name has to decide.
    save (presetFileStemCutPrefix (name) + "00000000.trpreset", presetText ("Warm" + euros (30) + "x"));

    for (const auto& asked : { name, "warm" + euros (31), "WARM" + euros (31) })
    {
        PresetEntry entry;
        ASSERT_TRUE (store.findExisting (asked, entry)) << asked;
        EXPECT_EQ (entry.name, name);
        EXPECT_EQ (entry.path, folder.file (oldStem + ".trpreset"));

        std::filesystem::path path;
        // Saving has to go back into the old file. A path made from the current stem would leave
        // two files for one preset.
        ASSERT_TRUE (store.savePathInFolder (folder.path().string(), asked, path));
        EXPECT_EQ (path, folder.path() / (oldStem + ".trpreset"));
    }

    PresetEntry entry;
    // At 95 bytes this name is not cut, so its stem is the whole name and neither of the two long
    // files belongs to it.
    EXPECT_FALSE (store.findExisting ("Warm" + euros (30) + "y", entry));

    std::string trimmed;
    // Only the name inside changes; the file keeps its old stem. The two files counted next are
    // this one and the stranger.
    ASSERT_EQ (renamePresetFile (store, { name, folder.file (oldStem + ".trpreset") }, "WARM" + euros (31), trimmed).code, 0);
    EXPECT_EQ (countFiles (folder.path()), 2u) << "a rename to another letter case stays in its file";
    ASSERT_TRUE (store.findExisting (name, entry));
    EXPECT_EQ (entry.name, "WARM" + euros (31));
    EXPECT_EQ (entry.path, folder.file (oldStem + ".trpreset"));
}

TEST_F (PresetFolder, SavePathReusesTheFileOfTheSameName)
{
    save ("Warm.trpreset", presetText ("Warm"));

    std::filesystem::path path;
    ASSERT_TRUE (store.savePathInFolder (folder.path().string(), "WARM", path));
    EXPECT_EQ (path, folder.path() / "Warm.trpreset");

    // No file for this name exists yet, so the answer is the path that a new file would get.
    ASSERT_TRUE (store.savePathInFolder (folder.path().string(), "a:b", path));
    EXPECT_EQ (path, folder.path() / "a_b.trpreset");
}

//==============================================================================
TEST_F (PresetFolder, LoadChecksThePathFirst)
{
    save ("Warm.trpreset", presetText ("Warm", "Vlm1", 0.75f));
    save ("Warm.txt", presetText ("Warm"));
    save ("Other.trpreset", presetText ("Other", "Abc2"));
    std::filesystem::create_directory (folder.path() / "sub");
    ASSERT_TRUE (writeBytes (folder.path() / "sub" / "Deep.trpreset", presetText ("Deep")));
    std::filesystem::create_symlink (folder.path() / "Warm.trpreset", folder.path() / "Link.trpreset");
    ASSERT_EQ (::mkfifo ((folder.path() / "Fifo.trpreset").c_str(), 0600), 0);
    TemporaryFolder elsewhere;
    ASSERT_TRUE (writeBytes (elsewhere.path() / "Warm.trpreset", presetText ("Warm")));

    const auto f = folder.path().string();
    const std::string notOurs = "That is not one of this plugin's presets.";
    const std::string missing = "The preset file is missing.";

    struct Case
    {
        std::string path;
        int code;
        std::string message;
    };
    // Doubled slashes and "/./" are accepted, but ".." is refused even where it leads back to a
    // good preset, and so are subfolders, relative paths and text that is not UTF-8. A link or
    // FIFO is reported as missing.
    const std::vector<Case> cases {
        { f + "/Warm.trpreset", 0, "" },
        { f + "//Warm.trpreset", 0, "" },
        { f + "/./Warm.trpreset", 0, "" },
        { f + "/sub/../Warm.trpreset", 6, notOurs },
        { f + "/sub/Deep.trpreset", 6, notOurs },
        { f + "/Warm.txt", 6, notOurs },
        { elsewhere.file ("Warm.trpreset"), 6, notOurs },
        { "Warm.trpreset", 6, notOurs },
        { f + "/", 6, notOurs },
        { f + "/\xff.trpreset", 6, notOurs },
        { f + "/Link.trpreset", 5, missing },
        { f + "/Fifo.trpreset", 5, missing },
        { f + "/Gone.trpreset", 5, missing },
        { f + "/Other.trpreset", 9, "This preset belongs to a different plugin." },
    };

    for (const auto& c : cases)
    {
        PresetData data;
        // Filled beforehand so that the check further down can show that a failed load clears the
        // data instead of leaving old values.
        data.name = "left over";
        const auto started = std::chrono::steady_clock::now();
        const auto result = loadPresetFile (store, c.path, data);
        // Nobody writes to the FIFO, so the load must not wait for it.
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2)) << c.path;
        EXPECT_EQ (result.code, c.code) << c.path;
        EXPECT_EQ (result.message, c.message) << c.path;
        if (c.code == 0)
        {
            EXPECT_EQ (data.name, "Warm");
            ASSERT_EQ (data.parameters.size(), 1u);
            // 0.75 is exact in binary, so the value can be compared without a tolerance after the
            // trip through text.
            EXPECT_EQ (data.parameters[0].value, 0.75f);
        }
        else
        {
            EXPECT_TRUE (data.name.empty()) << c.path;
        }

        std::filesystem::path resolved;
        // Resolving looks at the path and the file type but not at the product, so a foreign
        // preset (code 9) still resolves.
        EXPECT_EQ (store.resolvePresetPath (c.path, resolved), c.code == 0 || c.code == 9) << c.path;
    }
}

TEST_F (PresetFolder, LoadLimitsTheFileSize)
{
    // A valid preset of exactly 1 MiB: the writer keeps a margin, so build it here.
    const auto header = std::string ("TARVEL-PRESET 1\nproduct Vlm1\nname Big\nparams 0\nextras 1\nx pad ");
    // The 21 bytes are the last line: "end ", 16 hex digits and a line feed. One more is taken off
    // for the line feed after the padding, so the whole text comes to exactly 1048576 bytes.
    auto body = header + std::string (1048576 - 21 - header.size() - 1, 'p') + "\n";
    const auto text = body + "end " + toHexDigits (presetChecksum (body), 16) + "\n";
    ASSERT_EQ (text.size(), 1048576u);

    save ("Big.trpreset", text);
    // One byte over 1 MiB. The expected code 7 shows that size is judged before content, as the
    // added byte also spoils the format.
    save ("Bigger.trpreset", text + "x");

    PresetData data;
    const auto big = loadPresetFile (store, folder.file ("Big.trpreset"), data);
    EXPECT_EQ (big.code, 8) << "an extra value above 512 KiB is damaged, but the file was read";

    // The largest preset the writer writes loads, and writes again; one byte
    // more could never be saved again, so it is too large to load.
    const auto largest = [] (std::size_t extraBytes)
    {
        auto text = "TARVEL-PRESET 1\nproduct Vlm1\nname Big\nparams 0\nextras 2\nx a " + std::string (524288, 'a') + "\nx b ";
        text += std::string (1048576 - 32 - text.size() - 1 + extraBytes, 'b') + "\n";
        return text + "end " + toHexDigits (presetChecksum (text), 16) + "\n";
    };

    save ("Big.trpreset", largest (0));
    const auto fits = loadPresetFile (store, folder.file ("Big.trpreset"), data);
    EXPECT_EQ (fits.code, 0) << fits.message;
    EXPECT_EQ (data.name, "Big");
    std::string rewritten;
    EXPECT_TRUE (writePresetText (data, rewritten).wasOk());
    // Loading and writing again must give the same bytes, so a preset at the limit can still be
    // renamed or saved.
    EXPECT_EQ (rewritten, largest (0));

    save ("Big.trpreset", largest (1));
    // At 1048566 bytes the file is still below 1 MiB and neither extra is too long, so this
    // refusal comes from the writer's margin and not from the file size.
    EXPECT_EQ (loadPresetFile (store, folder.file ("Big.trpreset"), data).code, PresetResult::tooLarge);

    const auto tooLarge = loadPresetFile (store, folder.file ("Bigger.trpreset"), data);
    EXPECT_EQ (tooLarge.code, 7);
    EXPECT_EQ (tooLarge.message, "That file is too large to be a preset.");
    EXPECT_TRUE (data.name.empty());
}

TEST_F (PresetFolder, OpeningRefusesLinksAndFifosItself)
{
    // The checks before opening can be raced by a swap; the open must refuse on its own.
    save ("Warm.trpreset", presetText ("Warm"));
    std::filesystem::create_symlink (folder.path() / "Warm.trpreset", folder.path() / "Link.trpreset");
    ASSERT_EQ (::mkfifo ((folder.path() / "Fifo.trpreset").c_str(), 0600), 0);

    // The constructor opens the file and decides on the file type; the status tells the outcome.
    // Links, FIFOs, folders and missing files share one status, so a caller needs a single check.
    UserFile regular (folder.path() / "Warm.trpreset");
    EXPECT_EQ (regular.getStatus(), UserFile::Status::opened);
    EXPECT_EQ (regular.getSize(), std::filesystem::file_size (folder.path() / "Warm.trpreset"));
    std::string bytes;
    EXPECT_TRUE (regular.read (10, bytes));
    EXPECT_EQ (bytes, "TARVEL-PRE");

    EXPECT_EQ (UserFile (folder.path() / "Link.trpreset").getStatus(), UserFile::Status::notRegular);
    EXPECT_EQ (UserFile (folder.path() / "Fifo.trpreset").getStatus(), UserFile::Status::notRegular) << "and it did not wait for a writer";
    EXPECT_EQ (UserFile (folder.path() / "Gone.trpreset").getStatus(), UserFile::Status::notRegular);
    EXPECT_EQ (UserFile (folder.path()).getStatus(), UserFile::Status::notRegular);

    EXPECT_FALSE (readFileStart (folder.path() / "Fifo.trpreset", bytes));
    EXPECT_FALSE (readFileStart (folder.path() / "Link.trpreset", bytes));
    save ("Empty.trpreset", "");
    // An empty file counts as a failure here, so a caller that gets true has at least one byte to
    // parse.
    EXPECT_FALSE (readFileStart (folder.path() / "Empty.trpreset", bytes));
    // This preset is short, so its start is the whole file.
    EXPECT_TRUE (readFileStart (folder.path() / "Warm.trpreset", bytes));
    EXPECT_EQ (bytes, presetText ("Warm"));
}

//==============================================================================
namespace
{
/** A file system on which one file cannot be removed. */
class StuckFileMover : public FileMover
{
public:
    explicit StuckFileMover (std::filesystem::path file)
        : stuck (std::move (file)) {}

    // Paths are compared as written, so the test has to pass the same spelling that the rename
    // uses. Other files are really removed, which lets a failed rename clean up the new file.
    bool remove (const std::filesystem::path& file) override { return file != stuck && FileMover::remove (file); }

    std::filesystem::path stuck;
};
} // namespace

TEST_F (PresetFolder, RenameMovesThePresetToItsNewFile)
{
    save ("Warm.trpreset", presetText ("Warm", "Vlm1", 0.125f));

    std::string trimmed;
    // The new name is trimmed first, and the result is handed back through the last argument. The
    // preset then lives in a file named after it, with its parameters kept and the old file gone.
    const auto result = renamePresetFile (store, { "Warm", folder.file ("Warm.trpreset") }, " Bright ", trimmed);
    ASSERT_EQ (result.code, 0) << result.message;
    EXPECT_EQ (trimmed, "Bright");
    EXPECT_FALSE (std::filesystem::exists (folder.path() / "Warm.trpreset"));

    PresetData data;
    ASSERT_EQ (loadPresetFile (store, folder.file ("Bright.trpreset"), data).code, 0);
    EXPECT_EQ (data.name, "Bright");
    ASSERT_EQ (data.parameters.size(), 1u);
    EXPECT_EQ (data.parameters[0].value, 0.125f);
    EXPECT_EQ (countFiles (folder.path()), 1u);
}

TEST_F (PresetFolder, RenameToOtherLetterCaseLeavesOneFile)
{
    save ("Warm.trpreset", presetText ("Warm"));

    std::string trimmed;
    // Both names lead to the same file, so this has to be a rewrite in place. Treating it as a
    // move and removing the old file afterwards would delete the preset.
    ASSERT_EQ (renamePresetFile (store, { "Warm", folder.file ("Warm.trpreset") }, "WARM", trimmed).code, 0);
    EXPECT_EQ (countFiles (folder.path()), 1u);
    EXPECT_EQ (namesOf (store.listPresets()), std::vector<std::string> { "WARM" });
}

TEST_F (PresetFolder, RenameRefusesTheNameOfAnotherPreset)
{
    save ("Warm.trpreset", presetText ("Warm"));
    save ("Cold.trpreset", presetText ("Cold"));
    const auto warm = readBytes (folder.path() / "Warm.trpreset");
    const auto cold = readBytes (folder.path() / "Cold.trpreset");

    std::string trimmed;
    const auto result = renamePresetFile (store, { "Warm", folder.file ("Warm.trpreset") }, "cold", trimmed);
    EXPECT_EQ (result.code, 11);
    // The message shows the name as stored in the other preset, not the "cold" that was typed.
    EXPECT_EQ (result.message, "A preset called \"Cold\" already exists.");
    EXPECT_TRUE (trimmed.empty());
    EXPECT_EQ (readBytes (folder.path() / "Warm.trpreset"), warm);
    EXPECT_EQ (readBytes (folder.path() / "Cold.trpreset"), cold);
}

TEST_F (PresetFolder, RenameFailsWholeWhenTheOldFileCannotBeRemoved)
{
    save ("Warm.trpreset", presetText ("Warm"));
    const auto before = readBytes (folder.path() / "Warm.trpreset");
    StuckFileMover mover (folder.path() / "Warm.trpreset");

    std::string trimmed;
    // Removing the old file fails, so the rename has to undo its other work: the old preset keeps
    // its bytes and no "Bright" file stays behind.
    const auto result = renamePresetFile (store, { "Warm", folder.file ("Warm.trpreset") }, "Bright", trimmed, mover);
    EXPECT_EQ (result.code, 3);
    EXPECT_EQ (result.message, "Could not rename the preset.");
    EXPECT_EQ (readBytes (folder.path() / "Warm.trpreset"), before);
    EXPECT_EQ (namesOf (store.listPresets()), std::vector<std::string> { "Warm" });
    EXPECT_EQ (countFiles (folder.path()), 1u);
}

TEST_F (PresetFolder, RenamePassesOnLoadAndNameFailures)
{
    save ("Warm.trpreset", presetText ("Warm"));
    std::string trimmed;

    // Each failure keeps its own code and message instead of turning into the general rename
    // failure, so the user learns the cause.
    const auto badName = renamePresetFile (store, { "Warm", folder.file ("Warm.trpreset") }, "  ", trimmed);
    EXPECT_EQ (badName.code, 1);
    EXPECT_EQ (badName.message, "A preset needs a name.");

    const auto missing = renamePresetFile (store, { "Gone", folder.file ("Gone.trpreset") }, "New", trimmed);
    EXPECT_EQ (missing.code, 5);

    const auto notOurs = renamePresetFile (store, { "Warm", folder.file ("sub/../Warm.trpreset") }, "New", trimmed);
    EXPECT_EQ (notOurs.code, 6);
    EXPECT_EQ (countFiles (folder.path()), 1u);
}

namespace
{
// Two processes save case variants of one new name at the same moment: the
// folder lock lets one through and the other finds the preset already there.
TEST (PresetSaveRace, TwoProcessesSavingOneNewNameLeaveOneFileAndOneSuccess)
{
    // A single round could pass by lucky timing; repeating it gives the two saves many chances to
    // overlap.
    constexpr int rounds = 50;

    for (int round = 0; round < rounds; ++round)
    {
        TemporaryFolder folder;
        ASSERT_FALSE (folder.path().empty());
        // The "Presets" folder does not exist yet, so creating it is part of the race as well.
        const auto store = makePresetStore ("Vlm1", { (folder.path() / "Presets").string() });

        // A starting gate: nothing is written to the pipe, and a read returns 0 only once all
        // copies of the write end are closed. Each child therefore closes its own copy first, or
        // it would wait for itself for ever.
        int release[2];
        ASSERT_EQ (::pipe (release), 0);
        pid_t children[2] = {};

        for (int child = 0; child < 2; ++child)
        {
            const std::string name = child == 0 ? "Shared" : "shared";
            children[child] = ::fork();
            ASSERT_GE (children[child], 0);

            if (children[child] == 0)
            {
                ::close (release[1]);
                char go = 0;
                const bool released = ::read (release[0], &go, 1) == 0;
                // The false means that an existing preset must not be replaced. The exit status
                // carries the result: 0 saved, 1 already there, 2 another failure, 3 the gate did
                // not open as expected. _exit skips destructors, so a child does not run the
                // cleanup of objects that belong to the parent.
                const auto result = savePresetFile (store, name, presetText (name), false);
                ::_exit (! released ? 3 : result.wasOk() ? 0 : result.code == PresetResult::alreadyExists ? 1 : 2);
            }
        }

        ::close (release[0]);
        ::close (release[1]); // both children start at once

        // Indexed by exit status. A good round has one 0 and one 1, so with two children the
        // entries for 2 and 3 stay at zero.
        int outcomes[4] = {};
        for (const auto pid : children)
        {
            int status = 0;
            ASSERT_EQ (::waitpid (pid, &status, 0), pid);
            // The exit status has a meaning only if the child ended normally; after a crash it
            // must not be used as an index.
            ASSERT_TRUE (WIFEXITED (status));
            ++outcomes[WEXITSTATUS (status)];
        }

        ASSERT_EQ (outcomes[0], 1) << "round " << round;
        ASSERT_EQ (outcomes[1], 1) << "round " << round;
        ASSERT_EQ (countFiles (folder.path() / "Presets"), 1u) << "round " << round;
        ASSERT_EQ (store.listPresets().size(), 1u);
    }
}

TEST (PresetSaveRace, ASaveWaitsForTheFolderAndFailsWhenItStaysTaken)
{
    TemporaryFolder folder;
    const auto presets = folder.path() / "Presets";
    const auto store = makePresetStore ("Vlm1", { presets.string() });

    {
        // Held until the end of this block, which includes the waitpid, so the child's whole save
        // runs against a taken folder.
        FolderLock held (presets, 0);
        ASSERT_TRUE (held.isLocked());

        // Another process holding the folder for longer than a save waits.
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // Here exit status 0 means that the save failed as expected, with writeFailed after
            // giving up on the lock.
            const auto result = savePresetFile (store, "Blocked", presetText ("Blocked"), false);
            ::_exit (result.code == PresetResult::writeFailed ? 0 : 1);
        }

        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        // The save that gave up must not leave a preset or a temporary file behind.
        EXPECT_EQ (countFiles (presets), 0u);
    }

    // The lock is free again, so the same save now works. The two calls after it show the last
    // argument: false refuses a name that exists in another letter case, true replaces it and
    // still leaves one preset.
    EXPECT_TRUE (savePresetFile (store, "Blocked", presetText ("Blocked"), false).wasOk());
    EXPECT_EQ (savePresetFile (store, "BLOCKED", presetText ("BLOCKED"), false).code, PresetResult::alreadyExists);
    EXPECT_TRUE (savePresetFile (store, "BLOCKED", presetText ("BLOCKED"), true).wasOk());
    EXPECT_EQ (store.listPresets().size(), 1u);
}
} // namespace
