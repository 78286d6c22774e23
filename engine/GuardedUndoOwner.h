#pragma once

namespace tarvel
{
class GuardedUndo;

/** Implemented by a processor that owns a GuardedUndo. Code that holds only a
    juce::AudioProcessor pointer reaches the undo wrapper with a dynamic_cast
    to this interface. */
class GuardedUndoOwner
{
public:
    virtual ~GuardedUndoOwner() = default;

    /** The owner's undo wrapper. */
    virtual GuardedUndo& getGuardedUndo() = 0;
};
} // namespace tarvel
