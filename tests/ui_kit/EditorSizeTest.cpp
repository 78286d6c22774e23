/*
 * Checks how an editor's size is restored, fitted to the screen, negotiated with the host and
 * saved. A test opens an editor with an EditorSize beside it, usually calls restore, then resizes
 * the editor directly or through applySize. It compares the size shown, the status text and what
 * is on disk. Saves after a direct resize, and the fit of an editor shown late, happen in the
 * message loop, so tests run it before they look.
 */
#include "ui_kit/EditorSize.h"
#include "SettingsTestSupport.h"
#include "support/MessageLoop.h"
#include "support/MinimalProcessor.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvan::ui
{
// Placed in the namespace of WindowSize so that GoogleTest finds it by argument-dependent lookup
// and prints readable sizes in failures.
std::ostream& operator<< (std::ostream& out, const WindowSize& size)
{
    return out << size.width << " x " << size.height;
}
} // namespace orvan::ui

using orvan::ui::EditorSize;
using orvan::ui::SharedSettings;
using orvan::ui::WindowSize;
using orvan::ui::detail::SharedSettingsFile;
using velmora::test::runMessageLoopFor;
using velmora::test::runMessageLoopUntil;

namespace
{
using SilentProcessor = velmora::test::MinimalProcessor;

// Both limits and the designed 1120 x 800 have the ratio 1.4, so a test can fix that ratio without
// contradicting them. An aspectRatio of 0 leaves the ratio free.
struct Limits
{
    WindowSize minimum { 924, 660 };
    WindowSize maximum { 1680, 1200 };
    double aspectRatio = 0.0;
};

class ResizableEditor : public juce::AudioProcessorEditor
{
public:
    ResizableEditor (juce::AudioProcessor& processor, const Limits& limits)
        : juce::AudioProcessorEditor (processor)
    {
        setResizable (true, false);
        setResizeLimits (limits.minimum.width, limits.minimum.height, limits.maximum.width, limits.maximum.height);

        if (limits.aspectRatio > 0.0)
            getConstrainer()->setFixedAspectRatio (limits.aspectRatio);

        setSize (1120, 800);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
};

/** A host window around the editor that answers size requests in one of a few ways. */
class HostWindow : public juce::Component
{
public:
    enum class Answer
    {
        follow,
        snapToGrid,
        keepOldSize,
        ignore
    };

    explicit HostWindow (Answer answerToGive)
        : answer (answerToGive)
    {
    }

    // JUCE calls this while the editor's setSize is still running, so the answer lands inside the
    // call that asked for the size. Resizing the child from here calls it again, and the answering
    // flag stops that recursion.
    void childBoundsChanged (juce::Component* child) override
    {
        if (answering)
            return;

        const juce::ScopedValueSetter<bool> guard (answering, true);

        switch (answer)
        {
            case Answer::follow:
                setSize (child->getWidth(), child->getHeight());
                break;
            case Answer::snapToGrid:
                // Integer division rounds down to a multiple of 64: 1300 x 900 becomes 1280 x 896.
                child->setSize (child->getWidth() / 64 * 64, child->getHeight() / 64 * 64);
                setSize (child->getWidth(), child->getHeight());
                break;
            case Answer::keepOldSize:
                child->setSize (getWidth(), getHeight());
                break;
            case Answer::ignore:
                break;
        }

        if (onAnswered)
            onAnswered();
    }

    // Runs after the host's answer but before the editor's setSize has returned, so a test can
    // delete the EditorSize in mid-call.
    std::function<void()> onAnswered;

private:
    const Answer answer;
    bool answering = false;
};

constexpr const char* editorId = "Test";
constexpr WindowSize designedSize { 1120, 800 };

class EditorSizeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests work on the default user settings file, so sizes saved there are lost;
        // deleting it makes each test a first run.
        settingsFile = SharedSettingsFile::getDefaultUserFile();
        ASSERT_NE (settingsFile, juce::File());
        settingsFile.deleteFile();
    }

    void TearDown() override
    {
        // The EditorSize refers to the editor, so it goes first. The modifiers are global: a test
        // that stops in mid-drag would otherwise leave the left button down for the next.
        editorSize.reset();
        editor.reset();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        settingsFile.deleteFile();
        velmora::test::removeSettingsLockFile (settingsFile);
    }

