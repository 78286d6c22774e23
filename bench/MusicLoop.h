#pragma once

// The music-like test signal the measurements play: a four-bar loop at 120
// beats a minute with a kick, a snare, hi-hats, a bass line and a chord pad,
// so that every band of the processor and of the spectrum has something
// moving in it. Plain C++, shared by the JACK client of the app's measuring
// script and the window bench.

#include <vector>

namespace velmora::bench
{
/** Renders the loop at a sample rate: left and right differ a little (the
    pad is spread, the hi-hats sit to one side) so the two channels are not
    the same. */
void renderMusicLoop (double rate, std::vector<float>& left, std::vector<float>& right);
} // namespace velmora::bench
