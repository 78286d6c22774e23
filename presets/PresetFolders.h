#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel::presets
{
/** The variable's value as UTF-8; empty when it is missing, empty or not
    valid UTF-8. Only the first 127 bytes of the name are used. */
std::string getEnvironmentUtf8 (std::string_view variableName);

/** The per-user application-data folder: "APPDATA" when it holds an absolute
    path, else "XDG_CONFIG_HOME" when it does, else "$HOME/.config" when HOME
    is absolute; empty when none is usable. */
std::string getApplicationDataFolder();

/** The one preset folder "<appData>/Tarvel Audio/Presets/<productName>", or
    none when appData is empty or the product name cannot be a folder name
    (1 to 120 bytes; not "." or ".."; not ending in "." or " "; no control
    bytes and none of " * / : < > ? \ |). */
std::vector<std::string> buildPresetFolders (std::string_view appData, std::string_view productName);

/** buildPresetFolders with the user's application-data folder. */
std::vector<std::string> getUserPresetFolders (std::string_view productName);
} // namespace tarvel::presets
