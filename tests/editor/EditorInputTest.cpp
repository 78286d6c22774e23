#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "RecordedEditorTest.h"
#include "support/DesktopWindow.h"
#include "support/DisplayInput.h"
#include "support/MessageLoop.h"
#include "support/PointerMotion.h"
#include "support/RecordingPeer.h"
#include "ui_kit/TooltipCardWindow.h"
#include "ui_kit/WindowSystemEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace velmora::test;

/** One pass of the message loop: what is waiting is delivered, nothing more. */
void runOnePass()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

/** Waits until input sent from another connection has reached the app's
    connection, all of it. */
bool waitForInputToArrive()
{
    if (! orvan::ui::waitForWindowEvents (1000))
        return false;
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    return true;
}

/** The processor playing a music-like signal on an audio thread of its own,
    block after block in real time, so the analyser and the meters always
    have something new. */
class PlayingProcessor
{
public:
    PlayingProcessor()
    {
        processor.prepareToPlay (48000.0, 512);
        audio = std::thread ([this]
                             { play(); });
    }

    ~PlayingProcessor()
    {
        running = false;
        audio.join();
        processor.releaseResources();
    }

    VelmoraAudioProcessor processor;

private:
    void play()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (3);
        double phase = 0.0;
        while (running)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto tone = (float) std::sin (phase) * 0.4f;
                phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / 48000.0;
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, tone + (random.nextFloat() * 2.0f - 1.0f) * 0.2f);
            }
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (10667));
        }
    }

    std::atomic<bool> running { true };
    std::thread audio;
};

/** The window on the display, made as the host makes it, counting its paints. */
class CountingEditor final : public VelmoraAudioProcessorEditor
{
public:
    using VelmoraAudioProcessorEditor::VelmoraAudioProcessorEditor;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        VelmoraAudioProcessorEditor::paint (g);
    }

    int paints = 0;
};

class EditorUnderMusic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pointer starts away from the window: no card, no hover.
        ASSERT_TRUE (movePointerTo (1900, 1180));
        editor = std::make_unique<CountingEditor> (music.processor);
        editor->addToDesktop (0);
        editor->setTopLeftPosition (40, 40);
        editor->setVisible (true);
        ASSERT_TRUE (runMessageLoopUntil ([this]
                                          { return editor->getPeer() != nullptr && editor->getFrameCount() > 30; },
                                          5000))
            << "frames come from the display";
    }

    void TearDown() override
    {
        editor.reset();
        runMessageLoopFor (10);
    }

    float plain (const juce::String& id) const
    {
        auto* parameter = music.processor.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    PlayingProcessor music;
    std::unique_ptr<CountingEditor> editor;
};

//==============================================================================
TEST_F (EditorUnderMusic, RealFocusWheelNotchesAndArrowKeysOnBandKnobsStepOncePerPass)
{
    const struct
    {
        const char* name;
        std::function<vlmui::PrecisionKnob*()> knob;
        juce::String parameterId;
    } cases[] = {
        { "MAKEUP", [this]
          { return editor->getBandGroup (0).knobs[BandControlGroup::makeup].get(); },
          velmora::bandParameterId (0, "makeup") },
        { "THRESHOLD", [this]
          { return editor->getBandGroup (0).knobs[BandControlGroup::threshold].get(); },
          velmora::bandParameterId (0, "thresh") },
        { "KNEE", [this]
          { return editor->getBandGroup (0).knobs[BandControlGroup::knee].get(); },
          velmora::bandParameterId (0, "knee") },
        { "IN DRIVE", [this]
          { return editor->getInDriveKnob(); },
          "harmIn" },
    };

    editor->toFront (true);
    runMessageLoopUntil ([this]
                         { return editor->getPeer()->isFocused(); },
                         3000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* knob = c.knob();
        ASSERT_NE (knob, nullptr);
        auto* parameter = music.processor.parameters.getParameter (c.parameterId);
        auto& slider = knob->getSlider();
        const auto centre = slider.getScreenBounds().getCentre();
        ASSERT_TRUE (movePointerTo (centre.x, centre.y));
        ASSERT_TRUE (runMessageLoopUntil ([&slider]
                                          { return slider.isMouseOver (false); },
                                          3000));

        // A wheel notch, then the same by the keyboard.
        const std::function<bool()> inputs[] = { []
                                                 { return turnWheelOnDisplay (true); },
                                                 []
                                                 { return pressKeyOnDisplay ("Up"); } };
        for (const auto& input : inputs)
        {
            // Low enough in the range for ten steps up.
            parameter->setValueNotifyingHost (0.2f);
            slider.grabKeyboardFocus();
            runMessageLoopFor (100);
            std::vector<float> values { plain (c.parameterId) };

            for (int step = 0; step < 10; ++step)
            {
                // The window keeps playing between two inputs: frames, the
                // analyser, the tooltip's poll.
                runMessageLoopFor (150);
                const auto before = plain (c.parameterId);
                ASSERT_TRUE (input());
                ASSERT_TRUE (waitForInputToArrive());
                runOnePass();
                values.push_back (plain (c.parameterId));
                ASSERT_GT (values.back(), before) << "input " << step << " waited";
            }

            // One step per input, all of the same size.
            for (size_t i = 2; i < values.size(); ++i)
                EXPECT_NEAR (values[i] - values[i - 1], values[2] - values[1], 1.0e-3f) << i;
        }
    }
}

