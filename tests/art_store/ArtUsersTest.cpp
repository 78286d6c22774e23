/*
 * Checks the counting of live processors and editors that decides when the art caches are trimmed.
 * The fixture swaps the store's trim hook for one that counts calls, so no cache is touched. When
 * the last user goes, the hook runs at once on the message thread, or through a posted message
 * from another thread. The counts outlive a test, so a use added by hand must be given back.
 */
#include "art_store/ArtUsers.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace art = tarvel::family::art;

namespace
{
// At namespace scope so that the hook can reach it without capturing anything.
int trims = 0;

class ArtUsers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        storeHook = art::getArtTrimHook();
        trims = 0;
        art::setArtTrimHook ([]
                             { ++trims; });
    }

    // The store's own hook comes back for the tests that follow.
    void TearDown() override { art::setArtTrimHook (storeHook); }

    art::TrimHook storeHook = nullptr;
};
} // namespace

TEST_F (ArtUsers, EachProcessorCountsItselfWhileItLives)
{
    const auto before = art::getLiveProcessorCount();
    {
        VelmoraAudioProcessor first;
        EXPECT_EQ (art::getLiveProcessorCount(), before + 1);
        {
            VelmoraAudioProcessor second;
            EXPECT_EQ (art::getLiveProcessorCount(), before + 2);
        }
        EXPECT_EQ (art::getLiveProcessorCount(), before + 1);
        EXPECT_EQ (trims, 0); // a processor still lives
    }
    EXPECT_EQ (art::getLiveProcessorCount(), before);
    EXPECT_EQ (trims, 1); // the last one gone, on the message thread: at once
}

TEST_F (ArtUsers, ALiveEditorKeepsTheCaches)
{
    // Stands in for an open editor: the first argument changes the editor count, the second the
    // processor count.
    art::adjustArtUsers (+1, 0);
    {
        VelmoraAudioProcessor processor;
    }
    EXPECT_EQ (trims, 0);

    art::adjustArtUsers (-1, 0);
    EXPECT_EQ (trims, 1);
}

TEST_F (ArtUsers, AReleaseOffTheMessageThreadTrimsThroughAPostedMessage)
{
    art::adjustArtUsers (0, +1);
    std::thread other ([]
                       { art::releaseProcessorArtUse(); });
    other.join();

    // The release has finished, but its message waits until the loop below runs.
    EXPECT_EQ (trims, 0);
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([]
                                                     { return trims == 1; },
                                                     2000));
}

TEST_F (ArtUsers, TrimmingCallsTheStoresHookAndNothingWithoutOne)
{
    const auto before = art::getLiveProcessorCount();

    art::adjustArtUsers (0, +1);
    art::releaseProcessorArtUse();
    EXPECT_EQ (trims, 1) << "with a store, the last user gone trims it";

    art::setArtTrimHook (nullptr);
    art::adjustArtUsers (0, +1);
    art::releaseProcessorArtUse();
    EXPECT_EQ (trims, 1) << "without one, the old hook is not called again";
    EXPECT_EQ (art::getLiveProcessorCount(), before);
}
