// The shared settings file as found on disk: a damaged file reads as no
// settings and is never written over; an accepted one keeps every other value
// byte for byte when one key is saved.

#include "FuzzSupport.h"

#include "ui_kit/SharedSettingsFile.h"

#include <fstream>

namespace
{
using orvan::ui::detail::SharedSettingsFile;

juce::File settingsFile()
{
    return juce::File (juce::String ((velmora::fuzz::scratchFolder() / "TarvelUI.settings").string()));
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using velmora::fuzz::require;

    const auto file = settingsFile();
    require (file.replaceWithData (data, size), "cannot write the settings file");

    juce::StringPairArray before;
    bool accepted = false;
    {
        // This scope closes the first object before the file is opened again, so the later checks
        // read what reached the disk and not values still held in memory.
        SharedSettingsFile settings (file, juce::File());
        if (auto* user = settings.getUserFile())
        {
            // Copied ahead of the write, as this is what the reopened file is compared with.
            // Without a user file, accepted stays false and the write must fail.
            before = user->getAllProperties();
            accepted = settings.reload();
        }

        juce::NamedValueSet change;
        // The value holds markup, an ampersand and the control byte 1, which XML text cannot carry
        // as they stand, so it survives only if the writer encodes it.
        change.set ("fuzz.savedKey", "saved <value/> & \x01 more");
        const bool written = settings.writeValues (change);

        if (! accepted)
        {
            require (! written, "a write over a refused file reported success");
            require (bytesOf (file) == juce::MemoryBlock (data, size), "a refused file was written over");
            return 0;
        }

        require (written, "a write to an accepted file failed");
    }

    SharedSettingsFile reopened (file, juce::File());
    auto* user = reopened.getUserFile();
    require (user != nullptr && reopened.reload(), "a file the settings wrote is refused");

    const auto after = user->getAllProperties();
    require (after["fuzz.savedKey"] == "saved <value/> & \x01 more", "the saved value changed");

    // The input may already hold fuzz.savedKey with another value, so that key is left out of the
    // comparison.
    for (const auto& key : before.getAllKeys())
        if (key != "fuzz.savedKey")
            require (after.containsKey (key) && after[key] == before[key], "saving one key changed another");

    // Three keys without fuzz.savedKey must become four; three that include it must stay three.
    require (after.size() == before.size() + (before.containsKey ("fuzz.savedKey") ? 0 : 1), "keys appeared or went");
    return 0;
}
