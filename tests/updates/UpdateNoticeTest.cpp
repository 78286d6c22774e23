/*
 * Drives the update chip (UpdateNotice) and its card (UpdateCard) through answers planted in the
 * shared settings, and through real checks against a local server or a lookup that hangs. The
 * fixture gives each test its own product code, and with it its own settings keys, which its
 * destructor removes. A notice is built from a card and a config, so the answer has to be planted
 * before that; button clicks then need the message loop to run. Links are caught by replacing
 * UpdateNotice::launcher, while the last test runs the real launcher and looks through /proc for
 * helpers left behind.
 */
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/BlockedLookup.h"
#include "support/DisplayInput.h"
#include "support/DisplayWake.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/Snapshot.h"
#include "support/TemporaryFolder.h"
#include "support/WindowManager.h"
#include "updates/UpdateNotice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace velmora::test;
using tarvel::updates::UpdateCard;
using tarvel::updates::UpdateNotice;
using tarvel::updates::UpdateNoticeConfig;

// The counter lives as long as the process, so fixtures get Ntc1, Ntc2 and so on, and an answer
// planted by one test sits under keys that no other test reads.
juce::String freshProductCode()
{
    static int serial = 0;
    return "Ntc" + juce::String (++serial);
}

/** The URLs handed to the browser while it lives. */
struct LaunchRecorder
{
    // The new launcher captures this, so the recorder has to stay where it is until its destructor
    // puts the old launcher back. Nested recorders must end in reverse order, or an outer launcher
    // would be restored too early.
    LaunchRecorder()
    {
        previous = UpdateNotice::launcher;
        UpdateNotice::launcher = [this] (const juce::String& url)
        {
            urls.add (url);
            return true;
        };
    }
    ~LaunchRecorder() { UpdateNotice::launcher = previous; }

    std::function<bool (const juce::String&)> previous;
    juce::StringArray urls;
};

class UpdateNoticeTest : public ::testing::Test
{
public:
    // Removes the keys that cache() writes and also those a notice may add, such as the dismissed
    // version. The save at the end puts the removal on the disk now. This body runs before the
    // members go, so settings and code can still be used here.
    ~UpdateNoticeTest() override
    {
        for (const auto* name : { "latest", "page", "download", "checkedAt", "dismissed" })
            userFile().removeValue ("updates." + code + "." + name);
        userFile().saveIfNeeded();
    }

    // Plants an answer as if a check had just ended. Leaving out the download clears one planted
    // earlier, and a dismissed version is left alone, which the test of the Later button depends
    // on. It calls no save itself.
    void cache (const juce::String& latest, const juce::String& download = {})
    {
        userFile().setValue ("updates." + code + ".latest", latest);
        userFile().setValue ("updates." + code + ".download", download);
        userFile().setValue ("updates." + code + ".checkedAt", juce::String (juce::Time::currentTimeMillis()));
    }

    // The tests choose their planted versions around 2.1.20. The default origin lies under
    // .invalid, a domain reserved so that it never resolves, so a check that did start would reach
    // no host.
    UpdateNoticeConfig config (const juce::String& origin = "https://updates.example.invalid") const { return { code, "2.1.20", origin }; }

    /** The shared settings' user file, held open for the test. */
    juce::PropertiesFile& userFile() { return *settings.getFile().getUserFile(); }

    orvan::ui::SharedSettings settings;
    const juce::String code = freshProductCode();
};

//==============================================================================
TEST_F (UpdateNoticeTest, ACachedNewerVersionIsOfferedBeforeAnyRequest)
{
    cache ("2.2.0", "https://updates.example.invalid/get/2.2.0");
    UpdateCard card;
    UpdateNotice notice (card, config());

    // No message loop has run since the notice was built, so what is checked here must have come
    // from the cache inside the constructor.
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getText(), "UPDATE 2.2.0");
    EXPECT_TRUE (card.isOffering());
    EXPECT_EQ (card.downloadButton.getButtonText(), "Download 2.2.0");
    EXPECT_TRUE (card.downloadButton.isVisible());
    EXPECT_TRUE (card.laterButton.isVisible());
    EXPECT_EQ (card.getInfo().currentVersion, "2.1.20");

    // Not newer, or nothing cached: no chip.
    for (const auto* latest : { "2.1.20", "2.0", "" })
    {
        SCOPED_TRACE (latest);
        // The three rounds are the same version, an older one with fewer parts, and none. Each
        // needs a new card and notice, since the point is what a notice shows when it is built.
        cache (latest);
        UpdateCard otherCard;
        UpdateNotice other (otherCard, config());
        EXPECT_FALSE (other.isVisible());
        EXPECT_TRUE (other.getText().isEmpty());
        EXPECT_FALSE (otherCard.laterButton.isVisible());
    }
}

