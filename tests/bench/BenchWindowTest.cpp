// The bench's window: its peer paints what was marked dirty into an image of
// the window's size, and the window on it keeps the size the bench gives it,
// with a display present or not.

#include "bench/BenchWindow.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"
#include "ui_kit/SharedSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using velmora::bench::OpenWindow;
using velmora::test::RecordingPeer;

/** A window on an image peer that records the clip each paint is given; it
    fills only inside itself, so a clip too large is seen and not painted. */
class ClipRecorder final : public juce::Component
{
public:
    juce::ComponentPeer* createNewPeer (int, void*) override { return new RecordingPeer (*this); }

    void paint (juce::Graphics& g) override
    {
        clips.push_back (g.getClipBounds());
        g.reduceClipRegion (getLocalBounds());
        g.fillAll (juce::Colours::orange);
    }

    std::vector<juce::Rectangle<int>> clips;
};

TEST (RecordingPeerTest, AreasMarkedBeforeTheWindowShrankArePaintedOnlyInsideIt)
{
    ClipRecorder window;
    window.setSize (1680, 1200);
    window.addToDesktop (0);
    window.setVisible (true);
    auto& peer = *static_cast<RecordingPeer*> (window.getPeer());
    peer.performAnyPendingRepaintsNow();

    // Marked at the large size; the window shrinks before the next paint (as
    // when it is fitted to the display).
    window.repaint();
    window.setSize (200, 150);
    window.clips.clear();
    peer.performAnyPendingRepaintsNow();

    ASSERT_EQ (peer.image.getWidth(), 200);
    ASSERT_EQ (peer.image.getHeight(), 150);
    ASSERT_FALSE (window.clips.empty());
    for (const auto& clip : window.clips)
        EXPECT_TRUE (window.getLocalBounds().contains (clip)) << clip.toString();
    EXPECT_EQ (peer.image.getPixelAt (199, 149), juce::Colours::orange);
    window.removeFromDesktop();
}

class BenchWindowTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The window saves the size it was given: the next window starts at
        // its design size again.
        orvan::ui::SharedSettings settings;
        settings.setValue ("editor.Velmora.width", juce::var());
        settings.setValue ("editor.Velmora.height", juce::var());
    }
};

TEST_F (BenchWindowTest, AtTheLargestSizeOnASmallerScreenTheWindowKeepsItsSizeAndPaintsAllOfIt)
{
    OpenWindow window (1680, 1200);

    // Frames with audio for longer than the window takes to look at its
    // display twice: a window on no screen is not fitted to one.
    const auto end = juce::Time::getMillisecondCounter() + 1200;
    while (juce::Time::getMillisecondCounter() < end)
    {
        window.playBlock();
        window.frame();
        window.paintDirty();
        velmora::test::runMessageLoopFor (5);
    }
    ASSERT_EQ (window.editor->getWidth(), 1680);
    ASSERT_EQ (window.editor->getHeight(), 1200);

    window.editor->repaint();
    window.paintDirty();
    const auto& painted = window.getPeer().image;
    ASSERT_EQ (painted.getWidth(), 1680);
    ASSERT_EQ (painted.getHeight(), 1200);

    // The header and the footer, which do not move with the audio, are what
    // the window draws of itself, to the far corner.
    const auto reference = velmora::test::renderComponent (*window.editor);
    EXPECT_GT (velmora::test::shareOfClosePixels (painted, reference, { 0, 0, 1680, 60 }), 0.99);
    EXPECT_GT (velmora::test::shareOfClosePixels (painted, reference, { 0, 1140, 1680, 60 }), 0.99);
}
} // namespace
