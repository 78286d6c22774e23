// Typed text through the exact-value parsers: the first byte chooses the
// parser (the kit's rule with one of the suffixes the knobs use, the time and
// frequency knobs' converters, or one of the five crossover entries), the rest
// is the text. A value is finite, within float, and the same text gives it again.

#include "FuzzSupport.h"

#include "editor/BandControls.h"
#include "editor/spectrum/SpectrumCrossoverDisplay.h"
#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/ParameterValueEntry.h"
#include "ui_kit/UntrustedXml.h"

#include <cmath>
#include <cstring>

namespace
{
struct Rig
{
    VelmoraAudioProcessor processor;
    SpectrumCrossoverDisplay display { processor };
};

Rig& rig()
{
    static auto* made = new Rig(); // never deleted: JUCE's statics may be gone at exit
    return *made;
}

std::optional<float> parse (std::uint8_t mode, const juce::String& text)
{
    static const char* const suffixes[] { "", "dB", "Hz", "ms", "s", "%", ":1", "kHz" };

    if (mode < 8)
        return orvan::ui::parseValueText (text, suffixes[mode]);
    if (mode == 8)
        return parseTimeText (text);
    if (mode == 9)
        return parseFrequencyText (text);
    return rig().display.crossoverTextToValue (text, (mode - 10) % 5);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::startJuce();
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using velmora::fuzz::require;

    if (size < 1 || size > 256)
        return 0;

    // Typed text is a JUCE string: valid UTF-8 without a zero.
    const auto* bytes = reinterpret_cast<const char*> (data) + 1;
    if (std::memchr (bytes, 0, size - 1) != nullptr || ! orvan::ui::isStrictUtf8 (bytes, size - 1))
        return 0;

    const auto mode = (std::uint8_t) (data[0] % 15);
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data) + 1, (int) size - 1);
    const auto value = parse (mode, text);

    if (value.has_value())
    {
        require (std::isfinite (*value), "a typed text gave a value that is not finite");
        const auto again = parse (mode, text);
        require (again.has_value() && *again == *value, "the same text gave another value");
    }
    return 0;
}