// Runs through three lives of the notice on the same settings: one that dismisses 2.2.0, one that
// finds it dismissed, and one that finds a newer version.
TEST_F (UpdateNoticeTest, LaterSetsTheVersionAsideUntilANewerOneComes)
{
    cache ("2.2.0");
    {
        UpdateCard card;
        UpdateNotice notice (card, config());
        card.open();
        // triggerClick only posts a message, so nothing has changed when it returns. The loop
        // below has to run before the results can be checked.
        card.laterButton.triggerClick();
        runMessageLoopUntil ([&] { return ! notice.isVisible(); }, 1000);
        EXPECT_FALSE (notice.isVisible());
        EXPECT_FALSE (card.laterButton.isVisible());
        EXPECT_TRUE (card.isOpen()) << "the card stays open";
        EXPECT_EQ (userFile().getValue ("updates." + code + ".dismissed"), "2.2.0");
    }

    {
        UpdateCard card;
        UpdateNotice notice (card, config());
        EXPECT_FALSE (notice.isVisible()) << "hidden after a restart";
    }

    // The dismissed key still says 2.2.0 here. The chip comes back because the dismissal holds for
    // that one version and not for updates as a whole.
    cache ("2.3.0");
    UpdateCard card;
    UpdateNotice notice (card, config());
    EXPECT_EQ (notice.getText(), "UPDATE 2.3.0");
}

// Each row plants a download link and clicks the button; opened is the link the browser must get,
// or null when the notice must fall back to the origin's downloads page. Hosts compare without
// regard to case, and an accepted link is passed on as it was spelled. Ports 443 and 65535 are
// taken, while 0, 65536, 0000443 and +443 are refused. A host that merely begins with the right
// name, or has it before an @, is refused too.
TEST_F (UpdateNoticeTest, OnlyTheServicesOwnHttpsUrlsAreOpened)
{
    const juce::String page = "https://updates.example.invalid/downloads";
    const struct
    {
        const char* download;
        const char* opened;
    } table[] = {
        { "https://updates.example.invalid/get/2.2.0", "https://updates.example.invalid/get/2.2.0" },
        { "https://UPDATES.example.invalid/get?v=2.2.0&os=linux", "https://UPDATES.example.invalid/get?v=2.2.0&os=linux" },
        { "", nullptr },
        { "http://updates.example.invalid/get/2.2.0", nullptr },
        { "https://elsewhere.invalid/get/2.2.0", nullptr },
        { "https://updates.example.invalid.elsewhere.invalid/get", nullptr },
        { "https://updates.example.invalid@elsewhere.invalid/get", nullptr },
        { "https://updates.example.invalid:443/get", "https://updates.example.invalid:443/get" },
        { "https://updates.example.invalid:65535/get", "https://updates.example.invalid:65535/get" },
        { "https://updates.example.invalid:443.evil.example/", nullptr },
        { "https://updates.example.invalid:443.evil.example", nullptr },
        { "https://updates.example.invalid:evil.example/", nullptr },
        { "https://updates.example.invalid:/get", nullptr },
        { "https://updates.example.invalid:0/get", nullptr },
        { "https://updates.example.invalid:65536/get", nullptr },
        { "https://updates.example.invalid:0000443/get", nullptr },
        { "https://updates.example.invalid:+443/get", nullptr },
        { "https://updates.example.invalid/$(touch /tmp/x)", nullptr },
        { "https://updates.example.invalid/`id`", nullptr },
        { "https://updates.example.invalid/a\"b", nullptr },
        { "https://updates.example.invalid/a'b", nullptr },
        { "https://updates.example.invalid/a b", nullptr },
        { "https://updates.example.invalid/a\\b", nullptr },
        { "file:///etc/passwd", nullptr },
        { "updates.example.invalid/get", nullptr },
    };

    LaunchRecorder browser;
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.download);
        cache ("2.2.0", row.download);
        UpdateCard card;
        UpdateNotice notice (card, config());
        card.downloadButton.triggerClick();
        runMessageLoopUntil ([&] { return browser.urls.size() > 0; }, 1000);
        // One click must open exactly one link. An assertion is used because the next line reads
        // the first entry.
        ASSERT_EQ (browser.urls.size(), 1);
        EXPECT_EQ (browser.urls[0], row.opened != nullptr ? juce::String (row.opened) : page);
        // The recorder serves all rows. If the link stayed in the list, the next row's wait would
        // end at once on the old one.
        browser.urls.clear();
    }

    // The origin and its slash are 32 characters, so the whole link has 2132 and is refused. Its
    // first 2048 characters hold the same kind of text and are accepted, so length alone makes the
    // difference.
    const auto longUrl = "https://updates.example.invalid/" + juce::String::repeatedString ("a", 2100);
    EXPECT_FALSE (UpdateNotice::isTrustedUrl (longUrl, "https://updates.example.invalid"));
    EXPECT_TRUE (UpdateNotice::isTrustedUrl (longUrl.substring (0, 2048), "https://updates.example.invalid"));
}

