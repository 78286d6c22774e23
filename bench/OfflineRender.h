#pragma once

namespace velmora::bench
{
/** How to call the render mode, as --help prints it. */
extern const char* const renderUsage;

/** Renders a WAV file through a fresh processor. Arguments: input path,
    output path, then any of "--block N" and "parameterId=plainValue".
    Returns the process exit code: 0, or 2 with the reason on stderr. */
int runOfflineRender (int argc, char** argv);
} // namespace velmora::bench
