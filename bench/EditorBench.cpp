// Costs of the window: one frame as the display loop makes it while audio
// flows through the processor (the frame tick, then painting what it marked
// dirty with the software renderer), and a full repaint. The window sits on
// a peer that collects the dirty areas and paints them into an image
// (bench/BenchWindow.h), so the figures hold the painting alone, with or
// without a display.

#include "bench/BenchWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>

namespace
{
using velmora::bench::OpenWindow;

/** The window of a case, with JUCE's GUI side started once for the whole run. */
std::unique_ptr<OpenWindow> openWindow (int width, int height)
{
    static juce::ScopedJuceInitialiser_GUI gui;
    return std::make_unique<OpenWindow> (width, height);
}

/** False (and the case skipped) when the window is not at the size the case names. */
bool hasSize (benchmark::State& state, const OpenWindow& window, int width, int height)
{
    if (window.editor->getWidth() == width && window.editor->getHeight() == height)
        return true;
    const auto text = "the window is " + juce::String (window.editor->getWidth()) + " x " + juce::String (window.editor->getHeight());
    state.SkipWithError (text.toRawUTF8());
    return false;
}

/** Frames with audio flowing: noise (steady curves), or the music loop the
    app's measurements play (curves that jump with every beat). */
void measureFrames (benchmark::State& state, bool withMusic)
{
    const auto opened = openWindow ((int) state.range (0), (int) state.range (1));
    auto& window = *opened;
    if (! hasSize (state, window, (int) state.range (0), (int) state.range (1)))
        return;
    double paintedPixels = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (withMusic)
            window.playMusicBlock();
        else
            window.playBlock();
        state.ResumeTiming();
        window.frame();
        for (const auto& r : window.getPeer().dirty)
            paintedPixels += (double) r.getWidth() * r.getHeight();
        window.paintDirty();
    }
    state.counters["paintedPixelsPerFrame"] = benchmark::Counter (paintedPixels / (double) state.iterations());

    // VELMORA_BENCH_SHOT=PREFIX keeps the window's last picture, painted frame
    // by frame as the cases paint it, in PREFIX-audio-WxH.png or
    // PREFIX-music-WxH.png: two builds run for the same frames can be
    // compared pixel by pixel.
    if (const char* prefix = std::getenv ("VELMORA_BENCH_SHOT"); prefix != nullptr && *prefix != 0)
    {
        const juce::File file (juce::String (prefix) + (withMusic ? "-music-" : "-audio-") + juce::String (state.range (0)) + "x" + juce::String (state.range (1)) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (window.getPeer().image, out))
            state.SkipWithError ("the picture could not be written");
    }
}

void editorFrameWithAudio (benchmark::State& state)
{
    measureFrames (state, false);
}

void editorFrameWithMusic (benchmark::State& state)
{
    measureFrames (state, true);
}

void editorFullRepaint (benchmark::State& state)
{
    const auto opened = openWindow ((int) state.range (0), (int) state.range (1));
    auto& window = *opened;
    if (! hasSize (state, window, (int) state.range (0), (int) state.range (1)))
        return;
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
    const auto opened = openWindow (1120, 800);
    auto& window = *opened;
    if (! hasSize (state, window, 1120, 800))
        return;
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
        const auto kind = inDisplay ? 1 : inBar ? 2
                                      : inStrip ? 3
                                                : 4;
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
BENCHMARK (editorFrameWithMusic)->Args ({ 1120, 800 })->Args ({ 1680, 1200 })->Unit (benchmark::kMillisecond);

namespace
{
/** With VELMORA_BENCH_FRAMES=N the frame cases run exactly N frames as well
    (named .../iterations:N): the same frames in every build, for counting
    instructions under callgrind, where timing says nothing. */
const bool fixedFrameCases = []
{
    const char* text = std::getenv ("VELMORA_BENCH_FRAMES");
    const auto frames = text != nullptr ? std::atoi (text) : 0;
    if (frames <= 0)
        return false;
    for (const auto& [name, withMusic] : { std::pair { "editorFrameWithAudio", false }, std::pair { "editorFrameWithMusic", true } })
        benchmark::RegisterBenchmark (name, [withMusic = withMusic] (benchmark::State& state)
                                      { measureFrames (state, withMusic); })
            ->Args ({ 1120, 800 })
            ->Args ({ 1680, 1200 })
            ->Iterations (frames)
            ->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
BENCHMARK (editorFullRepaint)->Args ({ 1120, 800 })->Args ({ 1680, 1200 })->Unit (benchmark::kMillisecond);
