/*
 * Runs the shared settings store against real files and checks separately what memory says and
 * what the disk holds. Most cases wrap a SharedSettingsFile on the fixture's own paths in a
 * SharedSettings handle, write through it, and read the file back with storedValue, which goes
 * through JUCE's own PropertiesFile. A second object on the same path plays the part of another
 * process, since the two share nothing but the file and its lock. Other cases change the
 * environment, process limits or the lock file, and put things back before the closing checks.
 */
#include "SettingsTestSupport.h"
#include "support/FolderFlushFailure.h"
#include "support/ScopedEnvironment.h"
#include "support/TimeLimit.h"
#include "ui_kit/SharedSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using orvan::ui::SharedSettings;
using orvan::ui::detail::SharedSettingsFile;
using velmora::test::ScopedEnvironment;

namespace
{
/** A folder of its own for each test, holding a user and an all-users file. */
class SharedSettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under this process's own home: a shared temporary folder could hand
        // the same name to a test running in parallel.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("settings-test", {});
        // A fatal failure in SetUp makes GoogleTest skip the test body, but TearDown still runs.
        // Just the outer folder is made here; the "user" and "all" folders stay absent, so a first
        // write has to create its own parents.
        ASSERT_TRUE (folder.createDirectory());
        userFile = folder.getChildFile ("user/Tarvel Audio/TarvelUI.settings");
        allUsersFile = folder.getChildFile ("all/Tarvel Audio/TarvelUI.settings");
    }

    void TearDown() override
    {
        // The lock file can lie in the runtime folder, outside this test's folder, so deleting the
        // folder would not remove it. Its name comes from the path alone, so this works whether or
        // not the settings file was ever written.
        velmora::test::removeSettingsLockFile (userFile);
        folder.deleteRecursively();
    }

    // Builds a separate object on every call, each with its own memory of the file. Two results
    // used side by side therefore behave like two processes, and a new one after a write behaves
    // like a restart. It reads userFile at the time of the call, so a test that changes the path
    // must do so first.
    std::shared_ptr<SharedSettingsFile> makeFile() const
    {
        return std::make_shared<SharedSettingsFile> (userFile, allUsersFile);
    }

    static void writeText (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // The "\n" replaces JUCE's default "\r\n" line ending, so the text lands on disk unchanged
        // and a test can compare the whole file with it later. A failed ASSERT leaves this helper
        // but not the calling test, which carries on and is marked as failed.
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    }

    /** What a fresh reader (another process, or this one after a restart) sees. */
    juce::String storedValue (const juce::String& key) const
    {
        juce::PropertiesFile reader (userFile, SharedSettingsFile::makeOptions (false));
        // The fallback text differs from an empty string, so a key that was removed can be told
        // from one stored without text.
        return reader.getValue (key, "<missing>");
    }

    juce::File folder, userFile, allUsersFile;
};

// Works out the expected lock name independently of the class: a running hash times 101 plus the
// next character, printed in hex. The path "a" gives 97, so "TarvelUI-61"; "ab" would give 97 *
// 101 + 98 = 9895, so "TarvelUI-26a7". Long paths overflow, which for an unsigned 64-bit value
// simply wraps.
juce::String referenceLockName (const juce::String& path)
{
    juce::uint64 hash = 0;

    // Steps by whole characters, not bytes: the two bytes c3 b6 count once, as 246. Hashing the
    // raw UTF-8 would give another name for such a path.
    for (auto p = path.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101 + (juce::uint64) p.getAndAdvance();

    // 64 bits print as at most 16 hex digits, and the last place is for the terminating zero.
    char digits[17] = {};
    std::snprintf (digits, sizeof (digits), "%llx", (unsigned long long) hash);
    return "TarvelUI-" + juce::String (digits);
}

} // namespace

TEST (SharedSettingsLockName, IsTheLowercaseHexHashOfTheFullPath)
{
    const juce::String paths[] = { "/home/ann/.config/Tarvel Audio/TarvelUI.settings",
                                   "/home/bob/.config/Tarvel Audio/TarvelUI.settings",
                                   juce::CharPointer_UTF8 ("/home/j\xc3\xb6rg/\xe2\x82\xac/TarvelUI.settings"),
                                   "a" };

    for (const auto& path : paths)
    {
        const auto name = SharedSettingsFile::lockNameForPath (path);
        EXPECT_EQ (name, referenceLockName (path)) << path;

        const auto digits = name.fromFirstOccurrenceOf ("TarvelUI-", false, false);
        EXPECT_TRUE (digits.length() >= 1 && digits.length() <= 16) << name;
        EXPECT_TRUE (digits.containsOnly ("0123456789abcdef")) << name;
        // The number is printed without padding, so a leading zero would mean a different format.
        EXPECT_NE (digits[0], '0') << name;
    }

    // With no characters the hash stays 0 and prints as one "0". That would fail the leading digit
    // check in the loop, so it is tested on its own.
    EXPECT_EQ (SharedSettingsFile::lockNameForPath ({}), "TarvelUI-0");
    EXPECT_NE (SharedSettingsFile::lockNameForPath (paths[0]), SharedSettingsFile::lockNameForPath (paths[1]));
}

