#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test
{
/** A fresh home for this process, so nothing it runs reads or writes the
    user's real settings or presets and parallel processes share no files;
    the update check stays off.
    Returns its path (empty when none could be made); removeSandboxHome
    deletes it. */
inline std::string enterSandboxHome()
{
    setenv ("TARVEL_NO_UPDATE_CHECK", "1", 1);
    const char* tmp = std::getenv ("TMPDIR");
    std::string home = std::string (tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/velmora-test-XXXXXX";
    if (mkdtemp (home.data()) == nullptr)
        return {};

    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    const auto runtime = home + "/runtime";
    if (mkdir (runtime.c_str(), 0700) == 0)
        setenv ("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        unsetenv ("XDG_RUNTIME_DIR");
    unsetenv ("APPDATA");
    return home;
}

inline void removeSandboxHome (const std::string& home)
{
    if (! home.empty())
        juce::File (home).deleteRecursively();
}

/** Without a window manager (as under Xvfb) some window-manager atoms do not
    exist, and Xlib's default handler ends the process on the first request
    that names one. JUCE installs a forgiving handler only inside its own
    application class; call this after the GUI is initialised. */
inline void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*)
                        { return 0; });
}
} // namespace velmora::test
