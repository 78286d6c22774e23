#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The per-thread state that the store's files share: which job runs on this
// thread, whether it missed a master, and the probe of the message thread.
namespace tarvel::family::art::detail
{
struct ArtJobContext
{
    bool background = false;
    std::vector<juce::String> missing;
};

ArtJobContext*& currentJob() noexcept;
bool& masterMissingFlag() noexcept;
juce::String*& probeSlot() noexcept;
} // namespace tarvel::family::art::detail