TEST (SharedSettingsLocation, FollowsTheConfigurationFolderVariables)
{
    struct Case
    {
        const char* appData;
        const char* xdgConfigHome;
        const char* home;
        const char* expectedFolder; // nullptr: no user file at all
    };

    // APPDATA is tried first, then XDG_CONFIG_HOME, then .config under HOME, and a candidate that
    // is not an absolute path is passed over. With "relative/app" and "/data/xdg" the result lies
    // under /data/xdg. The "~" rows show that an unexpanded tilde does not count as absolute.
    const Case cases[] = {
        { "/data/app", "/data/xdg", "/data/home", "/data/app" },
        { "relative/app", "/data/xdg", "/data/home", "/data/xdg" },
        { nullptr, "/data/xdg", "/data/home", "/data/xdg" },
        { nullptr, "relative/xdg", "/data/home", "/data/home/.config" },
        { "", "", "/data/home", "/data/home/.config" },
        { nullptr, nullptr, "relative/home", nullptr },
        { "~/app", "/data/xdg", "/data/home", "/data/xdg" },
        { nullptr, "~/xdg", "/data/home", "/data/home/.config" },
        { nullptr, nullptr, "~/home", nullptr },
    };

    for (const auto& c : cases)
    {
        // These need names: an unnamed temporary would be destroyed at the end of its own
        // statement, before the path is asked for.
        const ScopedEnvironment appData ("APPDATA", c.appData);
        const ScopedEnvironment xdg ("XDG_CONFIG_HOME", c.xdgConfigHome);
        const ScopedEnvironment home ("HOME", c.home);

        const auto file = SharedSettingsFile::getDefaultUserFile();

        // A default-constructed File stands for "no user file", the result when even HOME gives no
        // absolute path.
        if (c.expectedFolder == nullptr)
            EXPECT_EQ (file, juce::File()) << c.home;
        else
            EXPECT_EQ (file.getFullPathName(), juce::String (c.expectedFolder) + "/Tarvel Audio/TarvelUI.settings");
    }

    EXPECT_EQ (SharedSettingsFile::getDefaultAllUsersFile().getFullPathName(), "/etc/xdg/Tarvel Audio/TarvelUI.settings");
}

TEST_F (SharedSettingsFileTest, AbsentFileReadsAsDefaultsAndFirstWriteCreatesIt)
{
    SharedSettings settings (makeFile());

    // A file that does not exist counts as a successful read of nothing. A damaged one makes
    // reload return false instead.
    EXPECT_TRUE (settings.reload());
    EXPECT_TRUE (settings.getBool ("showTooltips"));
    EXPECT_TRUE (settings.getBool ("checkForUpdates"));
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 0);
    EXPECT_EQ (settings.getInt ("editor.Velmora.width", 1120), 1120);

    const auto size = settings.getEditorSize ("Velmora", 1120, 800);
    EXPECT_EQ (size.width, 1120);
    EXPECT_EQ (size.height, 800);
    // Reading must not leave a file behind, so this check has to come before the first write.
    EXPECT_FALSE (userFile.exists());

    EXPECT_TRUE (settings.setValue ("checkForUpdates", false));
    EXPECT_TRUE (userFile.existsAsFile());
    // A bool is stored as the text "0" or "1", which is what JUCE's reader hands back.
    EXPECT_EQ (storedValue ("checkForUpdates"), "0");
    EXPECT_FALSE (settings.getBool ("checkForUpdates"));
}

