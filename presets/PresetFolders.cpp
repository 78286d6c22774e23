/*
 * Works out where a user's presets live. The environment gives a base folder, the first usable
 * variable winning, and the product name is appended to it once it has passed as a folder name. An
 * unusable value travels on as an empty string and ends as an empty list, so callers test for
 * emptiness and get no error.
 */
#include "presets/PresetFolders.h"

#include "presets/Utf8.h"

#include <cstdlib>

namespace tarvel::presets
{
namespace
{
bool isUsableFolderName (std::string_view name) noexcept
{
    if (name.empty() || name.size() > 120 || name == "." || name == ".." || name.back() == '.' || name.back() == ' ')
        return false;

    for (auto c : name)
    {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative without this cast and
        // count as control bytes.
        const auto b = static_cast<unsigned char> (c);
        if (b < 0x20 || b == 0x7f || std::string_view ("\"*/:<>?\\|").find (c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string absoluteOrEmpty (std::string value) { return (! value.empty() && value.front() == '/') ? value : std::string(); }
} // namespace

std::string getEnvironmentUtf8 (std::string_view variableName)
{
    // getenv needs a terminating zero, which a string_view does not promise.
    const std::string name (variableName.substr (0, 127));
    const char* value = std::getenv (name.c_str());
    if (value == nullptr || *value == '\0' || ! isStrictUtf8 (value))
        return {};
    return value;
}

std::string getApplicationDataFolder()
{
    // A relative value would make presets depend on the working folder.
    if (auto appData = absoluteOrEmpty (getEnvironmentUtf8 ("APPDATA")); ! appData.empty())
        return appData;

    if (auto config = absoluteOrEmpty (getEnvironmentUtf8 ("XDG_CONFIG_HOME")); ! config.empty())
        return config;

    if (auto home = absoluteOrEmpty (getEnvironmentUtf8 ("HOME")); ! home.empty())
        return home + "/.config";

    return {};
}

std::vector<std::string> buildPresetFolders (std::string_view appData, std::string_view productName)
{
    // With an empty base the path built below would start at the root of the file system.
    if (appData.empty() || ! isUsableFolderName (productName))
        return {};

    std::string folder (appData);
    folder += "/Tarvel Audio/Presets/";
    folder += productName;
    return { folder };
}

std::vector<std::string> getUserPresetFolders (std::string_view productName)
{
    return buildPresetFolders (getApplicationDataFolder(), productName);
}
} // namespace tarvel::presets
