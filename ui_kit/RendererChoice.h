#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvan::ui
{
/**
    Picks the rendering engine of the editor's window once it has one: the
    software renderer, unless ORVAN_ENABLE_NATIVE_RENDERER asks for the native
    engine (and ORVAN_FORCE_SOFTWARE_RENDERER does not overrule it). On Linux
    the window offers only the software renderer, so that is what is used.
*/
struct RendererChoice
{
    static constexpr const char* enableNativeVariable = "ORVAN_ENABLE_NATIVE_RENDERER";
    static constexpr const char* forceSoftwareVariable = "ORVAN_FORCE_SOFTWARE_RENDERER";

    /** Makes the choice for the editor's window. True only on the call that made
        it; false when already done or when the editor has no window yet. */
    bool apply (juce::Component& editor);

    /** True when an environment variable holds a non-zero decimal number. */
    static bool isVariableOn (const char* name);

    juce::String availableEngines;
    juce::String activeEngine;
    int engineIndex = -1;
    bool nativeRequested = false;
    bool nativeApplied = false;
    bool done = false;
};
} // namespace orvan::ui
