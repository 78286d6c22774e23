/*
 * Selects a window's rendering engine by name and records the outcome in the struct's fields. A
 * call made before the window exists leaves done unset, so it can be repeated later; once a choice
 * is made, further calls return at once.
 */
#include "ui_kit/RendererChoice.h"

namespace orvan::ui
{
bool RendererChoice::isVariableOn (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}).getIntValue() != 0;
}

bool RendererChoice::apply (juce::Component& editor)
{
    if (done)
        return false;

    availableEngines = {};
    activeEngine = {};
    engineIndex = -1;
    nativeRequested = false;
    nativeApplied = false;

    auto* peer = editor.getPeer();

    if (peer == nullptr)
        return false;

    const auto engines = peer->getAvailableRenderingEngines();
    availableEngines = engines.joinIntoString (", ");

    // Tells whether the name was on offer; an absent one leaves the current engine in place.
    auto select = [&] (const char* name)
    {
        const auto index = engines.indexOf (name);

        if (index >= 0)
            peer->setCurrentRenderingEngine (index);

        return index >= 0;
    };

    if (isVariableOn (forceSoftwareVariable))
    {
        select ("Software Renderer");
    }
    else if (isVariableOn (enableNativeVariable))
    {
        nativeRequested = true;
        // The first name found wins, since || then skips the second.
        nativeApplied = select ("Direct2D") || select ("CoreGraphics Renderer");
    }
    else
    {
        select ("Software Renderer");
    }

    // Read back from the window, so the fields show the engine in use even when no name matched.
    engineIndex = peer->getCurrentRenderingEngine();
    activeEngine = juce::isPositiveAndBelow (engineIndex, engines.size()) ? engines[engineIndex] : juce::String ("unknown");
    done = true;
    return true;
}
} // namespace orvan::ui
