#pragma once

#include <juce_core/juce_core.h>

namespace tarvel::presets
{
/** Opens a folder in the desktop's file browser.

    The browser is started directly, with the folder as its one argument and no
    shell in between, so nothing in the folder's path (which comes from the
    environment) is ever read as a command. Returns false when the folder is not
    a directory or no file browser could be started; never waits for it.
*/
bool revealFolderToUser (const juce::File& folder);
} // namespace tarvel::presets