    void open (const Limits& limits = {}, bool onScreen = true)
    {
        // An EditorSize from an earlier call must go before the editor it refers to is replaced.
        // Restoring is left to the caller, who may first store a size or add a host.
        editorSize.reset();
        editor = std::make_unique<ResizableEditor> (processor, limits);
        editorSize = std::make_unique<EditorSize> (*editor, editorId, designedSize);

        if (onScreen)
            showOnScreen();
    }

    /** Opens and restores the editor filling a host window of the same size. */
    void openInside (HostWindow& host)
    {
        // With nothing stored, restore keeps the designed size the host already has, so the test's
        // own request is the first one the host answers.
        open ({}, false);
        host.setSize (designedSize.width, designedSize.height);
        host.addAndMakeVisible (*editor);
        editorSize->restore();
    }

    void showOnScreen()
    {
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }

    void close()
    {
        editorSize.reset();
        editor.reset();
    }

    static void store (WindowSize size)
    {
        SharedSettings settings;
        juce::NamedValueSet values;
        values.set ("editor." + juce::String (editorId) + ".width", size.width);
        values.set ("editor." + juce::String (editorId) + ".height", size.height);
        ASSERT_TRUE (settings.getFile().writeValues (values));
    }

    /** What the next process to start would read; -1 for a missing value. */
    WindowSize stored() const
    {
        // A reader of its own goes to the disk, so a value still waiting to be saved shows as
        // missing.
        juce::PropertiesFile reader (settingsFile, SharedSettingsFile::makeOptions (false));
        return { reader.getIntValue ("editor." + juce::String (editorId) + ".width", -1),
                 reader.getIntValue ("editor." + juce::String (editorId) + ".height", -1) };
    }

    WindowSize current() const { return { editor->getWidth(), editor->getHeight() }; }

    static WindowSize usableScreenArea()
    {
        // The margins of 32 and 64 must match those EditorSize leaves, as tests expect a fitted
        // size to equal this one. A user area of 1920 x 1200 gives 1888 x 1136.
        const auto user = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        return { user.getWidth() - 32, user.getHeight() - 64 };
    }

    bool waitForSave() const
    {
        return runMessageLoopUntil ([this]
                                    { return ! editorSize->isSavePending(); },
                                    3000);
    }

    static constexpr WindowSize nothingStored { -1, -1 };

    SilentProcessor processor;
    std::unique_ptr<ResizableEditor> editor;
    std::unique_ptr<EditorSize> editorSize;
    juce::File settingsFile;
};

bool fits (WindowSize size, WindowSize area)
{
    return size.width <= area.width && size.height <= area.height;
}
} // namespace

TEST_F (EditorSizeTest, FitKeepsWithinTheAreaAndTheLimits)
{
    struct Case
    {
        double aspectRatio;
        WindowSize wanted, area, expected;
    };

    // The limits allow 3000 x 3000 no more than 1680 x 1200, and the area lowers the height to
    // 1136. An area smaller than the minimum loses: 500 x 400 still gives 924 x 660.
    const Case cases[] = {
        { 0.0, { 1300, 900 }, { 1888, 1136 }, { 1300, 900 } },
        { 0.0, { 500, 300 }, { 1888, 1136 }, { 924, 660 } },
        { 0.0, { 3000, 3000 }, { 1888, 1136 }, { 1680, 1136 } },
        { 0.0, { 1680, 1200 }, { 1000, 1500 }, { 1000, 1200 } },
        { 0.0, { 1120, 800 }, { 500, 400 }, { 924, 660 } },
        { 1.4, { 1120, 800 }, { 500, 400 }, { 924, 660 } },
    };

    for (const auto& c : cases)
    {
        open ({ { 924, 660 }, { 1680, 1200 }, c.aspectRatio }, false);
        EXPECT_EQ (editorSize->fitToDisplay (c.wanted, c.area), c.expected) << c.wanted << " into " << c.area;
    }
}

