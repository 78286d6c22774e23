#pragma once

namespace tarvel::family::art
{
/** Adds the deltas to the process-wide live-editor and live-processor counts.
    When either delta is negative the art caches are trimmed: at once on the
    message thread, otherwise by a message posted to it. */
void adjustArtUsers (int editorDelta, int processorDelta);

/** A processor's release of its art use: one live processor less, then a trim
    as adjustArtUsers does it. Never fails. */
void releaseProcessorArtUse();

/** The current live counts. */
int getLiveEditorCount() noexcept;
int getLiveProcessorCount() noexcept;

/** On the message thread: empties the art caches once neither an editor nor a
    processor is alive. Does nothing while the art store does not exist, i.e.
    while no trim hook is installed. */
void trimArtCaches();

/** The art store's cache trim, called by trimArtCaches when no user is left.
    The store installs it when it is created and removes it (null) when it is
    destroyed. */
using TrimHook = void (*)();
void setArtTrimHook (TrimHook hook) noexcept;
TrimHook getArtTrimHook() noexcept;

/** A processor's registration with the art store: counts one live processor
    for as long as it exists. */
class ProcessorArtUse
{
public:
    ProcessorArtUse();
    ~ProcessorArtUse();

    ProcessorArtUse (const ProcessorArtUse&) = delete;
    ProcessorArtUse& operator= (const ProcessorArtUse&) = delete;
};
} // namespace tarvel::family::art
