/*
 * Tests when tooltip cards appear, change and go, and how hosts tie them to stored settings and
 * menus. Most timing rules are checked by calling getTipFor() directly with a clock, pointer and
 * button state that the test sets, so no real time passes. The later tests move the real pointer
 * and run the message loop, to cover the window's own polling. All of them share a fixture that
 * stores default settings and shows a small editor before the test body runs; hosts read those
 * settings when they are built, so a test changes a setting first and builds its host afterwards.
 */
#include "support/MessageLoop.h"
#include "support/PointerMotion.h"
#include "support/Snapshot.h"
#include "ui_kit/SharedSettings.h"
#include "ui_kit/TooltipCardWindow.h"
#include "ui_kit/TooltipHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace orvan::ui;

namespace
{
const juce::String emDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
// Compared in full with the hint on the card, so it has to match the window's wording to the
// letter.
const juce::String hintText = juce::String::fromUTF8 ("Turn tooltips off in the options menu (\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2).");

/** A small editor-like window with a few controls, shown on the (virtual) desktop. */
struct TestEditor : public juce::Component
{
    TestEditor()
    {
        gain.setTooltip ("GAIN" + emDash + "adds level. Up to 12 dB.");
        mix.setTooltip ("MIX" + emDash + "blends dry and wet.");
        knob.setTooltip ("DRIVE" + emDash + "sets the drive.");
        addAndMakeVisible (gain);
        addAndMakeVisible (mix);
        addAndMakeVisible (knob);
        // Setting the size runs resized(), which places the three controls.
        setSize (600, 400);
    }

    // The tests rely on these numbers. (140, 112) is the centre of gain, (340, 112) the centre of
    // mix, and (500, 350) lies over no control.
    void resized() override
    {
        gain.setBounds (100, 100, 80, 24);
        mix.setBounds (300, 100, 80, 24);
        knob.setBounds (100, 250, 60, 60);
    }

    // The tint test expects this fill colour back from the window's tint provider.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff202838)); }

    // Waits at most two seconds for the process to come to the front and does not report the
    // outcome; the fixture checks it afterwards.
    void show()
    {
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setTopLeftPosition (100, 100);
        setVisible (true);
        toFront (true);
        velmora::test::runMessageLoopUntil ([]
                                            { return juce::Process::isForegroundProcess(); },
                                            2000);
    }

    juce::TextButton gain { "Gain" }, mix { "Mix" };
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
};

/** Drives a card window with a clock, a mouse and buttons of the test's own. */
struct DrivenWindow
{
    // The callbacks hold a pointer to this object, so it must stay where it was built and not be
    // copied or moved.
    explicit DrivenWindow (juce::Component& parent)
        : window (&parent, 850)
    {
        window.clock = [this]
        { return now; };
        window.mousePosition = [this]
        { return mouse; };
        window.mouseButtonsDown = [this]
        { return buttons; };
    }

    // One poll, made by hand. The control under the pointer is whatever is passed in; the mouse
    // member supplies positions for measuring movement, so a test that changes control sets both.
    juce::String poll (juce::Component& c) { return window.getTipFor (c); }

    /** Polls every 50 ms for the given time, returning the last answer. */
    juce::String rest (juce::Component& c, int ms)
    {
        juce::String last;
        for (int t = 0; t <= ms; t += 50)
        {
            last = poll (c);
            now += 50;
        }
        return last;
    }

    juce::uint32 now = 100000;
    juce::Point<float> mouse { 140.0f, 112.0f };
    bool buttons = false;
    // Declared last so that it is destroyed first, while the clock, mouse and button values its
    // callbacks read still exist.
    TooltipCardWindow window;
};

class TooltipWindowTest : public ::testing::Test
{
protected:
    /** Tests change the stored tooltip choices; each starts from, and leaves,
        the defaults. */
    static void storeDefaultTooltipSettings()
    {
        SharedSettings settings;
        settings.setValue ("showTooltips", true);
        settings.setValue ("checkForUpdates", true);
        settings.setValue ("tooltipsOffHintShown", 0);
    }

