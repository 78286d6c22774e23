// The window at its largest size through the display's own window, lying
// partly off a screen smaller than itself: what the screen shows of it is
// the window's painting.

#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/ScreenGrab.h"
#include "support/Snapshot.h"
#include "ui_kit/SharedSettings.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;

class LargeWindowRealScreen : public ::testing::Test
{
protected:
    void TearDown() override
    {
        editor.reset();
        orvan::ui::SharedSettings settings;
        settings.setValue ("editor.Velmora.width", juce::var());
        settings.setValue ("editor.Velmora.height", juce::var());
    }

    VelmoraAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (LargeWindowRealScreen, PartlyOffASmallerScreenTheLargestWindowShowsItsPainting)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";
    if (! juce::approximatelyEqual (display->scale, 1.0))
        GTEST_SKIP() << "the screen is scaled";
    const auto screen = display->totalArea;

    editor.reset (processor.createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    // Until the window has looked at its display once, the first look fits
    // it to that display; a loaded machine can take its time to get there.
    auto& size = dynamic_cast<VelmoraAudioProcessorEditor&> (*editor).getEditorSize();
    ASSERT_TRUE (runMessageLoopUntil ([&size]
                                      { return size.knowsItsDisplay(); },
                                      10000));
    runMessageLoopFor (300);

    // Dragged larger than the screen and past its bottom right corner: only
    // 600 x 400 of the window is on the screen.
    const juce::Rectangle<int> onScreen (screen.getRight() - 600, screen.getBottom() - 400, 600, 400);
    editor->setBounds (onScreen.getX(), onScreen.getY(), 1680, 1200);
    ASSERT_LT (screen.getHeight(), 1200 + 64) << "the screen must be smaller than the window";

    // Frames run as it lies there, longer than the window takes to look at
    // its display twice.
    runMessageLoopFor (1200);
    ASSERT_EQ (editor->getWidth(), 1680);
    ASSERT_EQ (editor->getHeight(), 1200);
    ASSERT_EQ (editor->getScreenPosition(), onScreen.getPosition());

    editor->repaint();
    editor->getPeer()->performAnyPendingRepaintsNow();
    runMessageLoopFor (200);

    const auto shown = grabScreenArea (onScreen);
    ASSERT_TRUE (shown.isValid());
    const auto drawn = renderComponent (*editor).getClippedImage ({ 0, 0, 600, 400 });
    writePng (shown, "large-window-on-screen");
    EXPECT_GT (shareOfClosePixels (shown, drawn, shown.getBounds()), 0.98);
}
} // namespace