TEST_F (SharedSettingsFileTest, ValuesSurviveARestartWithTheirTypes)
{
    const juce::String mapping = "<Controller><Mapping param=\"mix\" cc=\"7\"/></Controller>";

    {
        // The block destroys this handle before the file is read again, so the later values can
        // come from the disk alone.
        SharedSettings settings (makeFile());
        juce::NamedValueSet values;
        values.set ("editor.Velmora.width", 1300);
        values.set ("editor.Velmora.height", 930);
        values.set ("showTooltips", false);
        values.set ("tooltipsOffHintShown", 2);
        values.set ("updates.Vlm1.checkedAt", "1700000000123");
        values.set ("controller.Velmora.default", mapping);
        // writeValues takes several keys in one call, where setValue takes a single one.
        ASSERT_TRUE (settings.getFile().writeValues (values));
    }

    // Every value, XML text included, is stored as its entry's attribute.
    const auto xml = juce::parseXML (userFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    auto* entry = xml->getChildByAttribute ("name", "controller.Velmora.default");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getNumChildElements(), 0);
    EXPECT_EQ (entry->getStringAttribute ("val"), mapping);

    SharedSettings settings (makeFile());
    const auto size = settings.getEditorSize ("Velmora", 1120, 800);
    EXPECT_EQ (size.width, 1300);
    EXPECT_EQ (size.height, 930);
    EXPECT_FALSE (settings.getBool ("showTooltips"));
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 2);

    auto* file = settings.getFile().getUserFile();
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (file->getValue ("updates.Vlm1.checkedAt", "0"), "1700000000123");
    EXPECT_EQ (file->getValue ("controller.Velmora.default"), mapping);

    // JUCE's own reader takes the file with every value as it was set.
    EXPECT_EQ (storedValue ("controller.Velmora.default"), mapping);
    EXPECT_EQ (storedValue ("editor.Velmora.width"), "1300");
    EXPECT_EQ (storedValue ("showTooltips"), "0");
    EXPECT_EQ (storedValue ("updates.Vlm1.checkedAt"), "1700000000123");

    // And a file JUCE wrote, with the mapping as a child element, reads back
    // to the same mapping text.
    {
        const auto juceCopy = folder.getChildFile ("juce/Tarvel Audio/TarvelUI.settings");
        {
            // The inner block closes the JUCE copy before its file is examined.
            juce::PropertiesFile copy (juceCopy, SharedSettingsFile::makeOptions (false));
            copy.addAllPropertiesFrom (*file);
            ASSERT_TRUE (copy.save());
        }
        // Makes sure JUCE really wrote the mapping as a child element. Had it been an attribute,
        // the comparison below would say nothing about reading the element form.
        ASSERT_TRUE (juceCopy.loadFileAsString().contains ("<Controller>"));
        // The empty File means there is no all-users fallback, so the values can come from
        // juceCopy alone.
        SharedSettings fromJuce (std::make_shared<SharedSettingsFile> (juceCopy, juce::File()));
        EXPECT_EQ (fromJuce.getFile().getUserFile()->getValue ("controller.Velmora.default"), mapping);
        EXPECT_EQ (fromJuce.getEditorSize ("Velmora", 1, 1).width, 1300);
        // Lock names depend on the path, so this file has a lock of its own, which TearDown,
        // knowing just userFile, would leave behind.
        velmora::test::removeSettingsLockFile (juceCopy);
    }

    // Keys are case-sensitive.
    EXPECT_EQ (settings.getInt ("editor.velmora.width", 1), 1);

    // A void value removes its key: the default comes back, after a restart too.
    ASSERT_TRUE (settings.setValue ("editor.Velmora.width", juce::var()));
    EXPECT_EQ (settings.getEditorSize ("Velmora", 1120, 800).width, 1120);
    EXPECT_EQ (storedValue ("editor.Velmora.width"), "<missing>");
    EXPECT_EQ (storedValue ("editor.Velmora.height"), "930");
    EXPECT_EQ (SharedSettings (makeFile()).getEditorSize ("Velmora", 1120, 800).width, 1120);
}

TEST_F (SharedSettingsFileTest, UnchangedWriteLeavesTheFileAlone)
{
    SharedSettings settings (makeFile());
    ASSERT_TRUE (settings.setValue ("tooltipsOffHintShown", 3));

    // Moving the time back two hours makes a rewrite visible even where the file system keeps
    // coarse timestamps; two writes in quick succession could otherwise show the same time.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    ASSERT_TRUE (userFile.setLastModificationTime (old));
    // Read back from the file instead of reusing old, because the file system may have rounded the
    // value.
    const auto before = userFile.getLastModificationTime();

    EXPECT_TRUE (settings.setValue ("tooltipsOffHintShown", 3));
    EXPECT_EQ (userFile.getLastModificationTime(), before);
    // The skipped write must not leave a change pending in memory either.
    EXPECT_FALSE (settings.getFile().getUserFile()->needsToBeSaved());

    EXPECT_TRUE (settings.setValue ("tooltipsOffHintShown", 4));
    EXPECT_NE (userFile.getLastModificationTime(), before);
    EXPECT_EQ (storedValue ("tooltipsOffHintShown"), "4");
}

TEST_F (SharedSettingsFileTest, WriteMergesWhatAnotherWriterStoredMeanwhile)
{
    SharedSettings first (makeFile());
    ASSERT_TRUE (first.setValue ("showTooltips", false));

    {
        // This second object plays another process: first is not told about the write.
        SharedSettings other (makeFile());
        ASSERT_TRUE (other.setValue ("updates.Vlm1.latest", "1.2.0"));
    }

    // Not yet seen: getters read memory only.
    EXPECT_EQ (first.getFile().getUserFile()->getValue ("updates.Vlm1.latest"), "");

    // The write rereads the file before it adds its own key. Without that, first would save its
    // older picture and wipe out the key the other writer stored. The last check shows that the
    // merged values also reach first's memory.
    ASSERT_TRUE (first.setValue ("tooltipsOffHintShown", 1));
    EXPECT_EQ (storedValue ("updates.Vlm1.latest"), "1.2.0");
    EXPECT_EQ (storedValue ("showTooltips"), "0");
    EXPECT_EQ (storedValue ("tooltipsOffHintShown"), "1");
    EXPECT_EQ (first.getFile().getUserFile()->getValue ("updates.Vlm1.latest"), "1.2.0");
}