/** Under a window manager of its own, which changes every window on the
    display: run alone (the name says so). */
class UpdateNoticeRealFocus : public UpdateNoticeTest
{
};

TEST_F (UpdateNoticeRealFocus, AWindowThatIsNotOnScreenOrMinimisedAsksNothing)
{
    const ScopedEnvironment enabled ("TARVEL_NO_UPDATE_CHECK", nullptr);
    // The check's worker runs at the lowest priority: on a busy machine it
    // may wait seconds for a core, also between connecting and asking. The
    // server and the attempt wait for it as long as the test does.
    constexpr int patienceSeconds = 30;
    // Answers each request with a 404, which the checker counts as a failure. That count is how
    // the test later knows that an attempt took place.
    LocalHttpServer server ([] (const std::string&)
                            { return HttpReply { 404, "Not Found", {}, "" }; },
                            nullptr,
                            patienceSeconds);

    juce::Component window;
    window.setSize (300, 100);
    UpdateCard card;
    UpdateNotice notice (card, config (server.url ("")));
    auto& checker = notice.getChecker();
    // Puts the old limit back when the test ends. It is declared after the notice, so it goes
    // first and writes to a checker that the notice still holds.
    const juce::ScopedValueSetter<int> patientAttempt (checker.requestLimitMs, patienceSeconds * 1000);
    // addChildComponent leaves the notice's own visibility as it is. With nothing cached it has no
    // chip to show, and it still has to ask once the window is on screen.
    window.addChildComponent (notice);

    // An attempt shows on the message thread from the moment it starts, so
    // what the worker has done yet does not matter: it runs until the 404 is
    // counted as a failure.
    const auto failures = checker.getFailureCount();
    // Any one of the three signs is enough: an attempt under way, one already counted as failed,
    // or a request at the server. An attempt that begins and ends between two polls is therefore
    // still noticed.
    const auto asked = [&]
    { return checker.isRunning() || checker.getFailureCount() != failures || ! server.requests().empty(); };

    runMessageLoopFor (800);
    EXPECT_FALSE (asked()) << "not on screen";

    // The window goes on screen and is minimised before the notice joins it,
    // so no tick can come between.
    window.removeChildComponent (&notice);
    // Declared after the window, so it ends before the window does. The removal from the desktop
    // at the end of the test therefore still happens with the manager running.
    const ScopedWindowManager windowManager;
    ASSERT_TRUE (windowManager.isRunning());
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // Minimising is a request to the window manager, so the manager has to have taken the window
    // in before it can act on one.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return isShownByWindowManager (peer->getNativeHandle()); },
                                      10000))
        << "the window manager took the window in";
    peer->setMinimised (true);
    // (The request waits in the display connection's buffer until JUCE next reads from it.)
    wakeWindowEvents (peer->getNativeHandle());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return peer->isMinimised(); },
                                      10000))
        << "the window manager minimised the window";
    window.addChildComponent (notice);
    runMessageLoopFor (800);
    EXPECT_FALSE (asked()) << "minimised";

    peer->setMinimised (false);
    wakeWindowEvents (peer->getNativeHandle());
    ASSERT_TRUE (runMessageLoopUntil (asked, 10000)) << "on screen again";
    // The wait is 35 seconds against an attempt limit of 30, so a slow attempt reaches its own end
    // before this gives up.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return ! checker.isRunning(); },
                                      (patienceSeconds + 5) * 1000));
    ASSERT_EQ (server.requests().size(), 1u);
    // The space at the end closes the request target, so a further query parameter after the
    // version would fail the test.
    EXPECT_TRUE (juce::String (server.requests()[0]).startsWith ("GET /api/updates?product=" + code + "&platform=linux&version=2.1.20 "));
    window.removeFromDesktop();
}

