#pragma once

namespace velmora::bench
{
/** Renders a WAV file through a fresh processor. Arguments: input path,
    output path, then any of "--block N" and "parameterId=plainValue".
    Returns the process exit code; errors are printed to stderr. */
int runOfflineRender (int argc, char** argv);
} // namespace velmora::bench
