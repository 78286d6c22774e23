#pragma once

// The window as the bench measures it: the plugin window on a recording peer
// (tests/support/RecordingPeer.h) that collects the dirty areas and paints
// them into an image, so the figures hold the painting alone, with or
// without a display.

#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/RecordingPeer.h"

#include <memory>
#include <vector>

namespace velmora::bench
{
/** The plugin window on a peer that paints into an image what was marked
    dirty since the last paint. */
using BenchWindow = velmora::test::OnRecordingPeer<VelmoraAudioProcessorEditor>;

/** A processor playing noise and its window of the given size on an image
    peer, with the intro run out and the art arrived. JUCE's GUI side must be
    running. */
struct OpenWindow
{
    OpenWindow (int width, int height);
    ~OpenWindow();

    /** One frame's worth of audio (60 frames per second at 48 kHz): noise,
        or the next piece of the music loop the app's measurements play. */
    void playBlock();
    void playMusicBlock();
    void frame();
    void paintDirty();
    velmora::test::RecordingPeer& getPeer() const;

    std::unique_ptr<VelmoraAudioProcessor> processor;
    std::unique_ptr<BenchWindow> editor;
    juce::AudioBuffer<float> buffer { 2, 800 };
    juce::MidiBuffer midi;
    juce::Random random { 11 };
    std::vector<float> music[2];
    size_t musicPosition = 0;
};
} // namespace velmora::bench