// The lookup never returns, so an editor that waited for its worker would hang as it closes. The
// test times the closing and then checks that the lookup is still blocked.
TEST_F (UpdateNoticeTest, ClosingTheEditorWhileALookupHangsReturnsAtOnce)
{
    const ScopedEnvironment enabled ("TARVEL_NO_UPDATE_CHECK", nullptr);
    BlockedLookup lookup;
    {
        // The editor's notice takes this same checker; the test lets go of it
        // once the request waits for its lookup, so closing the editor ends it.
        auto checker = tarvel::updates::Checker::getShared();
        // Has to be set before the editor exists, because the editor's notice may start its check
        // as soon as the window shows.
        checker->lookUp = lookup.lookUp();

        VelmoraAudioProcessor processor;
        auto editor = std::make_unique<VelmoraAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return lookup.entered() == 1; }, 5000));
        ASSERT_TRUE (checker->isRunning());
        // With this reference gone, the editor's notice is left holding the checker, so the timed
        // reset below includes the checker's own end.
        checker.reset();

        const auto closing = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 100.0) << "the lookup blocks for ever";
    }
    EXPECT_EQ (lookup.left(), 0) << "still blocked, abandoned";
}

TEST_F (UpdateNoticeTest, ClicksReturnAndSpaceOpenTheCardAndAPressOutsideClosesIt)
{
    cache ("2.2.0");
    juce::Component window;
    window.setSize (800, 500);
    UpdateCard card;
    UpdateNotice notice (card, config());
    window.addAndMakeVisible (notice);
    window.addChildComponent (card);
    // The card component fills the window and draws its panel in the middle, which is how it
    // receives presses that land outside the panel.
    card.setBounds (window.getLocalBounds());
    notice.setBounds (10, 10, 118, 24);
    int opened = 0;
    notice.onClick = [&] { ++opened; card.open(); };

    EXPECT_TRUE (notice.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (notice.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (notice.keyPressed (juce::KeyPress ('a')));
    // Return and space each ran onClick straight from keyPressed, with no message loop between.
    // The letter was left unhandled and added nothing.
    EXPECT_EQ (opened, 2);
    ASSERT_TRUE (card.isOpen());
    ASSERT_TRUE (card.isVisible());

    // The panel is centred: (800 - 460) / 2 = 170 and (500 - 164) / 2 = 168. The buttons keep 26
    // from its sides, and Later starts 10 after Download ends at 395.
    const auto cardBounds = card.getCardBounds();
    EXPECT_EQ (cardBounds, juce::Rectangle<int> (170, 168, 460, 164)) << "centred, 460 wide";
    EXPECT_EQ (card.closeButton.getBounds(), juce::Rectangle<int> (170 + 460 - 110, 168 + 22, 84, 26));
    EXPECT_EQ (card.downloadButton.getBounds(), juce::Rectangle<int> (196, 168 + 62 + 38, 199, 30));
    EXPECT_EQ (card.laterButton.getBounds(), juce::Rectangle<int> (405, 168 + 62 + 38, 110, 30));

    // Calls mouseDown directly, so no window or hit test is needed. The card starts at the
    // window's corner, so card and window coordinates are the same.
    const auto press = [&card] (juce::Point<int> at)
    {
        card.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &card, &card,
                                          juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1, false));
    };
    press (cardBounds.getCentre());
    EXPECT_TRUE (card.isOpen()) << "a press on the card";
    press ({ 5, 5 });
    EXPECT_FALSE (card.isOpen()) << "a press outside";

    card.setSize (380, 300);
    EXPECT_EQ (card.getCardBounds().getWidth(), 320) << "a narrow window";
}

