#include "bench/MusicLoop.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** A small deterministic noise source, so every run plays the same loop. */
struct Noise
{
    uint32_t state = 0x12345678u;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    }
};

double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}
} // namespace

namespace velmora::bench
{
void renderMusicLoop (double rate, std::vector<float>& left, std::vector<float>& right)
{
    const double beat = rate * 0.5; // 120 beats a minute
    const auto length = (size_t) (beat * 16.0);
    left.assign (length, 0.0f);
    right.assign (length, 0.0f);
    Noise noise;

    const int bassNotes[] = { 36, 36, 43, 41, 33, 33, 40, 38, 34, 34, 41, 39, 36, 43, 36, 31 };
    const int chords[4][3] = { { 60, 64, 67 }, { 57, 60, 64 }, { 58, 62, 65 }, { 55, 59, 62 } };

    float snareState = 0.0f, hatState = 0.0f, hatPrevious = 0.0f, bassState = 0.0f;
    double bassPhase = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / rate;
        const auto beatIndex = (int) ((double) i / beat);
        const double inBeat = ((double) i - beatIndex * beat) / rate;
        const double inEighth = std::fmod ((double) i, beat / 2.0) / rate;

        // Kick on every beat: a falling sine with a fast decay.
        const double kickFreq = 50.0 + 120.0 * std::exp (-inBeat * 30.0);
        const double kick = 0.9 * std::sin (2.0 * pi * kickFreq * inBeat) * std::exp (-inBeat * 9.0);

        // Snare on beats two and four: low-passed noise and a body tone.
        double snare = 0.0;
        if (beatIndex % 2 == 1)
        {
            snareState += 0.35f * (noise.next() - snareState);
            snare = (0.5 * snareState + 0.25 * std::sin (2.0 * pi * 190.0 * inBeat)) * std::exp (-inBeat * 18.0);
        }

        // Hi-hats on every eighth: high-passed noise, short.
        const float white = noise.next();
        hatState = white - hatPrevious;
        hatPrevious = white;
        const double hat = 0.18 * hatState * std::exp (-inEighth * 60.0);

        // Bass: a saw through a one-pole low-pass, one note a beat.
        const double bassHz = midiToHz (bassNotes[beatIndex % 16]);
        bassPhase += bassHz / rate;
        bassPhase -= std::floor (bassPhase);
        bassState += 0.08f * ((float) (2.0 * bassPhase - 1.0) - bassState);
        const double bass = 0.35 * bassState * (0.6 + 0.4 * std::exp (-inBeat * 4.0));

        // Pad: one chord a bar, three slightly detuned sines per note with a slow swell.
        const auto* chord = chords[(beatIndex / 4) % 4];
        double padLeft = 0.0, padRight = 0.0;
        for (int n = 0; n < 3; ++n)
        {
            const double hz = midiToHz (chord[n]);
            padLeft += std::sin (2.0 * pi * hz * 0.998 * t) + 0.3 * std::sin (2.0 * pi * hz * 2.0 * t);
            padRight += std::sin (2.0 * pi * hz * 1.002 * t) + 0.3 * std::sin (2.0 * pi * hz * 3.0 * t);
        }
        const double swell = 0.05 * (0.7 + 0.3 * std::sin (2.0 * pi * 0.25 * t));

        left[i] = (float) (kick + snare + 0.7 * hat + bass + swell * padLeft);
        right[i] = (float) (kick + snare + 1.0 * hat + bass + swell * padRight);
    }
}
} // namespace velmora::bench
