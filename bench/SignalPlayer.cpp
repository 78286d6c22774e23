// A JACK client that plays a music-like test signal on two output ports until
// it is told to stop: a four-bar loop at 120 beats a minute with a kick, a
// snare, hi-hats, a bass line and a chord pad, so that every band of the
// processor and of the spectrum has something moving in it. The measuring
// script (bench/app-cpu.sh) connects its ports to the app's inputs.
//
//     velmora_signal SERVER [CLIENT_NAME] [LEVEL_DB]

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::atomic<bool> stopRequested { false };

void requestStop (int)
{
    stopRequested = true;
}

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

/** Renders the loop: left and right differ a little (the pad is spread, the
    hi-hats sit to one side) so the two channels are not the same. */
void renderLoop (double rate, std::vector<float>& left, std::vector<float>& right)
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

struct Player
{
    jack_client_t* client = nullptr;
    jack_port_t* ports[2] {};
    std::vector<float> loop[2];
    size_t position = 0;
    float gain = 1.0f;
};

int process (jack_nframes_t frames, void* arg)
{
    auto& p = *static_cast<Player*> (arg);
    float* out[2];
    for (int ch = 0; ch < 2; ++ch)
        out[ch] = static_cast<float*> (jack_port_get_buffer (p.ports[ch], frames));

    const auto length = p.loop[0].size();
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            out[ch][i] = p.gain * p.loop[ch][p.position];
        if (++p.position == length)
            p.position = 0;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 4)
    {
        std::fprintf (stderr, "usage: %s SERVER [CLIENT_NAME] [LEVEL_DB]\n", argv[0]);
        return 2;
    }
    const std::string server = argv[1];
    const std::string name = argc > 2 ? argv[2] : "velmora-signal";
    const double levelDb = argc > 3 ? std::atof (argv[3]) : -6.0;

    Player player;
    player.gain = (float) std::pow (10.0, levelDb / 20.0);

    jack_status_t status {};
    player.client = jack_client_open (name.c_str(), (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName), &status, server.c_str());
    if (player.client == nullptr)
    {
        std::fprintf (stderr, "velmora_signal: cannot connect to the JACK server \"%s\" (status 0x%x)\n", server.c_str(), (unsigned) status);
        return 1;
    }

    renderLoop ((double) jack_get_sample_rate (player.client), player.loop[0], player.loop[1]);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto portName = "out_" + std::to_string (ch + 1);
        player.ports[ch] = jack_port_register (player.client, portName.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (player.ports[ch] == nullptr)
        {
            std::fprintf (stderr, "velmora_signal: cannot register %s\n", portName.c_str());
            jack_client_close (player.client);
            return 1;
        }
    }

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    jack_set_process_callback (player.client, process, &player);
    if (jack_activate (player.client) != 0)
    {
        std::fprintf (stderr, "velmora_signal: cannot activate the client\n");
        jack_client_close (player.client);
        return 1;
    }

    while (! stopRequested)
        usleep (50 * 1000);

    jack_deactivate (player.client);
    jack_client_close (player.client);
    return 0;
}
