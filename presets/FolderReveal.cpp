#include "presets/FolderReveal.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tarvel::presets
{
namespace
{
// The opener is looked up before forking: between fork and exec only
// async-signal-safe calls are allowed, and a PATH search is not one of them.
std::string findOpener()
{
    const char* pathVariable = std::getenv ("PATH");
    const auto searchPath = juce::String::fromUTF8 (pathVariable != nullptr && *pathVariable != 0 ? pathVariable : "/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile ("xdg-open");
        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName().toStdString();
    }

    return {};
}
} // namespace

bool revealFolderToUser (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    const auto opener = findOpener();
    if (opener.empty())
        return false;

    const auto target = folder.getFullPathName().toStdString();
    const char* const arguments[] = { opener.c_str(), target.c_str(), nullptr };

    // Forking twice leaves the browser to init, so no zombie stays behind and
    // the message thread waits only for the short-lived middle process.
    const auto middle = fork();
    if (middle < 0)
        return false;

    if (middle == 0)
    {
        if (fork() == 0)
        {
            setsid();

            const auto devNull = open ("/dev/null", O_RDWR | O_CLOEXEC);
            if (devNull >= 0)
            {
                dup2 (devNull, STDIN_FILENO);
                dup2 (devNull, STDOUT_FILENO);
                dup2 (devNull, STDERR_FILENO);
            }

            execv (arguments[0], const_cast<char* const*> (arguments));
        }

        _exit (0);
    }

    int status = 0;
    while (waitpid (middle, &status, 0) < 0 && errno == EINTR)
    {
    }

    return true;
}
} // namespace tarvel::presets