TEST_F (SharedSettingsFileTest, DamagedFileReadsAsDefaultsAndIsNeverOverwritten)
{
    // The truncated text holds a complete showTooltips entry of 0, yet the getter must give the
    // default true: no part of a damaged file is used.
    const std::pair<const char*, const char*> cases[] = {
        { "empty", "" },
        { "truncated", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"showTooltips\" val=\"0\"/>\n  <VALUE name=\"tooltipsOffHi" },
        { "not XML", "showTooltips=0\n" },
        { "another document", "<SETTINGS><VALUE name=\"showTooltips\" val=\"0\"/></SETTINGS>" },
    };

    for (const auto& [label, text] : cases)
    {
        writeText (userFile, text);
        SharedSettings settings (makeFile());

        EXPECT_TRUE (settings.getBool ("showTooltips")) << label;
        EXPECT_EQ (settings.getTooltipsOffHintShown(), 0) << label;
        EXPECT_FALSE (settings.reload()) << label;
        // Refusing the write is what preserves the file. Saving would replace text that may still
        // be recoverable with little more than the one new key.
        EXPECT_FALSE (settings.setValue ("checkForUpdates", false)) << label;
        EXPECT_TRUE (settings.getBool ("checkForUpdates")) << label;
        EXPECT_EQ (userFile.loadFileAsString(), juce::String (text)) << label;
    }
}

TEST_F (SharedSettingsFileTest, FilesThatHungOrCrashedTheReaderAreReadSafely)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        bool readable;
    };

    // Keys repeat after k99, so 40,000 elements hold just 100 different k names: the limit
    // concerns elements, not distinct keys. The showTooltips entry comes last and differs from its
    // default, so reading it as false proves the reader got to the end.
    const auto values = [] (int count)
    {
        std::string text = "<PROPERTIES>";
        for (int i = 0; i < count; ++i)
            text += "<VALUE name=\"k" + std::to_string (i % 100) + "\" val=\"1\"/>";
        return text + "<VALUE name=\"showTooltips\" val=\"0\"/></PROPERTIES>";
    };

    const Case cases[] = {
        { "a few hundred values", values (300), true },
        { "40,000 values", values (40000), false }, // past the elements a settings file may hold
        { "processing instruction inside the root", "<PROPERTIES><\?\?>P", false },
        { "invalid UTF-8 after the root", "<PROPERTIES>\xff", false },
        { "invalid UTF-8 in a value", "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\xff\"/></PROPERTIES>", false },
        { "repeated attribute", "<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\" val=\"1\"/></PROPERTIES>", false },
        { "mixed text and elements in a value",
          "<PROPERTIES><VALUE name=\"k\"><a>t<b><c/></b></a></VALUE><VALUE name=\"showTooltips\" val=\"0\"/></PROPERTIES>",
          true },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (userFile.getParentDirectory().createDirectory());
        // Written as raw bytes, since a juce::String could not carry the lone 0xff through
        // unchanged.
        ASSERT_TRUE (userFile.replaceWithData (c.bytes.data(), c.bytes.size()));

        // The first read happens off the message thread, under a time limit.
        SharedSettings settings (makeFile());
        // The file says 0 and the default is true, so a readable file gives false and an
        // unreadable one gives true; hence the negation.
        velmora::test::runWithinTimeLimit (std::chrono::seconds (10), c.label, [&]
                                           { EXPECT_EQ (settings.getBool ("showTooltips"), ! c.readable) << c.label; });

        EXPECT_EQ (settings.reload(), c.readable) << c.label;
        EXPECT_EQ (settings.setValue ("checkForUpdates", false), c.readable) << c.label;

        if (! c.readable)
        {
            // Compared as bytes, because loading the file as a string would decode the invalid
            // UTF-8 and could hide a change.
            juce::MemoryBlock now;
            ASSERT_TRUE (userFile.loadFileAsData (now));
            EXPECT_EQ (now, juce::MemoryBlock (c.bytes.data(), c.bytes.size())) << c.label;
            continue;
        }

        // Picks out the mixed content case: the generated keys have a digit after the k, so this
        // text does not occur in them.
        if (c.bytes.find ("<VALUE name=\"k\">") == std::string::npos)
            continue;

        // The value reads as its XML text, and a save keeps it as that text.
        const auto expected = juce::String ("<a>t<b><c/></b></a>");
        EXPECT_EQ (settings.getFile().getUserFile()->getValue ("k"), expected);
        // The setValue above has saved the file by now, so a new object shows that k survived the
        // save and that checkForUpdates reached the disk.
        SharedSettings fresh (makeFile());
        EXPECT_EQ (fresh.getFile().getUserFile()->getValue ("k"), expected);
        EXPECT_FALSE (fresh.getBool ("checkForUpdates"));
    }
}

