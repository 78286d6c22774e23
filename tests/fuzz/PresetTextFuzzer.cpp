// Preset file text: a parse never fails unsafely, and whatever is accepted is
// written out again and read back to the same preset.

#include "FuzzSupport.h"

#include "presets/PresetText.h"

#include <cstring>
#include <string_view>

namespace
{
// Compares bit patterns, so a NaN matches an identical NaN, which == would reject, while 0.0f and
// -0.0f count as different.
bool sameValue (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

bool samePreset (const tarvel::presets::PresetData& a, const tarvel::presets::PresetData& b)
{
    // Equal sizes are settled first, because the loops below index b with a's bounds.
    if (a.product != b.product || a.name != b.name || a.parameters.size() != b.parameters.size() || a.extras.size() != b.extras.size())
        return false;

    // Entries are compared by position, so the same parameters in another order make the presets
    // different.
    for (size_t i = 0; i < a.parameters.size(); ++i)
        if (a.parameters[i].id != b.parameters[i].id || ! sameValue (a.parameters[i].value, b.parameters[i].value))
            return false;

    for (size_t i = 0; i < a.extras.size(); ++i)
        if (a.extras[i].key != b.extras[i].key || a.extras[i].value != b.extras[i].value)
            return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tarvel::presets;
    using velmora::fuzz::require;

    // A view of exactly size bytes with no terminator after them, so the parser has to stop by
    // length.
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    std::size_t offset = 0;
    std::string product, name;
    // With a refused header a fixed product stands in, so the text still reaches parsePresetText.
    if (! readPresetHeader (text, offset, product, name).wasOk())
        product = "Vlm1";

    PresetData preset;
    // Refusal is a valid outcome; only accepted text owes the round trip below.
    if (! parsePresetText (text, product, preset).wasOk())
        return 0;

    std::string written;
    require (writePresetText (preset, written).wasOk(), "an accepted preset cannot be written");

    PresetData again;
    require (parsePresetText (written, product, again).wasOk(), "a written preset is refused");
    require (samePreset (preset, again), "a written preset reads back different");
    return 0;
}