    void TearDown() override { storeDefaultTooltipSettings(); }

    // The defaults are stored here as well as in TearDown(), because a run that was stopped midway
    // leaves its changes behind.
    void SetUp() override
    {
        storeDefaultTooltipSettings();
        editor.show();
        // Skipping here keeps the test body from running and sets a missing foreground window
        // apart from a failed test. TearDown() still runs.
        if (! juce::Process::isForegroundProcess())
            GTEST_SKIP() << "the window system never made this process active";
    }

    TestEditor editor;
};
} // namespace

TEST_F (TooltipWindowTest, AFirstHoverGetsAFullCardWithTheHintAfterTheRest)
{
    DrivenWindow d (editor);
    d.window.hintBudget = 1;
    int hints = 0;
    d.window.onHintShown = [&]
    { ++hints; };

    // The first poll on a control just starts its rest; the times below count from here. 800 ms is
    // too short, and 860 ms is past the 850 given to the window.
    EXPECT_TRUE (d.poll (editor.gain).isEmpty());
    d.now += 800;
    EXPECT_TRUE (d.poll (editor.gain).isEmpty()) << "before 850 ms";
    d.now += 60;
    const auto card = d.poll (editor.gain);
    ASSERT_TRUE (card.isNotEmpty());
    const auto parts = decodeTip (card);
    EXPECT_EQ (parts.heading, juce::String ("GAIN"));
    EXPECT_EQ (parts.lead, juce::String ("Adds level."));
    EXPECT_EQ (parts.detail, juce::String ("Up to 12 dB."));
    EXPECT_EQ (parts.hint, hintText);
    // Showing the hint calls back once and takes one from the budget.
    EXPECT_EQ (hints, 1);
    EXPECT_EQ (d.window.hintBudget, 0);

    // The card stays while the mouse stays within 10 px, then goes.
    d.mouse += { 8.0f, 3.0f };
    EXPECT_EQ (d.poll (editor.gain), card);
    // Distance counts from where the card appeared, not from the previous poll. The first move is
    // about 8.5 px away. This one adds only 6 px but brings the total to (14, 3), about 14.3 px,
    // so the card goes.
    d.mouse += { 6.0f, 0.0f };
    EXPECT_TRUE (d.poll (editor.gain).isEmpty());
}

TEST_F (TooltipWindowTest, ASeenTipGetsACompactCardAfterTheLongerRest)
{
    DrivenWindow d (editor);
    ASSERT_TRUE (d.rest (editor.gain, 900).isNotEmpty());

    // Away to nothing, past the recent window, and back.
    d.poll (editor);
    d.now += 2000;
    d.poll (editor.gain);
    d.now += 1700;
    EXPECT_TRUE (d.poll (editor.gain).isEmpty()) << "a seen tip waits 1800 ms";
    d.now += 150;
    const auto parts = decodeTip (d.poll (editor.gain));
    EXPECT_EQ (parts.heading, juce::String ("GAIN"));
    // The compact card keeps the heading but drops the detail, which the first card for this tip
    // did show.
    EXPECT_TRUE (parts.detail.isEmpty());
    EXPECT_TRUE (parts.hint.isEmpty());
}

