#include "engine/VelmoraAudioProcessor.h"
#include "support/LockHeldElsewhere.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
// Holds a lock on another thread for as long as it exists.
class LockHolder
{
public:
    explicit LockHolder (juce::CriticalSection& lock)
        : thread ([this, &lock]
                  {
              const juce::ScopedLock sl (lock);
              locked.signal();
              release.wait (5000); })
    {
        locked.wait (5000);
    }

    ~LockHolder()
    {
        release.signal();
        thread.join();
    }

private:
    juce::WaitableEvent locked, release;
    std::thread thread;
};

class GuardedUndoTest : public ::testing::Test
{
protected:
    VelmoraAudioProcessor processor;
    tarvel::GuardedUndo& undo = processor.getGuardedUndo();
    juce::RangedAudioParameter* ratio = processor.parameters.getParameter ("band1_ratio");

    // A user edit: a named transaction and one begin, set and end gesture.
    void editRatio (float plainValue)
    {
        undo.beginNewTransaction ("Adjust value");
        ratio->beginChangeGesture();
        ratio->setValueNotifyingHost (ratio->convertTo0to1 (plainValue));
        ratio->endChangeGesture();
    }

    float ratioValue() const { return processor.parameters.getRawParameterValue ("band1_ratio")->load(); }

    // The parameter state records edits into its tree, and so into the undo
    // history, on its own timer.
    bool waitUntilRecorded (float plainValue)
    {
        return velmora::test::runMessageLoopUntil ([this, plainValue]
                                                   {
            const auto child = processor.parameters.state.getChildWithProperty ("id", "band1_ratio");
            return child.hasProperty ("value") && std::abs ((float) child.getProperty ("value") - plainValue) < 1e-3f; },
                                                   3000);
    }

    bool waitUntilUndoable (float plainValue) { return waitUntilRecorded (plainValue) && undo.canUndo(); }
};
} // namespace

TEST_F (GuardedUndoTest, NothingToUndoOrRedoAtFirst)
{
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FALSE (undo.canRedo());
    EXPECT_FALSE (undo.undo());
    EXPECT_FALSE (undo.redo());
    EXPECT_FLOAT_EQ (ratioValue(), 4.0f);
}

TEST_F (GuardedUndoTest, UndoesAndRedoesAGestureAndTracksBothBits)
{
    editRatio (8.0f);
    ASSERT_TRUE (waitUntilUndoable (8.0f));
    EXPECT_FALSE (undo.canRedo());

    EXPECT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (ratioValue(), 4.0f);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_TRUE (undo.canRedo());

    EXPECT_TRUE (undo.redo());
    EXPECT_FLOAT_EQ (ratioValue(), 8.0f);
    EXPECT_TRUE (undo.canUndo());
    EXPECT_FALSE (undo.canRedo());
}

TEST_F (GuardedUndoTest, PollingWhileTheLockIsBusyAnswersTheLastStoredBitsAtOnce)
{
    editRatio (12.0f);
    // Let the edit reach the undo history without anyone polling.
    ASSERT_TRUE (waitUntilRecorded (12.0f));
    velmora::test::runMessageLoopFor (50);

    auto holder = std::make_unique<LockHolder> (processor.processorLock);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (undo.canUndo()); // stale: stored before the edit
    EXPECT_FALSE (undo.canRedo());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);

    holder.reset();

    EXPECT_TRUE (undo.canUndo()); // fresh once the lock is free
}

TEST_F (GuardedUndoTest, ClearingTheStateDropsBothBitsAtOnce)
{
    editRatio (2.0f);
    ASSERT_TRUE (waitUntilUndoable (2.0f));

    {
        const juce::ScopedLock sl (processor.processorLock);
        undo.clearState();
    }

    auto holder = std::make_unique<LockHolder> (processor.processorLock);
    EXPECT_FALSE (undo.canUndo());
    holder.reset();
}

TEST_F (GuardedUndoTest, OperationsReenterTheLockTheCallerHolds)
{
    editRatio (6.0f);
    ASSERT_TRUE (waitUntilUndoable (6.0f));

    const juce::ScopedLock sl (processor.processorLock);
    EXPECT_TRUE (undo.undo());
    EXPECT_TRUE (undo.canRedo());
}

TEST (GuardedUndoNaming, NamesTheTransactionItBegins)
{
    juce::UndoManager manager;
    juce::CriticalSection lock;
    tarvel::GuardedUndo undo (&manager, &lock);

    juce::ValueTree tree ("T");
    undo.beginNewTransaction ("Crossover");
    tree.setProperty ("x", 1, &manager);
    undo.beginNewTransaction();
    EXPECT_EQ (manager.getUndoDescription(), juce::String ("Crossover"));
    EXPECT_TRUE (undo.canUndo());
}

TEST (GuardedUndoFailure, AThrowingUndoStillRefreshesAndReleasesTheLock)
{
    struct ThrowingAction : juce::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { throw std::runtime_error ("undo failed"); }
    };

    juce::UndoManager manager;
    juce::CriticalSection lock;
    tarvel::GuardedUndo undo (&manager, &lock);

    undo.beginNewTransaction();
    manager.perform (new ThrowingAction());
    undo.beginNewTransaction();
    ASSERT_TRUE (undo.canUndo());

    // Bits left stale on purpose, as a state load leaves them: only the
    // refresh on the way out of the throwing undo can correct them.
    undo.clearState();
    EXPECT_THROW (undo.undo(), std::runtime_error);

    {
        const velmora::test::LockHeldElsewhere busy (lock);
        EXPECT_TRUE (undo.canUndo()) << "the bits were refreshed while the lock was still held";
        EXPECT_FALSE (undo.canRedo());
    }

    // The lock is free again: another thread can take it at once.
    bool taken = false;
    std::thread other ([&]
                       {
        const juce::ScopedTryLock stl (lock);
        taken = stl.isLocked(); });
    other.join();
    EXPECT_TRUE (taken);
}
