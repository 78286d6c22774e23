/*
 * Carries out the preset actions and runs their dialogs. A method that needs an answer opens a
 * dialog and returns; the answer later calls the method that does the work, which takes a fresh
 * store, does the file operation and touches the shown name and the listener only on success.
 * savePreset leaves its failures to saveFromDialog and replacePreset to show, while load, rename
 * and delete show their own. Dialogs are made by createDialog, which records them for the
 * destructor, and started by openModally, which makes them delete themselves when dismissed.
 */
#include "presets/PresetManager.h"

#include "presets/FileMover.h"
#include "presets/FolderReveal.h"
#include "presets/PathText.h"
#include "presets/PresetCapture.h"
#include "presets/PresetText.h"
#include "presets/ShownPreset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace tarvel::presets
{
namespace
{
juce::String toJuceString (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

const char* const saveErrorTitle = "Could not save preset";
const char* const loadErrorTitle = "Could not load preset";
const char* const renameErrorTitle = "Could not rename preset";
const char* const deleteErrorTitle = "Could not delete preset";
const char* const showFolderErrorTitle = "Could not show preset folder";
} // namespace

PresetManager::PresetManager (PresetContext contextToUse, juce::Component* owner)
    : revealFolder ([] (const juce::File& folder)
                    { return revealFolderToUser (folder); })
    , context (std::move (contextToUse))
    , dialogOwner (owner)
    , alive (std::make_shared<bool> (true))
{
    // Needs the context, so it runs after the members are initialised.
    pullShownUserPreset();
}

PresetManager::~PresetManager()
{
    *alive = false;

    // A dismissed dialog would only delete itself on a later message, still
    // pointing at its owner; deleting it here leaves nothing behind. Its
    // callback still arrives, finds the flag false and does nothing.
    for (auto& dialog : openDialogs)
    {
        // Null when the dialog has already been dismissed and deleted, so no window is deleted
        // twice.
        if (auto* window = dialog.getComponent())
        {
            window->exitModalState (0);
            delete window;
        }
    }
}

//==============================================================================
void PresetManager::pullShownUserPreset()
{
    if (context.shownPreset == nullptr)
    {
        shownUserPresetName.clear();
        return;
    }

    // The record has its own lock because others may write it; the name is copied while the lock
    // is held.
    const juce::SpinLock::ScopedLockType sl (context.shownPreset->lock);
    shownUserPresetName = context.shownPreset->userPresetName;
}

void PresetManager::clearShownUserPreset()
{
    shownUserPresetName.clear();

    if (context.shownPreset != nullptr)
        context.shownPreset->clearUserPresetName();
}

bool PresetManager::namesMatch (const std::string& entryName, const juce::String& shownName)
{
    // Compares the UTF-8 bytes, so letter case counts: "Bass" does not match "bass". The first
    // test keeps "no preset shown" from matching an entry whose name is empty.
    return shownName.isNotEmpty() && shownName.toStdString() == entryName;
}

//==============================================================================
void PresetManager::askSave()
{
    // The plain this is used only after askForName's callback has found the alive flag still true.
    // The same holds for the other dialog actions here.
    askForName ("Save preset", "Name this preset:", shownUserPresetName, "Save", [this] (const juce::String& typed)
                { saveFromDialog (typed); });
}

void PresetManager::askRename (const PresetEntry& entry)
{
    // The entry is captured by copy: the answer comes after this call has returned, when the
    // caller's entry may be gone.
    askForName ("Rename preset", "New name:", toJuceString (entry.name), "Rename", [this, entry] (const juce::String& typed)
                { renamePreset (entry, typed); });
}

void PresetManager::confirmDelete (const PresetEntry& entry)
{
    askToConfirm ("Delete preset?",
                  "Delete \"" + toJuceString (entry.name) + "\"? This cannot be undone.",
                  "Delete",
                  [this, entry]
                  { deletePreset (entry); });
}

PresetResult PresetManager::loadUserPreset (const PresetEntry& entry)
{
    const auto store = getStore();
    PresetData preset;
    auto result = loadPresetFile (store, entry.path, preset);

    // Tested after the read, so a file that cannot be loaded reports its own error rather than the
    // thread.
    if (result.wasOk() && ! juce::MessageManager::existsAndIsCurrentThread())
        result = { PresetResult::wrongThread, "Presets must be loaded from the plugin window." };

    // Nothing has been applied yet, so a failure leaves the parameters and the shown name as they
    // were.
    if (! result.wasOk())
    {
        showError (loadErrorTitle, result.message);
        return result;
    }

    applyLoadedPreset (preset);

    // The name comes from the loaded data, not from the listing entry.
    shownUserPresetName = toJuceString (preset.name);

    if (context.shownPreset != nullptr)
        context.shownPreset->setUserPresetName (shownUserPresetName);

    // Called last, so a listener finds the manager and the record already showing the new name.
    if (onUserPresetLoaded)
        onUserPresetLoaded (shownUserPresetName);

    return result;
}

void PresetManager::showPresetFolder()
{
    const auto store = getStore();
    if (store.folders.empty())
        return;

    auto toFile = [] (const std::string& folder)
    {
        const auto path = toJuceString (folder);
        // juce::File expects an absolute path, so anything else becomes the empty File that is
        // tested for below.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    };

    // The first folder is the fallback, to be created if need be; the loop replaces it with the
    // first one that already exists. With A missing and B present, B is opened and A is not
    // created.
    auto folder = toFile (store.folders.front());

    for (const auto& candidate : store.folders)
    {
        if (const auto file = toFile (candidate); file.isDirectory())
        {
            folder = file;
            break;
        }
    }

    if (folder == juce::File())
        return;

    if (! folder.isDirectory())
        folder.createDirectory();

    // An unset revealFolder counts as a failure to open, since calling an empty std::function
    // would throw. The user then gets the path instead.
    if (folder.isDirectory() && revealFolder && revealFolder (folder))
        return;

    // Nothing opened: the user can still go there by hand.
    const auto path = folder.getFullPathName().toStdString();
    showError (showFolderErrorTitle,
               folder.isDirectory() ? "The preset folder could not be opened. It is here: " + path
                                    : "The preset folder could not be created here: " + path);
}

//==============================================================================
PresetResult PresetManager::savePreset (const juce::String& name, bool overwrite)
{
    const auto store = getStore();
    auto preset = capturePreset (name.toStdString());

    std::string trimmedName;
    // Failures are returned without an alert, because the caller may want to ask about replacing
    // instead.
    if (auto result = validatePresetName (preset.name, trimmedName); ! result.wasOk())
        return result;

    // The trimmed name goes into the data as well, so the text written and the name passed to the
    // store agree.
    preset.name = trimmedName;

    std::string text;
    // The whole text is built before the store is asked to write, so a preset that cannot be
    // written as text leaves any existing file alone.
    if (auto result = writePresetText (preset, text); ! result.wasOk())
        return result;

    if (auto result = savePresetFile (store, trimmedName, text, overwrite); ! result.wasOk())
        return result;

    shownUserPresetName = toJuceString (trimmedName);

    if (onPresetsChanged)
        onPresetsChanged();

    return {};
}

void PresetManager::saveFromDialog (const juce::String& typedName)
{
    const auto result = savePreset (typedName, false);

    // The first attempt never overwrites. An existing name is therefore a question and not an
    // error, and only a confirmed answer saves again with overwrite on.
    if (result.code == PresetResult::alreadyExists)
    {
        askToConfirm ("Replace preset?",
                      toJuceString (result.message) + " Replace it with the current settings?",
                      "Replace",
                      [this, typedName]
                      { replacePreset (typedName); });
    }
    else if (! result.wasOk())
    {
        showError (saveErrorTitle, result.message);
    }
}

void PresetManager::replacePreset (const juce::String& typedName)
{
    if (const auto result = savePreset (typedName, true); ! result.wasOk())
        showError (saveErrorTitle, result.message);
}

PresetResult PresetManager::renamePreset (const PresetEntry& entry, const juce::String& typedName)
{
    std::string trimmedName;
    const auto result = renamePresetFile (getStore(), entry, typedName.toStdString(), trimmedName);

    if (! result.wasOk())
    {
        showError (renameErrorTitle, result.message);
        return result;
    }

    const auto newName = toJuceString (trimmedName);

    // Compares with the old name: renaming "A" to "B" turns a shown "A" into "B" but leaves a
    // shown "C" alone.
    if (namesMatch (entry.name, shownUserPresetName))
        shownUserPresetName = newName;

    // The record is compared separately, since it may show another preset than this manager does.
    if (context.shownPreset != nullptr && namesMatch (entry.name, context.shownPreset->get().userPresetName))
        context.shownPreset->setUserPresetName (newName);

    if (onPresetsChanged)
        onPresetsChanged();

    return result;
}

PresetResult PresetManager::deletePreset (const PresetEntry& entry)
{
    const auto store = getStore();
    PresetResult result;
    std::filesystem::path path;

    // A path the store does not accept as its own is refused before anything on disk is touched.
    if (! store.resolvePresetPath (entry.path, path))
    {
        result = { PresetResult::notOurs, "That is not one of this plugin's presets." };
    }
    else
    {
        // Through the mover, which flushes the folder so the removal is on disk.
        std::error_code error;
        // symlink_status does not follow links, so a link is refused and not treated as the file
        // it points to. A missing file fails here too. With the error code argument a failed query
        // does not throw; it gives a status that is not a regular file.
        if (! std::filesystem::is_regular_file (std::filesystem::symlink_status (path, error)) || ! FileMover::system().remove (path))
            result = { PresetResult::writeFailed, "Could not delete the preset." };
    }

    if (! result.wasOk())
    {
        showError (deleteErrorTitle, result.message);
        return result;
    }

    // Reached only once the file is gone, so a failed delete keeps the preset shown.
    if (namesMatch (entry.name, shownUserPresetName))
        shownUserPresetName.clear();

    if (context.shownPreset != nullptr && namesMatch (entry.name, context.shownPreset->get().userPresetName))
        context.shownPreset->clearUserPresetName();

    if (onPresetsChanged)
        onPresetsChanged();

    return result;
}

void PresetManager::applyLoadedPreset (const PresetData& preset)
{
    // Both batch hooks are optional. Everything up to endBatch, the extras included, belongs to
    // the one batch.
    if (context.beginBatch)
        context.beginBatch();

    for (auto* parameter : collectParameters())
    {
        const auto id = parameter->paramID.toStdString();

        // A skipped parameter keeps its current value; it is not reset to its default.
        if (context.skipParameterOnLoad && context.skipParameterOnLoad (id))
            continue;

        // Used when the preset has no value for this id, so the result does not depend on the
        // settings before loading.
        auto target = parameter->getDefaultValue();

        for (const auto& stored : preset.parameters)
        {
            if (stored.id == id)
            {
                // The first entry with this id wins; later duplicates are ignored, as are stored
                // ids that match no parameter.
                target = stored.value;
                break;
            }
        }

        // Normalised values run from 0 to 1, so a stored 1.2 is taken as 1.
        target = juce::jlimit (0.0f, 1.0f, target);
        // Stays the plain target when the parameter is not ranged, when it already reports back
        // exactly, or when no neighbour tried below does.
        auto value = target;

        // A stored value the parameter would report back differently is set to
        // the nearest float that reports back exactly, so a saved preset
        // compares equal after loading.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && roundTripNormalised (*ranged, target) != target)
        {
            auto above = target;
            auto below = target;

            // Walks outwards one float at a time on both sides, so the nearest match is found
            // first. From 0.5 it tries about 0.50000006, then 0.49999997, and gives up after four
            // steps each way. nextafter stops at 1 and 0, which keeps the candidates in range.
            for (int step = 0; step < 4; ++step)
            {
                above = std::nextafter (above, 1.0f);
                below = std::nextafter (below, 0.0f);

                if (roundTripNormalised (*ranged, above) == target)
                {
                    value = above;
                    break;
                }

                if (roundTripNormalised (*ranged, below) == target)
                {
                    value = below;
                    break;
                }
            }
        }

        // Takes the normalised value, not the one in the parameter's own units, and tells the host
        // of the change.
        parameter->setValueNotifyingHost (value);
    }

    // Runs after the parameters, so the extras can build on their new values.
    if (context.applyExtras)
        context.applyExtras (preset);

    if (context.endBatch)
        context.endBatch();
}

//==============================================================================
PresetStore PresetManager::getStore() const
{
    return getPresetStore (context);
}

std::vector<juce::AudioProcessorParameterWithID*> PresetManager::collectParameters() const
{
    return collectPresetParameters (context);
}

PresetData PresetManager::capturePreset (const std::string& name) const
{
    // The qualifier is needed: without it the name would find this member function and not the
    // free one.
    return presets::capturePreset (context, name);
}

std::vector<juce::AlertWindow*> PresetManager::getOpenDialogs() const
{
    std::vector<juce::AlertWindow*> result;

    // Dialogs already deleted stay in the list as null pointers until createDialog next clears
    // them out.
    for (const auto& dialog : openDialogs)
        if (auto* window = dialog.getComponent())
            result.push_back (window);

    return result;
}

//==============================================================================
namespace
{
/** An alert that asks for the keyboard focus again once it is on screen. The
    first request comes while the window is being shown; under a window
    manager the window is not mapped yet then, and the window system drops
    the request, leaving the typing with the window behind. */
class FocusedAlertWindow : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

    void broughtToFront() override
    {
        juce::AlertWindow::broughtToFront();
        // The true argument counts focus inside the window as well, so a name field that already
        // has the focus does not lose it. This also ends the repeated requests once the focus has
        // arrived.
        if (isCurrentlyModal (false) && ! hasKeyboardFocus (true))
            grabKeyboardFocus();
    }
};
} // namespace

juce::AlertWindow* PresetManager::createDialog (const juce::String& title, const juce::String& message)
{
    // The caller must pass the window on to openModally, which arranges its deletion; openDialogs
    // only watches it and does not own it.
    auto* window = new FocusedAlertWindow (title, message, juce::MessageBoxIconType::NoIcon, dialogOwner);

    // The window is not a child of the owner and would not inherit its look. Without an owner the
    // default look stays.
    if (dialogOwner != nullptr)
        if (auto& ownerLookAndFeel = dialogOwner->getLookAndFeel(); &ownerLookAndFeel != &window->getLookAndFeel())
            window->setLookAndFeel (&ownerLookAndFeel);

    // An alert's message is painted, not a child: give it to assistive
    // technology as the window's description.
    window->setDescription (message);

    // Clears out dialogs deleted since the last call, so the list does not grow with each one
    // opened.
    openDialogs.erase (std::remove_if (openDialogs.begin(), openDialogs.end(), [] (const auto& dialog)
                                       { return dialog == nullptr; }),
                       openDialogs.end());
    openDialogs.emplace_back (window);
    return window;
}

void PresetManager::openModally (juce::AlertWindow& window, std::function<void (int)> onResult)
{
    // The last argument deletes the window once it is dismissed. The callback receives the number
    // of the button pressed; an empty onResult means that nothing has to follow.
    window.enterModalState (true, onResult ? juce::ModalCallbackFunction::create (std::move (onResult)) : nullptr, true);
}

void PresetManager::askForName (const juce::String& title,
                                const juce::String& prompt,
                                const juce::String& initialText,
                                const juce::String& buttonText,
                                std::function<void (const juce::String&)> onName)
{
    auto* window = createDialog (title, prompt);
    window->addTextEditor ("name", initialText, {}, false);

    if (auto* editor = window->getTextEditor ("name"))
    {
        // This only limits typing to 64 characters; savePreset still validates the name it is
        // given.
        editor->setInputRestrictions (64, {});
        // The alert's buttons come first in its focus order, so the window
        // would give its keyboard focus to a button whenever it takes the
        // focus (at once, or later when a window manager hands it over) and
        // typing would go nowhere. Level with them, the name field comes
        // first, being above them; it selects its text when focused.
        editor->setExplicitFocusOrder (1);
    }

    // The numbers are the results the callback below tests: 1 goes ahead and 0 does nothing.
    window->addButton (buttonText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The callback holds its own share of the flag, so the flag can still be read after the
    // manager is gone. The window is held through a safe pointer because the typed text is read
    // from it when the answer comes.
    openModally (*window, [flag = alive, safeWindow = juce::Component::SafePointer<juce::AlertWindow> (window), onName = std::move (onName)] (int result)
                 {
                     if (result != 1 || ! *flag || safeWindow == nullptr)
                         return;

                     juce::String typed;
                     if (auto* editor = safeWindow->getTextEditor ("name"))
                         typed = editor->getText();

                     // The text has been copied out by now, so onName may open further dialogs
                     // without needing this window.
                     onName (typed); });
}

void PresetManager::askToConfirm (const juce::String& title,
                                  const juce::String& message,
                                  const juce::String& buttonText,
                                  std::function<void()> onConfirm)
{
    auto* window = createDialog (title, message);
    window->addButton (buttonText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Any result but 1 leaves everything unchanged. The window itself is not needed here, so the
    // flag is the only guard.
    openModally (*window, [flag = alive, onConfirm = std::move (onConfirm)] (int result)
                 {
                     if (result == 1 && *flag)
                         onConfirm(); });
}

void PresetManager::showError (const juce::String& title, const std::string& message)
{
    // Windows are made on the message thread only; a failure reported from
    // elsewhere is shown from there.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Title and message are copied, since the caller has moved on by the time the alert opens.
        // The flag is read on the message thread, where the manager is also used, before this is
        // touched.
        juce::MessageManager::callAsync ([this, flag = alive, title, message]
                                         {
                                             if (*flag)
                                                 showError (title, message); });
        return;
    }

    auto* window = createDialog (title, toJuceString (message));
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    // No callback: dismissing the alert has no further effect.
    openModally (*window, nullptr);
}
} // namespace tarvel::presets
