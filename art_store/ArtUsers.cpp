/*
 * Counts live editors and processors process-wide and runs the installed trim hook once both
 * counts are zero. Each release goes through requestTrim, which moves the trim to the message
 * thread. trimArtCaches reads the counts again there, so a user who registers before a posted trim
 * runs keeps the caches filled.
 */
#include "art_store/ArtUsers.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace tarvel::family::art
{
namespace
{
std::atomic<int> liveEditors { 0 };
std::atomic<int> liveProcessors { 0 };
std::atomic<TrimHook> trimHook { nullptr };

void requestTrim()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // Without a message manager there is no message thread to trim on, so the request is dropped
    // rather than creating one here.
    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
        trimArtCaches();
    else
        juce::MessageManager::callAsync ([]
                                         { trimArtCaches(); });
}
} // namespace

void adjustArtUsers (int editorDelta, int processorDelta)
{
    // Both counts change before the trim is requested, so an immediate trim already sees this
    // release.
    liveEditors.fetch_add (editorDelta);
    liveProcessors.fetch_add (processorDelta);

    if (editorDelta < 0 || processorDelta < 0)
        requestTrim();
}

void releaseProcessorArtUse()
{
    adjustArtUsers (0, -1);
}

int getLiveEditorCount() noexcept
{
    return liveEditors.load();
}

int getLiveProcessorCount() noexcept
{
    return liveProcessors.load();
}

void trimArtCaches()
{
    // The caches stay filled while any editor or any processor lives.
    if (liveEditors.load() != 0 || liveProcessors.load() != 0)
        return;

    if (auto* hook = trimHook.load())
        hook();
}

void setArtTrimHook (TrimHook hook) noexcept
{
    trimHook.store (hook);
}

TrimHook getArtTrimHook() noexcept
{
    return trimHook.load();
}

ProcessorArtUse::ProcessorArtUse()
{
    adjustArtUsers (0, +1);
}

ProcessorArtUse::~ProcessorArtUse()
{
    releaseProcessorArtUse();
}
} // namespace tarvel::family::art
