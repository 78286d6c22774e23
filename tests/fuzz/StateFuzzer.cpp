// Saved-state bytes as a host hands them over: whatever is loaded must leave
// every parameter sound, and what is saved then loads back to itself.

#include "FuzzSupport.h"

#include "engine/VelmoraAudioProcessor.h"
#include "support/StateRoundTrip.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using velmora::fuzz::require;

    VelmoraAudioProcessor first;
    first.setStateInformation (data, (int) size);

    for (auto* parameter : first.getParameters())
    {
        const float value = parameter->getValue();
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "a parameter left outside 0 to 1");
    }

    const auto once = velmora::test::savedState (first);
    require (velmora::test::savedAfterLoading (once) == once, "a saved state does not load back to itself");
    return 0;
}
