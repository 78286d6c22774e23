// Saved-state bytes as a host hands them over: whatever is loaded must leave
// every parameter sound, and what is saved then loads back to itself.
//
// Two processors serve every input: one loads the input, the other loads what
// the first then saves. The first goes back to a new processor's state (its
// slots set, so that a load takes back everything) after an input that
// changed it; the second needs nothing, as a saved state sets all that a
// load reads. VELMORA_FUZZ_FRESH_PROCESSOR=1 builds new processors
// for every input instead.

#include "FuzzSupport.h"

#include "engine/VelmoraAudioProcessor.h"
#include "support/StateRoundTrip.h"

#include <cmath>
#include <memory>

namespace
{
using velmora::fuzz::require;

struct Rig
{
    VelmoraAudioProcessor loader, checker;
    juce::MemoryBlock known;

    Rig()
    {
        // Slots set, so that loading the known state also takes back the
        // slots an input brought in.
        velmora::test::emptyBothSlots (loader);
        known = velmora::test::savedState (loader);
        require (velmora::test::savedAfterLoading (known) == known, "a new processor's state does not load back to itself");
    }
};

Rig& rig()
{
    static auto* made = new Rig(); // never deleted: JUCE's statics may be gone at exit
    return *made;
}

void requireSoundParameters (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "a parameter left outside 0 to 1");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (velmora::fuzz::freshProcessorEachInput())
    {
        VelmoraAudioProcessor first;
        first.setStateInformation (data, (int) size);
        requireSoundParameters (first);

        const auto once = velmora::test::savedState (first);
        require (velmora::test::savedAfterLoading (once) == once, "a saved state does not load back to itself");
        return 0;
    }

    auto& r = rig();
    r.loader.setStateInformation (data, (int) size);
    requireSoundParameters (r.loader);

    // A refused input, or one that sets what a new processor holds, leaves
    // the known state, which loads back to itself.
    const auto once = velmora::test::savedState (r.loader);
    if (once == r.known)
        return 0;

    r.checker.setStateInformation (once.getData(), (int) once.getSize());
    require (velmora::test::savedState (r.checker) == once, "a saved state does not load back to itself");

    r.loader.setStateInformation (r.known.getData(), (int) r.known.getSize());
    return 0;
}
