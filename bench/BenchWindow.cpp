/*
 * Drives the plugin window by hand on its own processor: a block of audio, a frame tick, then the
 * pending repaints. The constructor runs that cycle until the window settles. Noise and music
 * share one buffer that is processed in place, so it is refilled before each block.
 */
#include "bench/BenchWindow.h"

#include "art_store/Store.h"
#include "bench/MusicLoop.h"

namespace velmora::bench
{
OpenWindow::OpenWindow (int width, int height)
{
    processor = std::make_unique<VelmoraAudioProcessor>();
    processor->prepareToPlay (48000.0, 800);
    editor = std::make_unique<BenchWindow> (*processor);
    editor->setSize (width, height);
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto* store = tarvel::family::art::Store::getInstance();
    // At least 100 rounds, about 1.7 seconds of frame time, then on while the store has keys
    // queued or repaints pending. The cap of 2000 ends the wait if they never drain.
    for (int i = 0; i < 100 || (i < 2000 && (store->getQueuedKeyCount() > 0 || store->getPendingRepaintCount() > 0)); ++i)
    {
        playBlock();
        frame();
        paintDirty();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
}

OpenWindow::~OpenWindow()
{
    // The editor was built on the processor, so it goes before the processor's resources are
    // released.
    editor.reset();
    processor->releaseResources();
}

void OpenWindow::playBlock()
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
    processor->processBlock (buffer, midi);
}

void OpenWindow::playMusicBlock()
{
    if (music[0].empty())
        renderMusicLoop (48000.0, music[0], music[1]);

    const auto length = music[0].size();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, music[ch][musicPosition] * 0.5f);
        // At 48 kHz the loop holds 384000 samples, so it wraps after 480 blocks.
        if (++musicPosition == length)
            musicPosition = 0;
    }
    processor->processBlock (buffer, midi);
}

void OpenWindow::frame()
{
    editor->updateFrame (16.666666f);
}

void OpenWindow::paintDirty()
{
    getPeer().performAnyPendingRepaintsNow();
}

velmora::test::RecordingPeer& OpenWindow::getPeer() const
{
    return editor->getRecordingPeer();
}
} // namespace velmora::bench