TEST_F (EditorSizeTest, FitWithAFixedAspectRatioShrinksBothSidesTogether)
{
    open ({ { 924, 660 }, { 1680, 1200 }, 1.4 }, false);

    // Only the height is cut by the display, yet the width must follow.
    const WindowSize area { 1888, 1136 };
    // The height drops to at most 1136, and 1136 x 1.4 is 1590.4, so the width must end near 1590.
    // The checks leave a little room for rounding to whole pixels.
    const auto fitted = editorSize->fitToDisplay ({ 1680, 1200 }, area);

    EXPECT_TRUE (fits (fitted, area)) << fitted;
    EXPECT_NEAR (fitted.width / (double) fitted.height, 1.4, 0.002) << fitted;
    EXPECT_GE (fitted.height, 1134) << fitted;
    EXPECT_EQ (editorSize->constrain (fitted), fitted);
}

TEST_F (EditorSizeTest, FirstOpenUsesTheDesignedSizeAndWritesNothing)
{
    open();
    editorSize->restore();

    EXPECT_EQ (current(), designedSize);
    EXPECT_EQ (editorSize->getStatusText(), "");

    // Gives a delayed save or refit time to show itself.
    runMessageLoopFor (700);
    EXPECT_EQ (current(), designedSize);
    EXPECT_FALSE (settingsFile.exists());
}

TEST_F (EditorSizeTest, ResizeIsWrittenAfterTheDragAndRememberedAcrossARestart)
{
    open();
    editorSize->restore();

    // Simulates a held mouse button. While it is down the save stays pending, even 600 ms after
    // the last change; after release only the final 1210 x 870 is in the file.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    editor->setSize (1000, 720);
    runMessageLoopFor (150);
    editor->setSize (1210, 870);
    runMessageLoopFor (600);

    EXPECT_TRUE (editorSize->isSavePending());
    EXPECT_EQ (stored(), nothingStored);

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    ASSERT_TRUE (waitForSave());
    EXPECT_EQ (stored(), (WindowSize { 1210, 870 }));

    close();
    open();
    editorSize->restore();
    EXPECT_EQ (current(), (WindowSize { 1210, 870 }));
    EXPECT_EQ (editorSize->getStatusText(), "");
}

TEST_F (EditorSizeTest, StoredSizeTooLargeForTheScreenIsFittedButNotWrittenBack)
{
    const auto area = usableScreenArea();
    // The wide limits below leave the screen as what reduces this size. Keeping the stored value
    // means that one opening on a small screen does not lose the larger size.
    const WindowSize tooLarge { area.width + 300, area.height + 200 };
    store (tooLarge);

    open ({ { 400, 300 }, { 4000, 3000 }, 0.0 });
    editorSize->restore();

    EXPECT_EQ (current(), area);
    EXPECT_EQ (editorSize->getStatusText(), EditorSize::fittedToDisplayText);

    runMessageLoopFor (800);
    EXPECT_EQ (current(), area);
    EXPECT_EQ (stored(), tooLarge);

    // A size the user picks afterwards is the user's, and is written.
    editor->setSize (1000, 700);
    ASSERT_TRUE (waitForSave());
    EXPECT_EQ (stored(), (WindowSize { 1000, 700 }));
    EXPECT_EQ (editorSize->getStatusText(), "");

    // The same size as the automatic fit, but now set as a user's choice, so it is saved: the
    // origin of a size counts, not its value.
    editor->setSize (area.width, area.height);
    ASSERT_TRUE (waitForSave());
    EXPECT_EQ (stored(), area);
}

TEST_F (EditorSizeTest, EditorRestoredBeforeItIsShownIsFittedOnceOnScreen)
{
    const auto area = usableScreenArea();
    const WindowSize tooLarge { area.width + 300, area.height + 200 };
    store (tooLarge);

    open ({ { 400, 300 }, { 4000, 3000 }, 0.0 }, false);
    editorSize->restore();
    // Before the editor is on screen the stored size comes back in full, with no status text. The
    // fit follows in the message loop once it is shown, hence the wait below.
    EXPECT_EQ (current(), tooLarge);
    EXPECT_EQ (editorSize->getStatusText(), "");

    showOnScreen();
    ASSERT_TRUE (runMessageLoopUntil ([this, area]
                                      { return current() == area; },
                                      3000))
        << current();
    EXPECT_EQ (editorSize->getStatusText(), EditorSize::fittedToDisplayText);

    runMessageLoopFor (500);
    EXPECT_EQ (stored(), tooLarge);
}

