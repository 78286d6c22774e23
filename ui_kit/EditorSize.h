#pragma once

#include "ui_kit/SharedSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orvan::ui
{
/**
    Remembers a plugin editor's size per user and restores it when the editor
    opens, keeps the window inside the display it is on, and copes with hosts
    that answer a size request late, differently or not at all.

    The size is written once per finished resize (after the mouse button is
    up); sizes the system picked itself (a restore, a fit to the display) are
    never written back as the user's choice. Message thread only.
*/
class EditorSize : public juce::ComponentListener, public juce::Timer
{
public:
    /** The usable part of the display, in the editor's coordinates. */
    struct DisplayArea
    {
        WindowSize size;
        bool valid = false;
    };

    /** Shown when even the smallest allowed size does not fit the display. */
    static constexpr const char* minimumExceedsDisplayText = "Minimum window size exceeds this display";
    /** Shown when a size was shrunk to fit the display. */
    static constexpr const char* fittedToDisplayText = "Window fitted to this display";
    /** Shown when the host answered a request with another size. */
    static constexpr const char* hostAdjustedText = "Host adjusted the window size";
    /** Shown when the host left the window as it was. */
    static constexpr const char* hostKeptText = "Host kept the current window size";

    /** Manages editorToManage (which must outlive this object) under the
        settings keys "editor." + editorId + ".width" and ".height". Reads
        nothing until restore. */
    EditorSize (juce::AudioProcessorEditor& editorToManage, const juce::String& editorId, WindowSize designedSize);
    ~EditorSize() override;

    /** Applies the stored size (or overrideSize instead), constrained and
        fitted to the display. Message thread only; does nothing elsewhere. */
    void restore (std::optional<WindowSize> overrideSize = std::nullopt);

    /** The editor's constrainer applied to a size; at least 1 x 1. */
    WindowSize constrain (WindowSize size) const;

    /** The largest acceptable size no larger than the area; the minimum when
        even that does not fit. */
    WindowSize fitToDisplay (WindowSize size, WindowSize area) const;

    /** The usable display area around the editor; invalid while it is not on
        screen. */
    DisplayArea getDisplayArea() const;

    /** Sets the editor's size and follows the host's answer. A user-initiated
        size is saved once the host accepts it. False only when this object was
        destroyed during the call. */
    bool applySize (WindowSize size, bool userInitiated);

    /** Writes the current size when a save is due. */
    void save();

    /** Judges a pending host answer at time nowMs (high-resolution ms). False
        only when this object was destroyed during the call. */
    bool checkHostResponse (double nowMs);

    /** Sets the timer period from the current state. */
    void scheduleTimer();

    /** Empty, or one of the four status texts above. */
    const juce::String& getStatusText() const noexcept { return statusText; }

    /** Replaces the status text, for a caller that judged a fit itself. */
    void setStatusText (const juce::String& text) { statusText = text; }

    WindowSize getDefaultSize() const noexcept { return defaultSize; }
    const juce::String& getId() const noexcept { return id; }

    /** True while a host answer to a size request is awaited. */
    bool isWaitingForHost() const noexcept { return hostRequest.has_value(); }

    /** True while a resize still has to be written. */
    bool isSavePending() const noexcept { return savePending; }

    /** True once the display the editor lies on has been looked at; from then
        on only a change of that display fits the window again. */
    bool knowsItsDisplay() const noexcept { return displayArea.valid; }

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentParentHierarchyChanged (juce::Component& component) override;
    void timerCallback() override;

private:
    struct HostRequest
    {
        WindowSize editorBefore;
        WindowSize parentBefore;
        WindowSize requested;
        double deadlineMs = 0.0;
        bool userInitiated = false;
    };

    WindowSize getCurrentSize() const;
    std::optional<WindowSize> getParentSize() const;
    juce::String statusForFit (WindowSize fitted, WindowSize wanted, WindowSize area) const;
    bool setEditorSize (WindowSize size);

    juce::AudioProcessorEditor& editor;
    const juce::String id;
    const WindowSize defaultSize;
    SharedSettings settings;

    WindowSize savedSize;
    DisplayArea displayArea;
    std::optional<WindowSize> restoreTarget;
    std::optional<HostRequest> hostRequest;
    juce::String statusText;
    juce::String pendingStatus;
    bool restored = false;
    bool applying = false;
    bool savePending = false;
    bool destroying = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EditorSize)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorSize)
};
} // namespace orvan::ui
