// Costs of the window: one frame as the display loop makes it while audio
// flows through the processor (the frame tick, then painting what it marked
// dirty with the software renderer), and a full repaint. The window sits on
// a peer of the bench's own that collects the dirty areas and paints them
// into an image, so the figures hold the painting alone, with no display.

#include "art_store/Store.h"
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/RecordingPeer.h"

#include <benchmark/benchmark.h>

namespace
{
using ImagePeer = velmora::test::RecordingPeer;

class BenchWindow final : public VelmoraAudioProcessorEditor
{
public:
    using VelmoraAudioProcessorEditor::VelmoraAudioProcessorEditor;

    juce::ComponentPeer* createNewPeer (int, void*) override { return new ImagePeer (*this); }
};

struct OpenWindow
{
    OpenWindow (int width, int height)
    {
        static juce::ScopedJuceInitialiser_GUI gui;
        processor = std::make_unique<VelmoraAudioProcessor>();
        processor->prepareToPlay (48000.0, 800);
        editor = std::make_unique<BenchWindow> (*processor);
        editor->setSize (width, height);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // The intro runs out and the art arrives before anything is measured.
        auto* store = tarvel::family::art::Store::getInstance();
        for (int i = 0; i < 100 || (i < 2000 && (store->getQueuedKeyCount() > 0 || store->getPendingRepaintCount() > 0)); ++i)
        {
            playBlock();
            frame();
            paintDirty();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }

    ~OpenWindow()
    {
        editor.reset();
        processor->releaseResources();
    }

    /** One frame's worth of audio (60 frames per second at 48 kHz). */
    void playBlock()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
        processor->processBlock (buffer, midi);
    }

    void frame() { editor->updateFrame (16.666666f); }

    void paintDirty() { editor->getPeer()->performAnyPendingRepaintsNow(); }

    std::unique_ptr<VelmoraAudioProcessor> processor;
    std::unique_ptr<BenchWindow> editor;
    juce::AudioBuffer<float> buffer { 2, 800 };
    juce::MidiBuffer midi;
    juce::Random random { 11 };
};

void editorFrameWithAudio (benchmark::State& state)
{
    OpenWindow window ((int) state.range (0), (int) state.range (1));
    double paintedPixels = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        window.playBlock();
        state.ResumeTiming();
        window.frame();
        auto* peer = static_cast<ImagePeer*> (window.editor->getPeer());
        for (const auto& r : peer->dirty)
            paintedPixels += (double) r.getWidth() * r.getHeight();
        window.paintDirty();
    }
    state.counters["paintedPixelsPerFrame"] = benchmark::Counter (paintedPixels / (double) state.iterations());
}

void editorFullRepaint (benchmark::State& state)
{
    OpenWindow window ((int) state.range (0), (int) state.range (1));
    for (auto _ : state)
    {
        window.editor->repaint();
        window.paintDirty();
    }
}

/** One part of a full repaint alone: 0 the window's own painting, 1 the
    spectrum display, 2 the band bar with the shown band's controls and keys,
    3 the engine strip's and footer's controls with their keys, 4 the rest
    (header controls and meters). */
void editorPartPaint (benchmark::State& state)
{
    OpenWindow window (1120, 800);
    auto& editor = *window.editor;
    const auto part = (int) state.range (0);

    std::vector<juce::Component*> children;
    for (auto* child : editor.getChildren())
    {
        if (! child->isVisible())
            continue;
        const auto centre = child->getBounds().getCentre();
        const auto inDisplay = child == &editor.getDisplay();
        const auto inBar = editor.getBarArea().contains (centre) || child == &editor.getBandTray();
        const auto inStrip = editor.getStripArea().contains (centre) || editor.getFooterArea().contains (centre) || child == &editor.getEngineTray();
        const auto kind = inDisplay ? 1 : inBar ? 2 : inStrip ? 3 : 4;
        if (kind == part)
            children.push_back (child);
    }
    state.SetLabel (juce::String ((int) children.size()).toStdString() + " children");

    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        if (part == 0)
        {
            editor.paint (g);
            editor.paintOverChildren (g);
        }
        for (auto* child : children)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (child->getBounds());
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, true);
        }
    }
}
} // namespace

BENCHMARK (editorPartPaint)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (editorFrameWithAudio)->Args ({ 1120, 800 })->Args ({ 1680, 1200 })->Unit (benchmark::kMillisecond);
BENCHMARK (editorFullRepaint)->Args ({ 1120, 800 })->Args ({ 1680, 1200 })->Unit (benchmark::kMillisecond);
