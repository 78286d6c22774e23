/*
 * Runs replaceFileAtomically against a fresh temporary folder per test, then checks both the
 * file's bytes and the complete folder listing, so a leftover sibling shows up as well as wrong
 * content. StubbornMover stands in for the real mover where a test needs failures, and its
 * counters steer a write through retries, a swap via a backup, the restore, and a failed restore.
 * Two helpers predict sibling names so that tests can occupy them in advance. The closing tests
 * cover the path and text conversions, which must refuse bad input instead of changing it.
 */
#include "presets/AtomicFileWriter.h"
#include "presets/PathText.h"
#include "presets/SiblingFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

using namespace tarvel::presets;
using velmora::test::readBytes;
using velmora::test::TemporaryFolder;
using velmora::test::writeBytes;

namespace
{
// Sorted because directory_iterator gives no fixed order, and the tests compare the result with an
// exact list.
std::vector<std::string> namesIn (const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

/** The counter value the next sibling name will carry, learnt by making one. */
std::uint64_t nextSiblingCounter (const std::filesystem::path& target)
{
    // The number after the last dash is the counter: a probe named "Warm.trpreset.probe-4242-7"
    // makes this return 8. The forecast holds while nothing else makes a sibling in between and
    // the counter is shared by all suffixes. The probe must be gone on return, since callers count
    // the files in the folder.
    auto probe = createUniqueSiblingFile (target, ".probe");
    const auto name = probe.path.filename().string();
    return std::stoull (name.substr (name.rfind ('-') + 1)) + 1;
}

// Must spell names exactly as createUniqueSiblingFile does, or the files made under them would
// block nothing. With process 4242 and counter 8, a ".tmp" sibling is "Warm.trpreset.tmp-4242-8".
std::string siblingName (const std::string& fileName, const char* suffix, std::uint64_t counter)
{
    return fileName + suffix + "-" + std::to_string (::getpid()) + "-" + std::to_string (counter);
}

/** A file system whose replacing moves fail a given number of times, chosen
    by what is moved where. */
class StubbornMover : public FileMover
{
public:
    bool moveReplacing (const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        // Recorded before any refusal, so the list counts attempts and not successes. " > " marks
        // a replacing move and " >> " one that must not replace.
        moves.push_back (from.filename().string() + " > " + to.filename().string());
        // The source name tells the two kinds of replacing move apart: new data going to the
        // target comes from a ".tmp-" sibling, while the old file going to its backup name does
        // not.
        const auto fromTemp = from.filename().string().find (".tmp-") != std::string::npos;
        if (fromTemp && tempMovesToRefuse > 0)
        {
            --tempMovesToRefuse;
            return false;
        }
        if (! fromTemp && refuseBackupMove)
            return false;
        return FileMover::moveReplacing (from, to);
    }

    bool moveWithoutReplacing (const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        moves.push_back (from.filename().string() + " >> " + to.filename().string());
        // A refusal short-circuits before the real move, so the disk stays as it was.
        return ! refuseRestore && FileMover::moveWithoutReplacing (from, to);
    }

    bool flush (const std::filesystem::path& folder) override
    {
        flushes.push_back (folder.filename().string());
        return ! refuseFlush && FileMover::flush (folder);
    }

    // Noted instead of slept, which keeps the retry tests fast and lets them check the exact
    // delays.
    void pause (int milliseconds) override { pauses.push_back (milliseconds); }

    // A write makes up to six plain moves and then one more after the backup is made. So 5 lets
    // the last plain move succeed, 6 forces the backup swap and lets it succeed, and 7 makes the
    // swap fail too.
    int tempMovesToRefuse = 0;
    bool refuseFlush = false;
    bool refuseBackupMove = false;
    bool refuseRestore = false;
    std::vector<std::string> moves, flushes;
    std::vector<int> pauses;
};

class AtomicFileWriter : public ::testing::Test
{
protected:
    TemporaryFolder folder;
    // Must be declared after the folder, because members are initialised in order and this one
    // asks the folder for its path.
    std::string target = folder.file ("Warm.trpreset");
};
} // namespace

//==============================================================================
TEST_F (AtomicFileWriter, CreatesMissingFoldersAndLeavesNoSibling)
{
    // None of a, b and c exists yet, so the writer has to create the whole chain. The second write
    // below then takes the other route, replacing a file that is already there.
    const auto deep = folder.file ("a/b/c/Warm.trpreset");
    ASSERT_TRUE (replaceFileAtomically (deep, "new content"));
    EXPECT_EQ (readBytes (deep), "new content");
    EXPECT_EQ (namesIn (folder.path() / "a/b/c"), std::vector<std::string> { "Warm.trpreset" });

    ASSERT_TRUE (replaceFileAtomically (deep, "newer"));
    EXPECT_EQ (readBytes (deep), "newer");
    EXPECT_EQ (namesIn (folder.path() / "a/b/c"), std::vector<std::string> { "Warm.trpreset" });
}

TEST_F (AtomicFileWriter, EmptyDataGivesAnEmptyFile)
{
    // Old content comes first, so a writer that skipped empty data would leave three bytes behind
    // and fail the size check.
    ASSERT_TRUE (writeBytes (target, "old"));
    ASSERT_TRUE (replaceFileAtomically (target, ""));
    EXPECT_TRUE (std::filesystem::is_regular_file (target));
    EXPECT_EQ (std::filesystem::file_size (target), 0u);
}

TEST_F (AtomicFileWriter, LargeDataIsWrittenWhole)
{
    // The odd 17 bytes keep the size off any round block boundary, so a short last piece has to be
    // written too. As 7 and 256 share no factor, the pattern runs through all byte values, zero
    // included.
    std::string bytes (3 * 1048576 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char> (i * 7);
    ASSERT_TRUE (replaceFileAtomically (target, bytes));
    EXPECT_EQ (readBytes (target), bytes);
}

TEST_F (AtomicFileWriter, RefusesAFolderAsTarget)
{
    std::filesystem::create_directory (target);
    EXPECT_FALSE (replaceFileAtomically (target, "data"));
    EXPECT_TRUE (std::filesystem::is_directory (target));
    // The folder keeps its place, no temporary file is left beside it, and the check below shows
    // that none was moved into it.
    EXPECT_EQ (namesIn (folder.path()), std::vector<std::string> { "Warm.trpreset" });
    EXPECT_TRUE (std::filesystem::is_empty (target));
}

TEST_F (AtomicFileWriter, RefusesATargetThatIsNotText)
{
    // The byte 0xff cannot occur in valid UTF-8. The second path ends in a slash and so names no
    // file at all.
    EXPECT_FALSE (replaceFileAtomically (folder.file ("bad\xff.trpreset"), "data"));
    EXPECT_FALSE (replaceFileAtomically (folder.path().string() + "/", "data"));
    EXPECT_TRUE (std::filesystem::is_empty (folder.path()));
}

TEST_F (AtomicFileWriter, ReplacesALinkRatherThanItsTarget)
{
    const auto elsewhere = folder.file ("elsewhere.txt");
    ASSERT_TRUE (writeBytes (elsewhere, "keep me"));
    std::filesystem::create_symlink (elsewhere, target);

    ASSERT_TRUE (replaceFileAtomically (target, "new"));
    // The move replaces the folder entry, which is the link itself. Writing through the link would
    // have changed elsewhere.txt instead.
    EXPECT_FALSE (std::filesystem::is_symlink (target));
    EXPECT_EQ (readBytes (target), "new");
    EXPECT_EQ (readBytes (elsewhere), "keep me");
}

TEST_F (AtomicFileWriter, ReadersNeverSeeAPartialFile)
{
    // The two contents differ in both letter and length, so a cut-off file or a mixture of them
    // equals neither.
    const std::string first (300000, 'a');
    const std::string second (700000, 'b');
    // Done before the reader starts, so there is a complete file from its first read onwards.
    ASSERT_TRUE (replaceFileAtomically (target, first));

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, torn { 0 };
    std::thread reader ([&]
                        {
                            while (! done.load())
                            {
                                const auto seen = readBytes (target);
                                if (seen != first && seen != second)
                                    ++torn;
                                ++reads;
                            } });

    bool allWritten = true;
    // The call stands before the &&, so all 60 writes run even after one has failed. Even rounds
    // write the second content, which makes each round change the file. A fatal assertion here
    // would leave the function with the thread still joinable, and that ends the program.
    for (int i = 0; i < 60; ++i)
        allWritten = replaceFileAtomically (target, (i % 2) == 0 ? second : first) && allWritten;

    done = true;
    reader.join();

    EXPECT_TRUE (allWritten);
    // Without at least one read, the zero count of torn files would prove nothing.
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (namesIn (folder.path()), std::vector<std::string> { "Warm.trpreset" });
}

TEST_F (AtomicFileWriter, AMoveThatCannotBeFlushedIsAFailedWrite)
{
    ASSERT_TRUE (writeBytes (target, "old"));
    StubbornMover mover;
    mover.refuseFlush = true;

    EXPECT_FALSE (replaceFileAtomically (target, "new", mover));
    // The flush follows the move, so a false result does not promise that the old content is still
    // there. Callers can only conclude that the new content may not last.
    EXPECT_EQ (readBytes (target), "new") << "the move itself happened";
    EXPECT_EQ (namesIn (folder.path()), std::vector<std::string> { "Warm.trpreset" });
    // One entry, naming the target's own folder: the flush is neither repeated nor aimed at the
    // file.
    EXPECT_EQ (mover.flushes, std::vector<std::string> { folder.path().filename().string() });

    mover.refuseFlush = false;
    EXPECT_TRUE (replaceFileAtomically (target, "newer", mover));
}

//==============================================================================
TEST_F (AtomicFileWriter, SiblingNamesCarryTheWholeFileName)
{
    auto sibling = createUniqueSiblingFile (target, ".tmp");
    ASSERT_FALSE (sibling.isEmpty());
    EXPECT_GE (sibling.handle, 0);

    const auto name = sibling.path.filename().string();
    const auto prefix = "Warm.trpreset.tmp-" + std::to_string (::getpid()) + "-";
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    EXPECT_EQ (name.rfind (prefix, 0), 0u) << name;
    EXPECT_TRUE (std::filesystem::exists (sibling.path));

    // Copied first, because the sibling is empty once discarded and could no longer say which file
    // to look for.
    const auto path = sibling.path;
    sibling.discard();
    EXPECT_FALSE (std::filesystem::exists (path));
    EXPECT_TRUE (sibling.isEmpty());
}

TEST_F (AtomicFileWriter, TakenSiblingNamesAreSkipped)
{
    ASSERT_TRUE (writeBytes (target, "old"));
    const auto next = nextSiblingCounter (target);
    // With next at 8, the names 8, 9 and 10 are occupied, and the writer has to move on to 11
    // without touching them.
    for (std::uint64_t i = next; i < next + 3; ++i)
        ASSERT_TRUE (writeBytes (folder.path() / siblingName ("Warm.trpreset", ".tmp", i), "taken"));

    ASSERT_TRUE (replaceFileAtomically (target, "new"));
    EXPECT_EQ (readBytes (target), "new");
    EXPECT_EQ (namesIn (folder.path()).size(), 4u) << "the three taken names stay, nothing else is left";
}

TEST_F (AtomicFileWriter, GivesUpWhenAllSixtyFourSiblingNamesAreTaken)
{
    ASSERT_TRUE (writeBytes (target, "old"));
    const auto next = nextSiblingCounter (target);
    // Fills exactly the 64 names the writer will try. One fewer would leave it a free name and the
    // write would succeed. The 65 files counted below are these and the untouched target.
    for (std::uint64_t i = next; i < next + 64; ++i)
        ASSERT_TRUE (writeBytes (folder.path() / siblingName ("Warm.trpreset", ".tmp", i), "taken"));

    EXPECT_FALSE (replaceFileAtomically (target, "new"));
    EXPECT_EQ (readBytes (target), "old");
    EXPECT_EQ (namesIn (folder.path()).size(), 65u);
}

//==============================================================================
TEST_F (AtomicFileWriter, RetriesAMoveWithGrowingPauses)
{
    ASSERT_TRUE (writeBytes (target, "old"));
    StubbornMover mover;
    mover.tempMovesToRefuse = 5;

    ASSERT_TRUE (replaceFileAtomically (target, "new", mover));
    EXPECT_EQ (readBytes (target), "new");
    // The pause doubles after each failure, from 15 up to 240 ms, which adds up to at most 465 ms
    // of waiting.
    EXPECT_EQ (mover.pauses, (std::vector<int> { 15, 30, 60, 120, 240 }));
    EXPECT_EQ (mover.moves.size(), 6u) << "the sixth plain move succeeds; no backup is made";
    EXPECT_EQ (namesIn (folder.path()), std::vector<std::string> { "Warm.trpreset" });
}

TEST_F (AtomicFileWriter, SwapsThroughABackupWhenTheMoveKeepsFailing)
{
    ASSERT_TRUE (writeBytes (target, "old"));
    StubbornMover mover;
    mover.tempMovesToRefuse = 6;

    ASSERT_TRUE (replaceFileAtomically (target, "new", mover));
    EXPECT_EQ (readBytes (target), "new");
    EXPECT_EQ (mover.pauses.size(), 5u) << "no pause after the sixth failure";
    // Six plain moves fail, the old file goes to its backup name at index 6, and the eighth move
    // brings the new data in.
    ASSERT_EQ (mover.moves.size(), 8u);
    EXPECT_NE (mover.moves[6].find ("Warm.trpreset > Warm.trpreset.bak-"), std::string::npos) << mover.moves[6];
    EXPECT_EQ (namesIn (folder.path()), std::vector<std::string> { "Warm.trpreset" }) << "the backup is deleted";
}

TEST_F (AtomicFileWriter, PutsTheOldFileBackWhenTheSwapFails)
{
    ASSERT_TRUE (writeBytes (target, "old"));
    StubbornMover mover;
    mover.tempMovesToRefuse = 7;

    EXPECT_FALSE (replaceFileAtomically (target, "new", mover));
    EXPECT_EQ (readBytes (target), "old");
    // The restore uses the move that does not replace, so it cannot overwrite a file that has
    // turned up at the target meanwhile.
    EXPECT_NE (mover.moves.back().find (" >> Warm.trpreset"), std::string::npos);
    EXPECT_EQ (namesIn (folder.path()), std::vector<std::string> { "Warm.trpreset" });
}

TEST_F (AtomicFileWriter, KeepsTheOldContentUnderTheBackupNameWhenEvenTheRestoreFails)
{
    ASSERT_TRUE (writeBytes (target, "old"));
    StubbornMover mover;
    mover.tempMovesToRefuse = 7;
    mover.refuseRestore = true;

    EXPECT_FALSE (replaceFileAtomically (target, "new", mover));
    const auto names = namesIn (folder.path());
    // The single file is the backup. The temporary file is cleaned up even on this path, while the
    // old content is kept because no other copy of it exists.
    ASSERT_EQ (names.size(), 1u);
    EXPECT_EQ (names[0].rfind ("Warm.trpreset.bak-", 0), 0u) << names[0];
    EXPECT_EQ (readBytes (folder.path() / names[0]), "old");
}

TEST_F (AtomicFileWriter, LeavesTheTargetAloneWhenTheBackupMoveFails)
{
    ASSERT_TRUE (writeBytes (target, "old"));
    StubbornMover mover;
    mover.tempMovesToRefuse = 6;
    mover.refuseBackupMove = true;

    EXPECT_FALSE (replaceFileAtomically (target, "new", mover));
    // The refusals are used up by now, so another temporary move would have succeeded and left
    // "new" here. Old content shows that the writer stops once the backup cannot be made.
    EXPECT_EQ (readBytes (target), "old");
    EXPECT_EQ (namesIn (folder.path()), std::vector<std::string> { "Warm.trpreset" });
}

TEST_F (AtomicFileWriter, MoveWithoutReplacingNeverOverwrites)
{
    const auto from = folder.file ("from");
    ASSERT_TRUE (writeBytes (from, "from"));
    ASSERT_TRUE (writeBytes (target, "there"));

    // Uses the real mover, since the restore after a failed swap depends on this refusal.
    EXPECT_FALSE (FileMover::system().moveWithoutReplacing (from, target));
    EXPECT_EQ (readBytes (target), "there");

    std::filesystem::remove (target);
    EXPECT_TRUE (FileMover::system().moveWithoutReplacing (from, target));
    EXPECT_EQ (readBytes (target), "from");
    EXPECT_FALSE (std::filesystem::exists (from));
}

//==============================================================================
TEST (PathText, ConversionsRefuseRatherThanAlter)
{
    std::filesystem::path path;
    EXPECT_TRUE (utf8ToPath ("/tmp/W\xc3\xa4rme.trpreset", path));
    EXPECT_EQ (path.native(), "/tmp/W\xc3\xa4rme.trpreset");
    EXPECT_EQ (pathToUtf8 (path), "/tmp/W\xc3\xa4rme.trpreset");

    EXPECT_FALSE (utf8ToPath ("/tmp/\xff", path));
    // The explicit length of 8 keeps the embedded zero and the "b" after it. A plain literal would
    // end at "/tmp/a", which is a valid path.
    EXPECT_FALSE (utf8ToPath (std::string ("/tmp/a\0b", 8), path));
    // These bytes encode the surrogate U+D800, which UTF-8 does not allow. Failure is reported as
    // an empty string.
    EXPECT_EQ (pathToUtf8 (std::filesystem::path ("/tmp/\xed\xa0\x80")), "");

    EXPECT_TRUE (joinPath ("/folder", "name.trpreset", path));
    EXPECT_EQ (path.native(), "/folder/name.trpreset");
    // A name must be one plain component. Joining an absolute path with the standard operator
    // would drop the folder altogether, ".." would leave it, and the last entry is a two-byte
    // character cut in half.
    for (auto bad : { "", ".", "..", "a/b", "/etc/passwd", "\xc3" })
        EXPECT_FALSE (joinPath ("/folder", bad, path)) << bad;
}

TEST (PathText, Utf16ConversionsRoundTripAndRefuseBrokenText)
{
    // ASCII, two- and three-byte forms, and a code point beyond the BMP (a surrogate pair).
    const std::string text = "W\xc3\xa4rme \xe2\x80\x94 \xf0\x9f\x8e\xb8.trpreset";
    std::u16string wide;
    ASSERT_TRUE (utf8ToWidePath (text, wide));
    EXPECT_EQ (wide, u"W\u00e4rme \u2014 \U0001F3B8.trpreset");
    EXPECT_EQ (widePathToUtf8 (wide), text);

    // Filled beforehand to show that a failed conversion leaves the output as it was. The bad
    // inputs are a stray byte, an embedded zero, an overlong slash and an encoded surrogate.
    wide = u"kept";
    for (const auto& bad : { std::string ("\xff"), std::string ("a\0b", 3), std::string ("\xc0\xaf"), std::string ("\xed\xa0\x80") })
        EXPECT_FALSE (utf8ToWidePath (bad, wide));
    EXPECT_EQ (wide, u"kept");

    // A high surrogate with nothing after it, then a low one with nothing before it. Empty input
    // also gives an empty result, so callers cannot tell it from a failure by the result alone.
    EXPECT_EQ (widePathToUtf8 (std::u16string (1, (char16_t) 0xd800)), "");
    EXPECT_EQ (widePathToUtf8 (std::u16string (1, (char16_t) 0xdc00) + u"x"), "");
    EXPECT_EQ (widePathToUtf8 (u""), "");
}
