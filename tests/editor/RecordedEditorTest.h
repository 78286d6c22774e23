#pragma once

#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/RecordingPeer.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test
{
/** The window on a peer of the test's own, which keeps what was marked
    dirty, with the intro run out and the art arrived. */
class RecordedEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<OnRecordingPeer<VelmoraAudioProcessorEditor>> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        peer = &editor->getRecordingPeer();

        for (int i = 0; i < 400; ++i)
        {
            editor->updateFrame (16.666666f);
            peer->performAnyPendingRepaintsNow();
            runMessageLoopFor (1);
        }
    }

    void TearDown() override
    {
        editor.reset();
        runMessageLoopFor (10);
        processor.releaseResources();
    }

    VelmoraAudioProcessor processor;
    std::unique_ptr<OnRecordingPeer<VelmoraAudioProcessorEditor>> editor;
    RecordingPeer* peer = nullptr;
};
} // namespace velmora::test