TEST_F (UpdateNoticeTest, TheChipAndTheCardInTheWindow)
{
    // On the disk: the window reloads the settings as it opens.
    juce::NamedValueSet answer;
    // The real editor looks under its own product code, not the fixture's, so the fixture's
    // destructor does not remove these keys. The end of the test blanks them instead.
    answer.set ("updates.Vlm1.latest", "2.2.0");
    answer.set ("updates.Vlm1.checkedAt", juce::String (juce::Time::currentTimeMillis()));
    ASSERT_TRUE (settings.getFile().writeValues (answer));

    VelmoraAudioProcessor processor;
    VelmoraAudioProcessorEditor editor (processor);
    for (int i = 0; i < 3; ++i)
        editor.updateFrame (16.0f);
    editor.addToDesktop (0);
    editor.setVisible (true);
    // Steps the animation by hand, 45 frames of 16 ms or 720 ms in all, so the picture does not
    // depend on how fast the machine is.
    for (int i = 0; i < 45; ++i)
        editor.updateFrame (16.0f);

    auto& notice = editor.getUpdateNotice();
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getBounds(), editor.getUpdateChipArea());
    const auto chip = editor.createComponentSnapshot (notice.getBounds().expanded (6));
    EXPECT_GT (countPixels (chip, chip.getBounds(), [] (juce::Colour c) { return c.getBrightness() > 0.8f; }), 30) << "the chip's text";
    writePng (chip, "update-chip");

    notice.onClick();
    ASSERT_TRUE (editor.getUpdateCard().isOpen());
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    writePng (image, "update-card");
    const auto card = editor.getUpdateCard().getCardBounds();
    EXPECT_LT (image.getPixelAt (20, 400).getBrightness(), 0.2f) << "the window darkened behind the card";
    EXPECT_GT (countPixels (image, card.withHeight (70), [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 120; }), 10) << "the accent heading";

    // The window leaves the desktop before the answer is blanked. Without the blanking, 2.2.0
    // would still be on offer to whatever next opens an editor with these settings.
    editor.removeFromDesktop();
    answer.set ("updates.Vlm1.latest", "");
    answer.set ("updates.Vlm1.checkedAt", "0");
    EXPECT_TRUE (settings.getFile().writeValues (answer));
}
} // namespace

namespace
{
/** How many children of this process of a name there are: running (or
    sleeping) when zombies is false, ended but never collected when true. */
int childrenNamed (const std::string& name, bool zombies)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        // Process folders in /proc have names made of digits alone; the other entries describe the
        // system.
        if (! juce::String (entry.path().filename().string()).containsOnly ("0123456789"))
            continue;
        const auto stat = velmora::test::readBytes (entry.path() / "stat");
        // A stat line reads like "812 (xdg-open) Z 640 ...". The name may itself contain a
        // bracket, so its end is the last one in the line. The state then stands two characters
        // after that bracket and the parent's number four after it.
        const auto open = stat.find ('('), close = stat.rfind (')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        const auto comm = stat.substr (open + 1, close - open - 1);
        const auto state = stat[close + 2];
        const auto parent = std::atoi (stat.c_str() + close + 4);
        // Comparing the two truth values lets one test serve both questions: Z counts only when
        // zombies are wanted, and other states only when they are not.
        if (parent == (int) getpid() && comm == name && (state == 'Z') == zombies)
            ++count;
    }
    return count;
}

// Needs the real launcher, so no LaunchRecorder may be alive here. The helper is a shell script,
// yet Linux lists it under the script's own name, which is what childrenNamed looks for.
TEST (UpdateBrowserLaunch, TheBrowserHelperIsCollectedWhenItEnds)
{
    // A stand-in for xdg-open that notes its argument and ends at once.
    velmora::test::TemporaryFolder folder;
    const auto helper = folder.file ("xdg-open");
    ASSERT_TRUE (velmora::test::writeBytes (helper, "#!/bin/sh\necho \"$1\" >> \"" + folder.file ("opened") + "\"\n"));
    ASSERT_EQ (chmod (helper.c_str(), 0755), 0);
    // Copied into a string because the pointer from getenv may not survive the change to PATH on
    // the next line.
    const std::string path = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "/usr/bin:/bin";
    const velmora::test::ScopedEnvironment searchPath ("PATH", (folder.path().string() + ":" + path).c_str());

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (UpdateNotice::launcher ("https://updates.example.invalid/get?n=" + juce::String (i)));

    // The helpers run side by side and may append in any order, so the checks use the number of
    // lines and a search, not positions.
    const auto opened = [&] { return juce::StringArray::fromLines (juce::String (velmora::test::readBytes (folder.file ("opened"))).trim()); };
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&] { return opened().size() == 3; }, 5000));
    EXPECT_TRUE (opened().contains ("https://updates.example.invalid/get?n=2"));
    // Waiting for the running ones first matters: while a helper still runs there is no zombie to
    // find, and the check below would pass too early.
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([] { return childrenNamed ("xdg-open", false) == 0; }, 5000)) << "the helpers ended";
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([] { return childrenNamed ("xdg-open", true) == 0; }, 2000)) << childrenNamed ("xdg-open", true) << " zombies";
}
} // namespace