TEST_F (SharedSettingsFileTest, ValuesThatLookLikeXmlOrHoldControlCharactersSurviveOtherWrites)
{
    // These values are hard to keep in an XML attribute. A parser turns a literal tab or line
    // break there into a space, XML 1.0 does not allow characters 1 and 31 at all, and text that
    // starts like an element may be mistaken for one.
    const std::pair<const char*, juce::String> stored[] = {
        { "xml.then.text", "<a></a> and more text" },
        { "xml.only", "<Controller version=\"1\"><Mapping parameter=\"mix\" cc=\"7\"/></Controller>" },
        { "xml.mixed", "<a>t<b><c/></b></a>" },
        { "control", juce::String ("tab\there") + juce::String::charToString (1) + juce::String::charToString (31) },
        { "lines", "one\ntwo\r\nthree\r" },
        { "entities", "&amp; <> \" ' &#10;" },
        { "spaces", "  leading and trailing  " },
        { "unicode", juce::String::fromUTF8 ("\xe2\x82\xac \xf0\x9f\x8e\xb5 \xc3\xa9") },
    };

    {
        SharedSettings settings (makeFile());
        juce::NamedValueSet values;
        for (const auto& [key, value] : stored)
            values.set (key, value);
        ASSERT_TRUE (settings.getFile().writeValues (values));
        ASSERT_TRUE (settings.setValue ("showTooltips", false));
    }

    SharedSettings fresh (makeFile());
    // This handle knows the values just from the file, yet has to write them out again. They so
    // pass through reading and writing twice, and a fault in either direction would show below.
    ASSERT_TRUE (fresh.setValue ("tooltipsOffHintShown", 3));

    SharedSettings reader (makeFile());
    auto* file = reader.getFile().getUserFile();
    ASSERT_NE (file, nullptr);

    for (const auto& [key, value] : stored)
    {
        EXPECT_EQ (file->getValue (key), value) << key;
        EXPECT_EQ (storedValue (key), value) << key << " as JUCE's own reader sees it";
    }

    EXPECT_FALSE (reader.getBool ("showTooltips"));
    EXPECT_EQ (reader.getTooltipsOffHintShown(), 3);
}

TEST_F (SharedSettingsFileTest, SomethingOtherThanAFileIsNeverOpened)
{
    ASSERT_TRUE (userFile.getParentDirectory().createDirectory());
    ASSERT_EQ (mkfifo (userFile.getFullPathName().toRawUTF8(), 0600), 0);

    // A FIFO would block a reader until someone writes to it.
    SharedSettings settings (makeFile());
    // Null means nothing could be opened. Getters then fall back to their defaults, such as the 7
    // passed below, and transactions fail.
    EXPECT_EQ (settings.getFile().getUserFile(), nullptr);
    EXPECT_TRUE (settings.getBool ("showTooltips"));
    EXPECT_EQ (settings.getInt ("tooltipsOffHintShown", 7), 7);
    EXPECT_FALSE (settings.reload());
    EXPECT_FALSE (settings.setValue ("showTooltips", false));

    // Once a regular file is back, the next use opens it.
    ASSERT_TRUE (userFile.deleteFile());
    EXPECT_TRUE (settings.setValue ("showTooltips", false));
    EXPECT_EQ (storedValue ("showTooltips"), "0");
}

TEST_F (SharedSettingsFileTest, AllUsersFileIsAReadOnlyFallback)
{
    const juce::String allUsersText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"0\"/>"
                                      "<VALUE name=\"tooltipsOffHintShown\" val=\"5\"/></PROPERTIES>\n";
    writeText (allUsersFile, allUsersText);

    SharedSettings settings (makeFile());
    EXPECT_FALSE (settings.getBool ("checkForUpdates"));
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 5);
    EXPECT_TRUE (settings.getBool ("showTooltips"));

    // The user file's value now hides the fallback's 5.
    ASSERT_TRUE (settings.setValue ("tooltipsOffHintShown", 6));
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 6);
    EXPECT_EQ (storedValue ("tooltipsOffHintShown"), "6");
    // Just the key that was set goes into the user file. Copying the fallback's other values would
    // freeze them for this user.
    EXPECT_EQ (storedValue ("checkForUpdates"), "<missing>");
    EXPECT_EQ (allUsersFile.loadFileAsString(), allUsersText);
}

