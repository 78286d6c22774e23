#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Every test process gets a home of its own, so no test reads or writes the
// user's real settings or presets, and parallel test processes never share files.
std::string makeTemporaryHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/velmora-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return pattern;
}

void removeTree (const std::string& path)
{
    if (! path.empty())
        juce::File (path).deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = makeTemporaryHome();
    if (! home.empty())
    {
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        unsetenv ("APPDATA");
    }
    setenv ("TARVEL_NO_UPDATE_CHECK", "1", 1);

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    removeTree (home);
    return result;
}
