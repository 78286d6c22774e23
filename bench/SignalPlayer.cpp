// A JACK client that plays a music-like test signal on two output ports until
// it is told to stop: a four-bar loop at 120 beats a minute with a kick, a
// snare, hi-hats, a bass line and a chord pad, so that every band of the
// processor and of the spectrum has something moving in it. The measuring
// script (bench/app-cpu.sh) connects its ports to the app's inputs.
//
//     velmora_signal SERVER [CLIENT_NAME] [LEVEL_DB]

#include "bench/MusicLoop.h"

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
std::atomic<bool> stopRequested { false };

void requestStop (int)
{
    stopRequested = true;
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

    velmora::bench::renderMusicLoop ((double) jack_get_sample_rate (player.client), player.loop[0], player.loop[1]);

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
