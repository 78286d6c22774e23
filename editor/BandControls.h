#pragma once

#include "editor/PrecisionKnob.h"
#include "ui_kit/glass/SegmentSelector.h"

#include <array>
#include <memory>
#include <optional>

/** The controls of one band: eight knobs, the DETECT and MODE selectors, the
    ON, SOLO and MUTE switches and their attachments. Destroyed last slot
    first: the attachments go before the buttons they drive. */
struct BandControlGroup
{
    enum Knob
    {
        threshold,
        ratio,
        knee,
        attack,
        release,
        makeup,
        range,
        detHpf,
        numKnobs
    };

    std::array<std::unique_ptr<vlmui::PrecisionKnob>, numKnobs> knobs;
    std::unique_ptr<orvan::glass::SegmentSelector> detect, mode;
    std::unique_ptr<juce::TextButton> on, solo, mute;
    std::array<std::unique_ptr<juce::ButtonParameterAttachment>, 3> switches;

    /** Every control of the group, knobs first. */
    std::vector<juce::Component*> components() const;
};

/** "ms" or "s" (times 1000) or no unit. */
std::optional<float> parseTimeText (const juce::String& text);

/** "off" for 0, "kHz" or "k" (times 1000), else "Hz". */
std::optional<float> parseFrequencyText (const juce::String& text);
