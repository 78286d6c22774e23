/*
 * Holds the fixed colour values shared by the glass painters, each fully opaque, so a painter that
 * wants a translucent shade derives it at the point of use, and each inline, so the header can
 * define them for several source files.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvan::glass
{
/** The kit's fixed colours. Read by the kit and the editor; nothing writes them. */
struct GlassPalette
{
    static inline const juce::Colour background { 0xff050608 };
    static inline const juce::Colour ink { 0xff0b0d11 };
    static inline const juce::Colour well { 0xff10141a };
    static inline const juce::Colour panelDeep { 0xff14161c };
    static inline const juce::Colour field { 0xff1b1f26 };
    static inline const juce::Colour meterBase { 0xff23384f };
    static inline const juce::Colour raised { 0xff242933 };
    static inline const juce::Colour edge { 0xff272c35 };
    static inline const juce::Colour tick { 0xff4e555f };
    static inline const juce::Colour textMuted { 0xff79818c };
    static inline const juce::Colour text { 0xffc4cad3 };
    static inline const juce::Colour meterHold { 0xffc6d6e4 };
    static inline const juce::Colour textBright { 0xfff2f5f8 };
    static inline const juce::Colour white { 0xffffffff };
    static inline const juce::Colour black { 0xff000000 };
    // GlassLookAndFeel starts from this same value but writes it as its own literal, so a change
    // here does not reach it.
    static inline const juce::Colour defaultAccent { 0xffff4a2b };
    static inline const juce::Colour defaultAccentSecondary { 0xffff7d57 };
};
} // namespace orvan::glass
