#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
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

// Without a window manager (as under Xvfb) some window-manager atoms do not
// exist, and Xlib's default handler ends the process on the first request that
// names one. JUCE installs a forgiving handler only inside its own application
// class, so the tests install the same here.
void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*)
                        { return 0; });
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
        const auto runtime = home + "/runtime";
        if (mkdir (runtime.c_str(), 0700) == 0)
            setenv ("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        else
            unsetenv ("XDG_RUNTIME_DIR");
        unsetenv ("APPDATA");
    }
    setenv ("TARVEL_NO_UPDATE_CHECK", "1", 1);

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ignoreXErrors();
        result = RUN_ALL_TESTS();
    }

    removeTree (home);
    return result;
}