TEST_F (TooltipWindowTest, ANewTipSoonAfterACardShowsFaster)
{
    DrivenWindow d (editor);
    ASSERT_TRUE (d.rest (editor.gain, 900).isNotEmpty());

    d.mouse = { 340.0f, 112.0f };
    // The same poll also starts the rest on mix, so 420 ms later both the rest and the time since
    // the last card are 420 ms.
    d.poll (editor.mix); // the gain card ends now
    d.now += 420;
    EXPECT_TRUE (d.poll (editor.mix).isNotEmpty()) << "recent: 400 ms";

    // A rest that reaches 400 ms only after the recent window falls back to 850 ms.
    DrivenWindow late (editor);
    ASSERT_TRUE (late.rest (editor.gain, 900).isNotEmpty());
    late.mouse = { 500.0f, 350.0f };
    late.poll (editor); // the card ends; nothing under the mouse has a tip
    // Counted from the end of the card, the rest on mix starts at 600 ms and is checked at 1010
    // ms. It has then lasted 410 ms, enough for the short delay but too late to use it. The final
    // check comes after 860 ms of rest, past the normal 850.
    late.now += 600;
    late.mouse = { 340.0f, 112.0f };
    late.poll (editor.mix); // the rest on the new tip starts
    late.now += 410;
    EXPECT_TRUE (late.poll (editor.mix).isEmpty()) << "no longer recent: 850 ms apply";
    late.now += 450;
    EXPECT_TRUE (late.poll (editor.mix).isNotEmpty());
}

TEST_F (TooltipWindowTest, DriftUpToThreePixelsKeepsTheRestMoreRestartsIt)
{
    DrivenWindow d (editor);
    d.poll (editor.gain);
    d.now += 500;
    d.mouse += { 2.0f, 2.0f }; // 2.8 px
    // Drift is noticed when the window polls, so the move needs a poll of its own. Here the rest
    // keeps its start and reaches 500 + 400 = 900 ms.
    d.poll (editor.gain);
    d.now += 400;
    EXPECT_TRUE (d.poll (editor.gain).isNotEmpty());

    DrivenWindow e (editor);
    e.poll (editor.gain);
    e.now += 500;
    e.mouse += { 3.0f, 1.0f }; // 3.2 px
    // This move restarts the rest at 500 ms. The next check therefore sees 400 ms, and the one
    // after it 900 ms.
    e.poll (editor.gain);
    e.now += 400;
    EXPECT_TRUE (e.poll (editor.gain).isEmpty());
    e.now += 500;
    EXPECT_TRUE (e.poll (editor.gain).isNotEmpty());
}

TEST_F (TooltipWindowTest, AClickHidesTheCardAndBlocksThatControlUntilTheMouseLeaves)
{
    DrivenWindow d (editor);
    ASSERT_TRUE (d.rest (editor.gain, 900).isNotEmpty());

    d.buttons = true;
    EXPECT_TRUE (d.poll (editor.gain).isEmpty());
    d.buttons = false;
    // Far beyond the 1200 ms block that follows a click, so the silence comes from the block on
    // this control alone.
    d.now += 5000;
    EXPECT_TRUE (d.rest (editor.gain, 2000).isEmpty()) << "the clicked control stays quiet";

    // Another control: blocked for 1200 ms after the click, then normal again.
    DrivenWindow e (editor);
    e.poll (editor.gain);
    e.buttons = true;
    e.poll (editor.gain);
    e.buttons = false;
    e.mouse = { 340.0f, 112.0f };
    e.poll (editor.mix);
    // 900 ms on mix would be enough for a new tip, so the missing card shows the click block at
    // work. At 1300 ms the block is over as well.
    e.now += 900;
    EXPECT_TRUE (e.poll (editor.mix).isEmpty()) << "inside the click block";
    e.now += 400;
    EXPECT_TRUE (e.poll (editor.mix).isNotEmpty());
}

TEST_F (TooltipWindowTest, AChangedBodyIsRebuiltInPlaceWithoutSpendingAHint)
{
    DrivenWindow d (editor);
    d.window.hintBudget = 2;
    ASSERT_TRUE (d.rest (editor.gain, 900).isNotEmpty());
    EXPECT_EQ (d.window.hintBudget, 1);

    editor.gain.setTooltip ("GAIN" + emDash + "adds level. Up to 6 dB.");
    // The heading and the control are unchanged, so this is still the same tip. The very next poll
    // returns the new body without another rest, and the hint already paid for stays on the card.
    const auto parts = decodeTip (d.poll (editor.gain));
    EXPECT_EQ (parts.detail, juce::String ("Up to 6 dB."));
    EXPECT_EQ (parts.hint, hintText);
    EXPECT_EQ (d.window.hintBudget, 1);
}