TEST_F (SharedSettingsFileTest, FailedSaveLeavesMemoryAsReadFromDisk)
{
    SharedSettings settings (makeFile());
    ASSERT_TRUE (settings.setValue ("tooltipsOffHintShown", 1));

    {
        SharedSettings other (makeFile());
        ASSERT_TRUE (other.setValue ("tooltipsOffHintShown", 2));
        ASSERT_TRUE (other.setValue ("checkForUpdates", false));
    }

    // Make every file write of this process fail, even for root.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    // The old limit is kept so that it can be put back. SIGXFSZ has to be ignored by this point,
    // since its default action ends the process; ignored, the write returns an error instead.
    rlimit previousLimit {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previousLimit), 0);
    rlimit tiny = previousLimit;
    // No file can grow past 8 bytes, too few for the settings. Lowering just the soft limit lets
    // an ordinary process raise it again afterwards.
    tiny.rlim_cur = 8;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tiny), 0);

    // The result is kept and checked after the limit is lifted, because a failing check prints,
    // and output sent to a file would hit the limit too.
    const bool written = settings.setValue ("tooltipsOffHintShown", 9);

    // The limit goes back before the handler; the other way round, a write in between could end
    // the process.
    setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (written);
    // Memory holds 2, neither the earlier 1 nor the rejected 9: the transaction took in the other
    // writer's values, then dropped its own when the save failed.
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 2);
    EXPECT_FALSE (settings.getBool ("checkForUpdates"));
    EXPECT_FALSE (settings.getFile().getUserFile()->needsToBeSaved());
    EXPECT_EQ (storedValue ("tooltipsOffHintShown"), "2");

    // The rejected value never reaches the disk later either.
    ASSERT_TRUE (settings.setValue ("showTooltips", false));
    EXPECT_EQ (storedValue ("tooltipsOffHintShown"), "2");
    EXPECT_EQ (storedValue ("showTooltips"), "0");
}

TEST_F (SharedSettingsFileTest, SaveIntoAnImpossibleFolderFailsWithoutKeepingTheValue)
{
    writeText (folder.getChildFile ("blocker"), "a file where a folder should be");
    // A regular file stands where a parent folder would have to be, so the folder cannot be
    // created. The path is changed before makeFile, which reads it.
    userFile = folder.getChildFile ("blocker/Tarvel Audio/TarvelUI.settings");

    SharedSettings settings (makeFile());
    EXPECT_FALSE (settings.setValue ("tooltipsOffHintShown", 4));
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 0);
    EXPECT_FALSE (settings.getFile().getUserFile()->needsToBeSaved());
}

TEST_F (SharedSettingsFileTest, EditorAndControllerKeysAreWrittenOnTheMessageThreadOnly)
{
    SharedSettings settings (makeFile());

    const auto writeFromWorker = [&settings] (std::initializer_list<std::pair<const char*, juce::var>> pairs)
    {
        juce::NamedValueSet values;

        for (const auto& [key, value] : pairs)
            values.set (key, value);

        // Starts as true, so a false can come from writeValues alone. The join makes reading it
        // afterwards free of a race.
        bool result = true;
        std::thread worker ([&]
                            { result = settings.getFile().writeValues (values); });
        worker.join();
        return result;
    };

    // One reserved key refuses the whole batch: updates.Vlm1.latest would be accepted alone, but
    // must not be stored here, on disk or in memory.
    EXPECT_FALSE (writeFromWorker ({ { "updates.Vlm1.latest", "2.0.0" }, { "editor.Velmora.width", 900 } }));
    EXPECT_FALSE (writeFromWorker ({ { "controller.Velmora.default", "" } }));
    EXPECT_FALSE (userFile.exists());
    EXPECT_EQ (settings.getFile().getUserFile()->getValue ("updates.Vlm1.latest", "none"), "none");

    // The rule looks at the exact prefix, dot and case included, so "editorial" and
    // "Editor.Velmora.width" may be written from a worker.
    EXPECT_TRUE (writeFromWorker ({ { "updates.Vlm1.latest", "2.0.0" }, { "editorial", 1 }, { "Editor.Velmora.width", 900 } }));
    EXPECT_EQ (storedValue ("updates.Vlm1.latest"), "2.0.0");
    EXPECT_EQ (storedValue ("editorial"), "1");

    // reload is tied to the message thread as well. The flag starts as true, so the check fails if
    // reload succeeds on the worker.
    bool reloaded = true;
    std::thread worker ([&]
                        { reloaded = settings.reload(); });
    worker.join();
    EXPECT_FALSE (reloaded);

    EXPECT_TRUE (settings.reload());
    EXPECT_TRUE (settings.setValue ("editor.Velmora.width", 900));
    EXPECT_EQ (storedValue ("editor.Velmora.width"), "900");
}

