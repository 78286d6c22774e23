#pragma once

#include "ui_kit/SharedSettingsFile.h"

#include <memory>

namespace orvan::ui
{
/** A window size in pixels. */
struct WindowSize
{
    int width = 0;
    int height = 0;

    bool operator== (const WindowSize& other) const noexcept { return width == other.width && height == other.height; }
    bool operator!= (const WindowSize& other) const noexcept { return ! operator== (other); }
};

/**
    A handle on the per-user settings file shared by every instance and every
    process of the kit. Handles are cheap to copy; all of them in one process
    share one file object, which lives while any handle does.

    Getters read what is in memory; call reload (message thread) to see what
    other processes wrote since.
*/
class SharedSettings
{
public:
    /** A handle on the process-wide file, built on first use. Any thread. */
    SharedSettings();

    /** A handle on a file object of one's own, outside the process-wide one. */
    explicit SharedSettings (std::shared_ptr<detail::SharedSettingsFile> file);

    /** Re-reads the file from disk. Message thread only; false off it, when
        the file cannot be opened or parsed, or when the inter-process lock is
        busy for more than 150 ms. */
    bool reload();

    /** The bool under key; true when it is stored nowhere or the file cannot
        be opened. */
    bool getBool (juce::StringRef key) const;

    /** The int under key, else defaultValue. */
    int getInt (const juce::String& key, int defaultValue) const;

    /** How many times the turn-tips-off hint was shown (0 when unknown). */
    int getTooltipsOffHintShown() const;

    /** The stored size of an editor, each dimension falling back to the given
        default. Not range-checked: the caller constrains it. */
    WindowSize getEditorSize (const juce::String& editorId, int defaultWidth, int defaultHeight) const;

    /** Writes one value in its own transaction; see SharedSettingsFile::writeValues. */
    bool setValue (const juce::String& key, const juce::var& value);

    /** Listens for changes of "showTooltips" (message thread only). */
    void addTooltipsListener (detail::SharedSettingsFile::TooltipsListener* listener);
    void removeTooltipsListener (detail::SharedSettingsFile::TooltipsListener* listener);

    /** The file object behind this handle. */
    detail::SharedSettingsFile& getFile() const noexcept { return *file; }

private:
    std::shared_ptr<detail::SharedSettingsFile> file;
};
} // namespace orvan::ui