TEST_F (TooltipWindowTest, TurningTipsOffStopsCards)
{
    DrivenWindow d (editor);
    d.window.setTooltipsEnabled (false);
    // 3000 ms is longer than the delay for new tips and the 1800 ms for seen ones, so neither can
    // explain the missing card.
    EXPECT_TRUE (d.rest (editor.gain, 3000).isEmpty());
    d.window.setTooltipsEnabled (true);
    // A card after 900 ms also shows that the tip was not marked as seen while tips were off; a
    // seen one would need 1800 ms.
    EXPECT_TRUE (d.rest (editor.gain, 900).isNotEmpty());
}

TEST_F (TooltipWindowTest, SeenKeysStopGrowingAt1024)
{
    DrivenWindow d (editor);
    for (int i = 0; i < 1030; ++i)
    {
        // A new heading makes a new key in each round. 1030 keys are six more than the limit, so a
        // set without a limit would end at 1030.
        editor.gain.setTooltip ("TIP " + juce::String (i) + emDash + "body.");
        d.rest (editor.gain, 900);
        d.poll (editor);
        d.now += 2000;
    }
    EXPECT_EQ (d.window.getTiming().seenTips.size(), 1024u);
}

TEST_F (TooltipWindowTest, ProvidersAnchorOnTheControlAndAvoidTheOthers)
{
    TooltipCardWindow window (&editor, 850);
    auto& lf = window.getCardLookAndFeel();

    // The providers work in the editor's coordinates: this point lies inside gain, and the anchor
    // equals the button's bounds in its parent.
    const auto anchor = lf.anchorProvider ("plain", { 110, 110 });
    ASSERT_TRUE (anchor.has_value());
    EXPECT_EQ (anchor->bounds, editor.gain.getBounds());
    EXPECT_TRUE (anchor->isControl);
    EXPECT_EQ (anchor->keepClear, 0.0f);

    const auto knobAnchor = lf.anchorProvider ("plain", { 120, 270 });
    ASSERT_TRUE (knobAnchor.has_value());
    // A slider asks for 20 px to stay clear, while the button above asks for none.
    EXPECT_EQ (knobAnchor->keepClear, 20.0f);

    EXPECT_FALSE (lf.anchorProvider ("plain", { 500, 350 }).has_value());

    // The control being described is left out, and so is the card window, itself a child of the
    // editor. The other two come in child order.
    const auto avoid = lf.avoidProvider (editor.gain.getBounds());
    ASSERT_EQ (avoid.size(), 2u);
    EXPECT_EQ (avoid[0].area, editor.mix.getBounds().toFloat());
    // The knob's own area is (100, 250, 60, 60). Its 20 px strips above and below make it start at
    // 230 and stand 60 + 40 = 100 px tall.
    EXPECT_EQ (avoid[1].area, juce::Rectangle<float> (100, 230, 60, 100));

    const auto tint = lf.tintProvider();
    ASSERT_TRUE (tint.has_value());
    // The provider should find the colour that paint() fills the editor with, within 12 steps per
    // channel.
    EXPECT_NEAR (tint->getRed(), 0x20, 12);
    EXPECT_NEAR (tint->getBlue(), 0x38, 12);
}

