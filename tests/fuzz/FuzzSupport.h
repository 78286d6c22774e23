#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace velmora::fuzz
{
/** Stops the run with a message when a property the target checks is broken,
    so libFuzzer keeps the input that broke it. */
inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

/** True when VELMORA_FUZZ_FRESH_PROCESSOR=1: a target that reuses one
    processor across inputs builds a new one for every input instead. */
inline bool freshProcessorEachInput()
{
    static const bool fresh = []
    {
        const char* value = std::getenv ("VELMORA_FUZZ_FRESH_PROCESSOR");
        return value != nullptr && *value == '1';
    }();
    return fresh;
}

/** JUCE's message manager on the fuzzing thread, for the whole run. Never
    shut down: at exit JUCE's own statics may already be gone. */
inline void startJuce()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

/** A folder of this process's own under the temporary folder, removed when the
    process ends. */
inline const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = []
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            require (false, "cannot make a scratch folder");

        std::atexit ([]
                     {
                         std::error_code ignored;
                         std::filesystem::remove_all (scratchFolder(), ignored); });
        return std::filesystem::path (pattern);
    }();
    return folder;
}
} // namespace velmora::fuzz
