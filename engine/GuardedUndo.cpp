/*
 * Puts an undo manager behind a shared lock and keeps two bits that tell pollers whether undo and
 * redo are possible. Undo, redo and new transactions wait for the lock and store fresh bits before
 * letting it go. The polling calls just try the lock, and read the stored bits either way.
 */
#include "engine/GuardedUndo.h"

namespace tarvel
{
namespace
{
// Refreshes the bits on every way out of an undo or redo, exceptions included,
// while the lock is still held.
struct RefreshOnExit
{
    GuardedUndo& owner;
    ~RefreshOnExit() { owner.refreshState(); }
};
} // namespace

GuardedUndo::GuardedUndo (juce::UndoManager* undoManagerToUse, juce::CriticalSection* lockToUse) noexcept
    : undoManager (undoManagerToUse), lock (lockToUse)
{
}

bool GuardedUndo::undo()
{
    const juce::ScopedLock sl (*lock);
    // Declared after the lock, so it is destroyed first and refreshes before the lock opens.
    const RefreshOnExit refresh { *this };
    return undoManager->undo();
}

bool GuardedUndo::redo()
{
    const juce::ScopedLock sl (*lock);
    const RefreshOnExit refresh { *this };
    return undoManager->redo();
}

void GuardedUndo::beginNewTransaction()
{
    const juce::ScopedLock sl (*lock);
    undoManager->beginNewTransaction();
    refreshState();
}

void GuardedUndo::beginNewTransaction (const juce::String& name)
{
    const juce::ScopedLock sl (*lock);
    undoManager->beginNewTransaction (name);
    refreshState();
}

void GuardedUndo::refreshState()
{
    std::uint32_t bits = 0;
    if (undoManager->canUndo())
        bits |= undoBit;
    if (undoManager->canRedo())
        bits |= redoBit;
    // A single store publishes both bits together, so a poller can't see half an update.
    stateBits.store (bits);
}

void GuardedUndo::clearState() noexcept
{
    stateBits.store (0);
}

bool GuardedUndo::canUndo()
{
    return pollBit (undoBit);
}

bool GuardedUndo::canRedo()
{
    return pollBit (redoBit);
}

bool GuardedUndo::pollBit (std::uint32_t bit)
{
    const juce::ScopedTryLock stl (*lock);
    if (stl.isLocked())
        refreshState();
    return (stateBits.load() & bit) != 0;
}
} // namespace tarvel