TEST_F (SharedSettingsFileTest, TooltipListenersAreHeldOnceEach)
{
    struct Listener : SharedSettingsFile::TooltipsListener
    {
        void tooltipsSettingChanged (bool state) override { calls.push_back (state); }
        std::vector<bool> calls;
    };

    SharedSettings settings (makeFile());
    Listener a, b;
    settings.addTooltipsListener (&a);
    // Adding the same listener twice must lead to one call per notification, and a null pointer is
    // ignored.
    settings.addTooltipsListener (&a);
    settings.addTooltipsListener (&b);
    settings.addTooltipsListener (nullptr);

    settings.getFile().notifyTooltipsListeners (false);
    settings.removeTooltipsListener (&b);
    settings.getFile().notifyTooltipsListeners (true);

    // Listener a hears both notifications once each. Listener b was removed between them, so it
    // has just the first.
    EXPECT_EQ (a.calls, (std::vector<bool> { false, true }));
    EXPECT_EQ (b.calls, (std::vector<bool> { false }));
}

TEST (SharedSettingsHandle, AllHandlesShareOneFileUntilTheLastIsGone)
{
    const auto file = SharedSettingsFile::getDefaultUserFile();
    ASSERT_NE (file, juce::File());
    // This test uses the default path, not a fixture folder, so a file left from an earlier run
    // has to go first.
    file.deleteFile();

    {
        // The optionals let each handle be created on its thread yet live on after it, to the end
        // of the block. Both threads may ask for the shared file at the same moment and must still
        // get one object.
        std::optional<SharedSettings> fromA, fromB;
        std::thread a ([&]
                       { fromA.emplace(); });
        std::thread b ([&]
                       { fromB.emplace(); });
        a.join();
        b.join();

        EXPECT_EQ (&fromA->getFile(), &fromB->getFile());
        // A temporary handle made while others are alive joins the same object.
        EXPECT_EQ (&SharedSettings().getFile(), &fromA->getFile());
        EXPECT_EQ (fromA->getTooltipsOffHintShown(), 0);
        EXPECT_EQ (fromA->getFile().getLockName(), SharedSettingsFile::lockNameForPath (file.getFullPathName()));
    }

    // Written behind the back of a dead object: only a fresh one reads it.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<PROPERTIES><VALUE name=\"tooltipsOffHintShown\" val=\"4\"/></PROPERTIES>\n"));
    {
        // Had the earlier object outlived its handles, its memory would still answer 0, so the 4
        // shows that it was released and the file read anew.
        SharedSettings later;
        EXPECT_EQ (later.getTooltipsOffHintShown(), 4);
    }

    // There is no fixture to tidy up after this test, so it removes the settings file and its lock
    // itself.
    file.deleteFile();
    velmora::test::removeSettingsLockFile (file);
}

//==============================================================================
TEST_F (SharedSettingsFileTest, LockFileLiesInTheUsersOwnRuntimeFolder)
{
    const auto runtime = folder.getChildFile ("runtime");
    ASSERT_TRUE (runtime.createDirectory());
    const auto plainFile = folder.getChildFile ("plain");
    ASSERT_TRUE (plainFile.create());
    const auto lockName = SharedSettingsFile::lockNameForPath (userFile.getFullPathName());

    // The runtime folder is used if the variable gives an absolute path to an existing folder.
    // Otherwise, as with a relative path, a tilde, a plain file or a missing folder, the lock lies
    // beside the settings file. The set flag marks the row where the variable is absent.
    const struct
    {
        juce::String value;
        bool set;
        juce::File expectedFolder;
    } cases[] = {
        { {}, false, userFile.getParentDirectory() },
        { runtime.getFullPathName(), true, runtime },
        { "relative/runtime", true, userFile.getParentDirectory() },
        { "~/runtime", true, userFile.getParentDirectory() },
        { plainFile.getFullPathName(), true, userFile.getParentDirectory() },
        { folder.getChildFile ("missing").getFullPathName(), true, userFile.getParentDirectory() },
    };

    for (const auto& c : cases)
    {
        const ScopedEnvironment environment ("XDG_RUNTIME_DIR", c.set ? c.value.toRawUTF8() : nullptr);
        EXPECT_EQ (orvan::ui::detail::SettingsFileLock::lockFileFor (userFile, lockName), c.expectedFolder.getChildFile (lockName)) << c.value;

        // The file takes its lock where it was made to.
        SharedSettingsFile file (userFile, allUsersFile);
        EXPECT_EQ (file.getLockFile(), c.expectedFolder.getChildFile (lockName)) << c.value;
        // A real transaction runs here, so the next line can show that the lock file was created
        // in the expected folder, not merely named there.
        EXPECT_TRUE (SharedSettings (std::make_shared<SharedSettingsFile> (userFile, allUsersFile)).setValue ("checkForUpdates", false)) << c.value;
        EXPECT_TRUE (c.expectedFolder.getChildFile (lockName).existsAsFile()) << c.value;
        // Several rows expect the same folder; a lock file left over from one would let the next
        // pass its existence check without creating anything.
        c.expectedFolder.getChildFile (lockName).deleteFile();
    }
}