TEST_F (TooltipWindowTest, ARealMouseRestShowsACardBesideItsControl)
{
    TooltipHost host (editor);
    host.getWindow().hintBudget = 0;

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Glide onto the button in small steps, as a hand does.
    const auto target = editor.gain.getScreenBounds().getCentre();
    // Starts in the free space between gain and the knob, so the glide crosses no other control
    // with a tip.
    const auto start = target + juce::Point<int> (-60, 90);
    for (int step = 0; step <= 12; ++step)
    {
        // Multiplying before dividing makes the last step land exactly on the target. With whole
        // pixels, -90 / 12 first would give -7 and stop 6 px short.
        const auto p = start + (target - start) * step / 12;
        ASSERT_TRUE (velmora::test::movePointerTo (p.x, p.y));
        velmora::test::runMessageLoopFor (15);
    }
    // JUCE learns of the new position through the message loop, so the test waits until it reports
    // the button before judging the rest.
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return source.getComponentUnderMouse() == &editor.gain; },
                                                     1000))
        << "the pointer never reached the button";
    velmora::test::runMessageLoopFor (300);
    EXPECT_FALSE (host.getWindow().isVisible()) << "no card before the rest";

    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return host.getWindow().isVisible(); },
                                                     3000))
        << "no card appeared";

    // The window is a child of the editor, so its bounds compare directly with those of the
    // controls.
    const auto card = host.getWindow().getBounds();
    const auto gain = editor.gain.getBounds();
    EXPECT_FALSE (card.intersects (gain));
    EXPECT_FALSE (card.intersects (editor.mix.getBounds()));
    EXPECT_TRUE (editor.getLocalBounds().contains (card));
    // With gain's top edge at 100 and a gap of 8 px, the card should end at 92, give or take a
    // pixel of rounding.
    EXPECT_LE (std::abs (card.getBottom() + 8 - gain.getY()), 1) << "centred above the control";

    velmora::test::writePng (editor.createComponentSnapshot (editor.getLocalBounds()), "tooltip-in-editor");

    // Moving away hides it.
    const auto away = editor.getScreenBounds().getBottomRight() - juce::Point<int> (20, 20);
    velmora::test::movePointerTo (away.x, away.y);
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return ! host.getWindow().isVisible(); },
                                                     2000));
}

TEST_F (TooltipWindowTest, TheShowTooltipsItemSwitchesEveryEditorAndWritesTheSettingOnce)
{
    TestEditor second;
    second.show();
    // Two hosts on separate editors, since one menu action has to reach the windows of both.
    TooltipHost first (editor), other (second);
    ASSERT_TRUE (first.getWindow().areTooltipsEnabled());

    juce::PopupMenu menu;
    first.addOptionsItems (menu);
    // The items are copied out so that their actions can be run directly, without opening a menu.
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, juce::String ("OPTIONS"));
    EXPECT_TRUE (items[0].isSectionHeader);
    EXPECT_EQ (items[1].text, juce::String ("Show tooltips"));
    EXPECT_TRUE (items[1].isTicked);
    EXPECT_EQ (items[2].text, juce::String ("Check for updates"));
    EXPECT_TRUE (items[2].isTicked);

    items[1].action();
    EXPECT_FALSE (first.getWindow().areTooltipsEnabled());
    EXPECT_FALSE (other.getWindow().areTooltipsEnabled());
    SharedSettings settings;
    // Read through a separate settings object, so the choice must have been stored and not just
    // kept in the host.
    EXPECT_FALSE (settings.getBool ("showTooltips"));

    // "Check for updates" writes the opposite of what its menu showed.
    items[2].action();
    EXPECT_FALSE (settings.getBool ("checkForUpdates"));
    items[2].action();
    // The menu was built while the setting was on, so running the action again writes off again
    // instead of flipping the stored value.
    EXPECT_FALSE (settings.getBool ("checkForUpdates"));

    // A host built now starts with tips off.
    TooltipHost third (editor);
    EXPECT_FALSE (third.getWindow().areTooltipsEnabled());
}

