#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>

namespace tarvel
{
/**
    The one way user-interface code undoes, redoes and names transactions.

    Every operation runs under the processor lock, so it never interleaves with
    state loading, slot switching, program changes or MIDI learn. Two cached
    bits (undo possible, redo possible) let per-frame pollers answer without
    ever waiting for that lock.
*/
class GuardedUndo
{
public:
    GuardedUndo (juce::UndoManager* undoManager, juce::CriticalSection* lock) noexcept;

    /** Undoes the last transaction; false when there was nothing to undo. */
    bool undo();

    /** Redoes the next transaction; false when there was nothing to redo. */
    bool redo();

    /** Starts a new, unnamed transaction. */
    void beginNewTransaction();

    /** Starts a new transaction with the given name (e.g. "Crossover"). */
    void beginNewTransaction (const juce::String& name);

    /** Recomputes the cached bits from the undo manager. The caller must hold the lock. */
    void refreshState();

    /** Clears both cached bits. The caller must hold the lock; used after the
        undo history has been cleared along with a state replacement. */
    void clearState() noexcept;

    /** For pollers: the fresh answer when the lock is free, otherwise the last
        stored one, without waiting. */
    bool canUndo();
    bool canRedo();

private:
    static constexpr std::uint32_t undoBit = 1u;
    static constexpr std::uint32_t redoBit = 2u;

    bool pollBit (std::uint32_t bit);

    juce::UndoManager* const undoManager;
    juce::CriticalSection* const lock;
    std::atomic<std::uint32_t> stateBits { 0 };

    JUCE_DECLARE_NON_COPYABLE (GuardedUndo)
    JUCE_DECLARE_NON_MOVEABLE (GuardedUndo)
};
} // namespace tarvel