TEST_F (SharedSettingsFileTest, LockThatCannotBeTakenFailsTheTransactionAndWritesNothing)
{
    SharedSettings settings (makeFile());
    // Puts a known value in memory and on disk, so that a refused transaction can be seen to
    // change neither.
    ASSERT_TRUE (settings.setValue ("tooltipsOffHintShown", 1));
    const auto onDisk = userFile.loadFileAsString();
    const auto lockFile = settings.getFile().getLockFile();
    const auto path = lockFile.getFullPathName().toStdString();
    const auto target = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (target.create());

    // Each block puts an obstacle at the lock path. It returns -1 if there is nothing to close, a
    // descriptor if there is, and -2 if the obstacle could not be set up, which would make the
    // checks meaningless.
    const struct
    {
        const char* label;
        std::function<int()> block; // returns a descriptor to close afterwards, or -1
    } cases[] = {
        { "a folder", [&]
          { return ::mkdir (path.c_str(), 0700) == 0 ? -1 : -2; } },
        { "a FIFO", [&]
          { return ::mkfifo (path.c_str(), 0600) == 0 ? -1 : -2; } },
        { "a link to a file", [&]
          { return ::symlink (target.getFullPathName().toRawUTF8(), path.c_str()) == 0 ? -1 : -2; } },
        { "a file locked by someone else", [&]
          {
              // flock belongs to the open file, not the process, so a lock taken through this
              // separate descriptor conflicts just as one held by another process would.
              const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
              return fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0 ? fd : -2; } },
    };

    for (const auto& c : cases)
    {
        // Clears what the last round left at the path, be it folder, FIFO, link or file. A link is
        // removed itself, so its target stays for the size check.
        std::filesystem::remove_all (path);
        const int held = c.block();
        ASSERT_NE (held, -2) << c.label;

        EXPECT_FALSE (settings.setValue ("tooltipsOffHintShown", 2)) << c.label;
        EXPECT_FALSE (settings.reload()) << c.label;
        EXPECT_EQ (settings.getTooltipsOffHintShown(), 1) << c.label;
        EXPECT_EQ (userFile.loadFileAsString(), onDisk) << c.label;
        EXPECT_EQ (target.getSize(), 0) << c.label;

        // Closing the descriptor also releases its lock.
        if (held >= 0)
            ::close (held);
    }

    // Once a plain lock file can be had again, transactions work.
    std::filesystem::remove_all (path);
    EXPECT_TRUE (settings.setValue ("tooltipsOffHintShown", 2));
    EXPECT_EQ (storedValue ("tooltipsOffHintShown"), "2");
}

TEST_F (SharedSettingsFileTest, WriteThatCannotBeFlushedToTheDiskFails)
{
    SharedSettings settings (makeFile());
    ASSERT_TRUE (settings.setValue ("tooltipsOffHintShown", 1));

    {
        const velmora::test::FolderFlushFailure failingDisk;
        // False here does not mean the file is unchanged: the replacement happened, but flushing
        // it to the disk failed.
        EXPECT_FALSE (settings.setValue ("tooltipsOffHintShown", 2));
        // Shows that a flush was really refused, so the false above has the intended cause.
        EXPECT_GT (failingDisk.refused(), 0);
    }

    // The new file did take the old one's place; memory says what is there.
    EXPECT_EQ (storedValue ("tooltipsOffHintShown"), "2");
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 2);
    EXPECT_FALSE (settings.getFile().getUserFile()->needsToBeSaved());
    // One failed flush must not block later writes through the same handle.
    EXPECT_TRUE (settings.setValue ("tooltipsOffHintShown", 3));
}

TEST_F (SharedSettingsFileTest, ReadersOnOtherThreadsAndReloadsDoNotRace)
{
    writeText (userFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"showTooltips\" val=\"0\"/></PROPERTIES>\n");
    SharedSettings settings (makeFile());
    ASSERT_FALSE (settings.getBool ("showTooltips"));

    std::atomic<bool> done { false };
    // Atomic counters, because the reader thread writes them while this one polls. The verdict is
    // left to the end of the test.
    std::atomic<int> wrong { 0 }, reads { 0 };
    std::thread reader ([&]
                        {
                            while (! done.load())
                            {
                                // The file says 0 throughout, so true could come just from the
                                // default, seen if a reload emptied the values before filling them
                                // again.
                                if (settings.getBool ("showTooltips"))
                                    ++wrong;
                                ++reads;
                            } });

    int reloads = 0;
    for (int i = 0; i < 200; ++i)
        reloads += settings.reload() ? 1 : 0;

    // The reloads may finish before the reader gets any time. Waiting for 100 reads keeps the test
    // from passing without having read anything.
    while (reads.load() < 100)
        std::this_thread::yield();

    // Has to come before the join, or the reader would loop forever.
    done = true;
    reader.join();

    EXPECT_EQ (reloads, 200);
    EXPECT_EQ (wrong.load(), 0);
}