TEST_F (EditorUnderMusic, WithTheRealMouseAwayAWindowNotOnScreenPaintsNothingAndKeepsTheAnalyserDrained)
{
    auto* peer = editor->getPeer();
    ASSERT_TRUE (setWindowMappedOnDisplay (peer->getNativeHandle(), false));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! editor->isEditorShowing(); },
                                      3000));
    runMessageLoopFor (300); // what was marked before it went is painted

    const auto paints = editor->paints, frames = editor->getFrameCount();
    const auto repaints = editor->getDisplay().getRepaintCount();
    runMessageLoopFor (700);
    EXPECT_EQ (editor->paints, paints);
    EXPECT_EQ (editor->getFrameCount(), frames);
    EXPECT_EQ (editor->getDisplay().getRepaintCount(), repaints);

    // The audio went on: the rings were emptied all along.
    auto& engine = music.processor.engine;
    EXPECT_LT (engine.preFifo.getNumReady(), 8192);
    EXPECT_LT (engine.postFifo.getNumReady(), 8192);

    // Shown again, it makes frames and paints.
    ASSERT_TRUE (setWindowMappedOnDisplay (peer->getNativeHandle(), true));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return editor->getFrameCount() > frames + 5 && editor->paints > paints; },
                                      3000));
}

//==============================================================================
/** The window at rest on a peer of the test's own. */
class EditorAtRest : public RecordedEditorTest
{
protected:
    orvan::ui::TooltipCardWindow* findCardWindow() const
    {
        for (auto* child : editor->getChildren())
            if (auto* window = dynamic_cast<orvan::ui::TooltipCardWindow*> (child))
                return window;
        return nullptr;
    }
};

TEST_F (EditorAtRest, RealFocusAnUnchangedFrameAndARestingTooltipCardMarkNothingDirty)
{
    // Cards show only while the process is the active one: a real window of
    // its own takes the display's focus.
    juce::Component focused;
    ASSERT_TRUE (showOnDesktop (focused, { 1500, 900, 100, 80 }));
    focused.toFront (true);
    if (! runMessageLoopUntil ([]
                               { return juce::Process::isForegroundProcess(); },
                               3000))
        GTEST_SKIP() << "the window system never made this process active";

    // Frames with nothing new.
    for (int i = 0; i < 60; ++i)
    {
        editor->updateFrame (16.666666f);
        EXPECT_TRUE (peer->dirty.isEmpty()) << "frame " << i << ": " << peer->dirty.getBounds().toString();
        peer->performAnyPendingRepaintsNow();
    }

    // The pointer comes to rest on a band of the spectrum, then on a band
    // knob, until the card shows.
    auto& display = editor->getDisplay();
    const auto [lower, upper] = display.getBandEdges (2);
    const auto plot = display.getPlotBounds();
    const juce::Point<float> onBand (display.frequencyToX (std::sqrt (lower * upper)), plot.getY() + plot.getHeight() * 0.8f);
    ASSERT_EQ (display.hitTestTarget (onBand).kind, SpectrumCrossoverDisplay::band);
    auto& knob = editor->getBandGroup (0).knobs[BandControlGroup::makeup]->getSlider();

    auto* card = findCardWindow();
    ASSERT_NE (card, nullptr);
    card->mouseButtonsDown = []
    { return false; };

    const juce::Point<float> restingPoints[] = { editor->getLocalPoint (&display, onBand),
                                                 editor->getLocalPoint (&knob, knob.getLocalBounds().getCentre()).toFloat() };
    for (const auto at : restingPoints)
    {
        SCOPED_TRACE (at.toString());
        const auto rest = editor->localPointToGlobal (at);
        card->mousePosition = [rest]
        { return rest; };
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        ASSERT_TRUE (runMessageLoopUntil ([card]
                                          { return ! card->isVisible(); },
                                          5000))
            << "the last card goes when the pointer leaves its control";
        ASSERT_TRUE (runMessageLoopUntil ([card]
                                          { return card->isVisible(); },
                                          5000));
        for (int i = 0; i < 10; ++i)
        {
            editor->updateFrame (16.666666f);
            peer->performAnyPendingRepaintsNow();
            runMessageLoopFor (20);
        }

        // Resting there: the card's poll and the frames go on, and mark nothing.
        for (int i = 0; i < 40; ++i)
        {
            runMessageLoopFor (25);
            editor->updateFrame (16.666666f);
            EXPECT_TRUE (peer->dirty.isEmpty()) << "frame " << i << ": " << peer->dirty.getBounds().toString();
            peer->performAnyPendingRepaintsNow();
        }
        EXPECT_TRUE (card->isVisible());
    }
}
} // namespace
