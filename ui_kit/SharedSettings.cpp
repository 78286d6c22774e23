/*
 * Forwards settings reads, writes and listener calls to a file object that several handles can
 * share. Default-built handles take theirs from a process-wide cache, while the other constructor
 * accepts one from the caller. Reads fall back to a default when there is no user file; writes go
 * through writeValues.
 */
#include "ui_kit/SharedSettings.h"

namespace orvan::ui
{
namespace
{
std::shared_ptr<detail::SharedSettingsFile> getProcessWideFile()
{
    static juce::SpinLock cacheLock;
    // Weak, so the cache does not keep the file alive: after the last handle goes, the next one
    // builds a new object.
    static std::weak_ptr<detail::SharedSettingsFile> cache;

    // Held through construction as well, so two threads asking at once cannot each build a file.
    const juce::SpinLock::ScopedLockType sl (cacheLock);

    if (auto existing = cache.lock())
        return existing;

    auto created = std::make_shared<detail::SharedSettingsFile> (detail::SharedSettingsFile::getDefaultUserFile(),
                                                                 detail::SharedSettingsFile::getDefaultAllUsersFile());
    cache = created;
    return created;
}
} // namespace

SharedSettings::SharedSettings()
    : file (getProcessWideFile())
{
}

SharedSettings::SharedSettings (std::shared_ptr<detail::SharedSettingsFile> fileToUse)
    : file (std::move (fileToUse))
{
    // Must not be null, because the other methods dereference it unchecked.
    jassert (file != nullptr);
}

bool SharedSettings::reload()
{
    return file->reload();
}

bool SharedSettings::getBool (juce::StringRef key) const
{
    if (auto* userFile = file->getUserFile())
        return userFile->getBoolValue (key, true);

    return true;
}

int SharedSettings::getInt (const juce::String& key, int defaultValue) const
{
    if (auto* userFile = file->getUserFile())
        return userFile->getIntValue (key, defaultValue);

    return defaultValue;
}

int SharedSettings::getTooltipsOffHintShown() const
{
    return getInt ("tooltipsOffHintShown", 0);
}

WindowSize SharedSettings::getEditorSize (const juce::String& editorId, int defaultWidth, int defaultHeight) const
{
    // For the id "eq" the keys are "editor.eq.width" and "editor.eq.height"; each falls back
    // separately, so a stored width survives a missing height.
    const auto prefix = "editor." + editorId + ".";
    return { getInt (prefix + "width", defaultWidth), getInt (prefix + "height", defaultHeight) };
}

bool SharedSettings::setValue (const juce::String& key, const juce::var& value)
{
    juce::NamedValueSet values;
    values.set (key, value);
    return file->writeValues (values);
}

void SharedSettings::addTooltipsListener (detail::SharedSettingsFile::TooltipsListener* listener)
{
    file->addTooltipsListener (listener);
}

void SharedSettings::removeTooltipsListener (detail::SharedSettingsFile::TooltipsListener* listener)
{
    file->removeTooltipsListener (listener);
}
} // namespace orvan::ui
