#pragma once

#include "engine/ParameterIds.h"

namespace velmora
{
/** One band's parameters as the engine reads them. Initial values equal the
    parameter defaults, so a record built without a processor is neutral. */
struct BandSettings
{
    float thresh = -18.0f;  // dB
    float ratio = 4.0f;
    float knee = 0.0f;      // dB
    float attack = 10.0f;   // ms
    float release = 120.0f; // ms
    float makeup = 0.0f;    // dB
    float range = 60.0f;    // dB
    bool upward = false;
    int detector = 1;       // 0 RMS, 1 peak
    float detHpfHz = 0.0f;
    bool on = true;
    bool solo = false;
    bool mute = false;
};

/** The per-block snapshot of every parameter plus the DSP version. Built on
    the audio thread's stack once per host block and read by every stage. */
struct EngineSettings
{
    float harmIn = 0.0f;
    int harmInMode = 0; // 0 "Detector Only", 1 "Audible Pre-Sat"
    int harmOs = 0;     // 0 off, 1 2x, 2 4x
    bool harmComp = true;
    bool lowLatency = false;
    float harmOut = 0.0f;
    float mix = 1.0f;
    float outputTrim = 0.0f; // dB
    float lookaheadMs = 0.0f;
    float xover[numCrossovers] = { 120.0f, 350.0f, 1000.0f, 3500.0f, 10000.0f };
    int dspVersion = 2;
    BandSettings band[numBands];
};
} // namespace velmora