TEST_F (TooltipWindowTest, HintBudgetComesFromTheStoredCount)
{
    SharedSettings settings;
    settings.setValue ("tooltipsOffHintShown", 2);
    TooltipHost host (editor);
    // Two hints already shown leave one of three.
    EXPECT_EQ (host.getWindow().hintBudget, 1);
    // Stands in for a card that has shown its hint. The host must store the new count, which the
    // next host then reads as a budget of 3 - 3 = 0.
    host.getWindow().onHintShown();
    EXPECT_EQ (settings.getTooltipsOffHintShown(), 3);

    TooltipHost later (editor);
    EXPECT_EQ (later.getWindow().hintBudget, 0);
}

TEST_F (TooltipWindowTest, MenuActionsDoNothingOnceTheOwnerIsGone)
{
    juce::PopupMenu menu;
    int ran = 0;
    {
        // The owner and host live in this inner scope, while the menu and its action outlive them.
        // The action runs once while they exist, to show that it works at all.
        auto owner = std::make_unique<juce::Component>();
        TooltipHost host (*owner);
        host.addShortcutsItem (menu, [&]
                               { ++ran; });
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"));
        it.getItem().action();
        EXPECT_EQ (ran, 1);
    }
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    // The item is still in the menu, but its action must notice that the owner is gone and leave
    // the counter at 1.
    it.getItem().action();
    EXPECT_EQ (ran, 1);
}

namespace
{
/** The times at which a card window polled (its clock is read once per
    poll), and which poll showed the card. */
struct PollLog : juce::ComponentListener
{
    explicit PollLog (orvan::ui::TooltipCardWindow& w)
        : window (w)
    {
        window.clock = [this]
        {
            // Because a poll reads the clock once, an index into this list is also the number of
            // the poll.
            polls.push_back (juce::Time::getMillisecondCounter());
            return polls.back();
        };
        window.addComponentListener (this);
    }
    ~PollLog() override { window.removeComponentListener (this); }

    void componentVisibilityChanged (juce::Component& c) override
    {
        // Also called when the card hides, hence the visibility test. The card is shown during a
        // poll, after the clock was read, so the last entry belongs to the poll that showed it.
        if (c.isVisible() && ! polls.empty())
            shownOn = polls.size() - 1;
    }

    orvan::ui::TooltipCardWindow& window;
    std::vector<juce::uint32> polls;
    size_t shownOn = 0; // the poll that showed the card last
};
} // namespace

TEST_F (TooltipWindowTest, ARealMouseRestShowsEachCardOnThePollThatFindsItDue)
{
    TooltipHost host (editor);
    auto& window = host.getWindow();
    window.hintBudget = 0;
    PollLog log (window);
    constexpr int poll = 123; // the tooltip window's polling period

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto onButton = editor.gain.getScreenBounds().getCentre();
    const auto away = editor.getScreenBounds().getBottomRight() - juce::Point<int> (20, 20);

    // A poll may come late on a loaded machine; what counts is that the poll
    // that showed the card was the first to find the rest long enough.
    auto restOnTheButton = [&] (int delay)
    {
        // Cleared so that the index of the showing poll and the gaps below belong to this rest
        // alone.
        log.polls.clear();
        log.shownOn = 0;
        ASSERT_TRUE (velmora::test::movePointerTo (onButton.x, onButton.y));
        ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                         { return window.isVisible(); },
                                                         4000))
            << "no card appeared";
        // The poll before the showing one is read below, so there has to be one.
        ASSERT_GT (log.shownOn, 0u);

        // The rest begins on the poll that first finds the pointer still.
        const auto dwellStart = window.getTiming().dwellStart;
        EXPECT_GE ((int) (log.polls[log.shownOn] - dwellStart), delay) << "the card came early";
        // With a delay of 850 and polls every 123 ms, the sixth poll after the start comes at 738
        // ms and is too early. The seventh, at 861 ms, must show the card.
        EXPECT_LT ((int) (log.polls[log.shownOn - 1] - dwellStart), delay) << "the card came a poll late";

        // The polls come at the window's period; a loaded machine only ever
        // makes a gap longer, so the shortest is the period.
        std::vector<int> gaps;
        for (size_t i = 1; i < log.polls.size(); ++i)
            gaps.push_back ((int) (log.polls[i] - log.polls[i - 1]));
        ASSERT_GE (gaps.size(), 3u);
        EXPECT_NEAR (*std::min_element (gaps.begin(), gaps.end()), poll, 30) << "the polling period";
    };

    // Parks the pointer away from the controls first, so the rest on the button starts fresh.
    ASSERT_TRUE (velmora::test::movePointerTo (away.x, away.y));
    velmora::test::runMessageLoopFor (300);
    restOnTheButton (window.getTiming().newTipDelay);
    // Mode 1 is the full card of a first showing; the second rest below ends in mode 2, the
    // compact one.
    EXPECT_EQ (window.getTiming().cardMode, 1);

    // Away for longer than the recent window, then back: the compact card.
    ASSERT_TRUE (velmora::test::movePointerTo (away.x, away.y));
    // The wait for the recent window starts once the card has gone, since that window runs from
    // the card's end.
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return ! window.isVisible(); },
                                                     2000));
    velmora::test::runMessageLoopFor (window.getTiming().recentWindow + 300);
    // The pointer must be over the editor itself, not a control, or a rest there could bring up
    // another card.
    ASSERT_EQ (source.getComponentUnderMouse(), &editor);
    restOnTheButton (window.getTiming().seenTipDelay);
    EXPECT_EQ (window.getTiming().cardMode, 2);

    velmora::test::movePointerTo (away.x, away.y);
}