TEST_F (EditorSizeTest, MinimumLargerThanTheScreenIsKeptAndReported)
{
    const auto area = usableScreenArea();
    // The limits win over the screen: the editor stays larger than the usable area and only the
    // status text tells of it.
    const WindowSize minimum { area.width + 100, area.height + 100 };

    open ({ minimum, { minimum.width * 2, minimum.height * 2 }, 0.0 });
    editorSize->restore();

    EXPECT_EQ (current(), minimum);
    EXPECT_EQ (editorSize->getStatusText(), EditorSize::minimumExceedsDisplayText);
}

TEST_F (EditorSizeTest, StoredSizeOutsideTheLimitsIsConstrainedAndLeftInTheFile)
{
    // Each side is limited by itself: 5000 comes down to 1680 and 100 goes up to 660.
    store ({ 5000, 100 });
    open ({ { 924, 660 }, { 1680, 1200 }, 0.0 }, false);
    editorSize->restore();

    EXPECT_EQ (current(), (WindowSize { 1680, 660 }));
    runMessageLoopFor (400);
    EXPECT_EQ (stored(), (WindowSize { 5000, 100 }));

    // Nor is a size the limits would change ever written.
    editorSize->applySize ({ 3000, 3000 }, true);
    runMessageLoopFor (400);
    EXPECT_EQ (stored(), (WindowSize { 5000, 100 }));
}

TEST_F (EditorSizeTest, HostAnswersAreReportedAndOnlyAcceptedSizesSaved)
{
    struct Case
    {
        HostWindow::Answer answer;
        WindowSize shown;
        const char* status;
        WindowSize saved;
    };

    const Case cases[] = {
        { HostWindow::Answer::follow, { 1300, 900 }, "", { 1300, 900 } },
        { HostWindow::Answer::snapToGrid, { 1280, 896 }, EditorSize::hostAdjustedText, { 1280, 896 } },
        { HostWindow::Answer::keepOldSize, designedSize, EditorSize::hostKeptText, nothingStored },
    };

    for (const auto& c : cases)
    {
        // Without this the keepOldSize case could read the size saved by the case before it.
        settingsFile.deleteFile();
        HostWindow host (c.answer);
        openInside (host);

        // The host answers inside this call, so an accepted size is already on disk when it
        // returns, with no message loop run in between.
        EXPECT_TRUE (editorSize->applySize ({ 1300, 900 }, true));
        EXPECT_FALSE (editorSize->isWaitingForHost());
        EXPECT_EQ (current(), c.shown);
        EXPECT_EQ (editorSize->getStatusText(), c.status);
        EXPECT_EQ (stored(), c.saved);
        close();
    }
}

TEST_F (EditorSizeTest, HostThatNeverAnswersGetsTheOldSizeBack)
{
    HostWindow host (HostWindow::Answer::ignore);
    openInside (host);

    EXPECT_TRUE (editorSize->applySize ({ 1300, 900 }, true));
    EXPECT_TRUE (editorSize->isWaitingForHost());
    EXPECT_EQ (current(), (WindowSize { 1300, 900 }));

    // The time is passed in, so the test jumps ahead instead of sleeping. At 500 ms the wait goes
    // on; at 1001 ms it is given up and the old size returns.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (editorSize->checkHostResponse (now + 500));
    EXPECT_TRUE (editorSize->isWaitingForHost());

    EXPECT_TRUE (editorSize->checkHostResponse (now + 1001));
    EXPECT_FALSE (editorSize->isWaitingForHost());
    EXPECT_EQ (current(), designedSize);
    EXPECT_EQ (editorSize->getStatusText(), EditorSize::hostKeptText);
    EXPECT_EQ (stored(), nothingStored);
}

TEST_F (EditorSizeTest, ObjectDeletedByTheHostDuringAResizeIsNotTouched)
{
    HostWindow host (HostWindow::Answer::follow);
    openInside (host);

    host.onAnswered = [this]
    { editorSize.reset(); };
    auto* sizeMemory = editorSize.get();
    // False tells the caller that the object is gone and must not be used again. The editor keeps
    // the new size, as the host had already followed it.
    EXPECT_FALSE (sizeMemory->applySize ({ 1300, 900 }, true));
    EXPECT_EQ (editorSize, nullptr);
    EXPECT_EQ (current(), (WindowSize { 1300, 900 }));
}
