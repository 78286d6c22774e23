#pragma once

#include "midi_learn/Mapping.h"

namespace velmora::test
{
/** A controller binding written out in one call, as the tests list them. */
inline tarvel::midi::Mapping mapping (const char* parameter, int cc, int channel = 0, float min = 0.0f, float max = 1.0f, bool highResolution = false, bool toggle = false)
{
    tarvel::midi::Mapping m;
    m.parameter = parameter;
    m.cc = cc;
    m.channel = channel;
    m.min = min;
    m.max = max;
    m.highResolution = highResolution;
    m.toggle = toggle;
    return m;
}
} // namespace velmora::test