TEST_F (TooltipWindowTest, ARealMouseOffTheWindowRestsThePollAndBackOverAControlResumesIt)
{
    TooltipHost host (editor);
    auto& window = host.getWindow();
    window.hintBudget = 0;

    // JUCE's tooltip window would have the desktop ask the window system
    // where the pointer is ten times a second; the card window takes that
    // back. The desktop keeps its timer a private base, reached by a cast.
    const auto& desktopPoll = (const juce::Timer&) juce::Desktop::getInstance();
    EXPECT_FALSE (desktopPoll.isTimerRunning());

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto offWindow = display->totalArea.getBottomRight() - juce::Point<int> (4, 4);
    // The test needs a spot outside the editor; on a display too small to offer one it stops here.
    ASSERT_FALSE (editor.getScreenBounds().contains (offWindow));
    const auto onButton = editor.gain.getScreenBounds().getCentre();

    // The first round leaves the window with no card up, the second with the card from the first
    // still showing. The second card may need the 1800 ms of a seen tip, which the 4000 ms limit
    // below allows for.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (velmora::test::movePointerTo (offWindow.x, offWindow.y));
        EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                         { return ! window.isPolling(); },
                                                         2000))
            << "the poll went on with the pointer off the window, round " << round;
        EXPECT_FALSE (window.isVisible());

        // Back over a control: polling again, and the card comes after its rest.
        ASSERT_TRUE (velmora::test::movePointerTo (onButton.x, onButton.y));
        EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                         { return window.isPolling(); },
                                                         1000))
            << "the pointer came back and the poll did not, round " << round;
        EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                         { return window.isVisible(); },
                                                         4000))
            << "no card after the pointer came back, round " << round;
        EXPECT_TRUE (window.isPolling()) << "a showing card is polled";
    }

    // Leaving with the card up hides it, then the poll rests.
    ASSERT_TRUE (velmora::test::movePointerTo (offWindow.x, offWindow.y));
    // Both conditions must hold at once, because hiding the card and stopping the poll need not
    // happen on the same poll.
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return ! window.isVisible() && ! window.isPolling(); },
                                                     2000));
    // Checked again at the end, since resuming the window's poll must not have started the
    // desktop's timer.
    EXPECT_FALSE (desktopPoll.isTimerRunning());
}
