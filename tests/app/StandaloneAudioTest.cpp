// End to end: the built standalone app, running against a JACK server of its
// own (dummy backend, no sound card), fed and recorded by JACK clients of our own.
// What comes out must be what the processor does offline for the same state.

#include "TopLevelWindows.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#if VELMORA_HAVE_JACK
#include <jack/jack.h>
#endif

extern char** environ;

#if VELMORA_HAVE_JACK && defined(VELMORA_STANDALONE_APP)

namespace
{
constexpr int sampleRate = 48000;
constexpr int period = 512;

using Clock = std::chrono::steady_clock;

juce::File outputFolder()
{
    juce::File folder (VELMORA_TEST_OUTPUT_DIR);
    folder.createDirectory();
    return folder;
}

bool programExists (const char* name)
{
    return juce::File ("/usr/bin").getChildFile (name).existsAsFile()
           || juce::File ("/usr/local/bin").getChildFile (name).existsAsFile();
}

/** A child process with its output in a log file; killed if still running when destroyed. */
class ChildProcess
{
public:
    ~ChildProcess() { kill(); }

    bool start (const std::vector<std::string>& args, const juce::File& log, const std::map<std::string, std::string>& extraEnv)
    {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto name = entry.substr (0, entry.find ('='));
            if (extraEnv.count (name) == 0)
                envStrings.push_back (entry);
        }
        for (const auto& [name, value] : extraEnv)
            envStrings.push_back (name + "=" + value);

        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        for (auto& e : envStrings)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto logPath = log.getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

        const int rc = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        if (rc != 0)
            pid = -1;
        return pid > 0;
    }

    pid_t getPid() const noexcept { return pid; }

    bool isRunning()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        const auto r = waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            exitStatus = status;
            pid = -1;
            return false;
        }
        return true;
    }

    /** Waits for the exit; returns the wait status, or -1 on time-out. */
    int waitForExit (std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end)
        {
            if (! isRunning())
                return exitStatus;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return -1;
    }

    void signal (int sig)
    {
        if (pid > 0)
            ::kill (pid, sig);
    }

    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    pid_t pid = -1;
    int exitStatus = 0;
};

/** The shared schedule of one playback: the absolute JACK frame at which the
    signal starts, fixed by the player on one of its cycle boundaries. */
struct Schedule
{
    std::atomic<bool> armRequested { false };
    std::atomic<int64_t> startFrame { -1 };
    std::atomic<int64_t> lastRecordedFrame { -1 };
};

/** One JACK client with two ports in one direction. The player and the recorder
    are two clients, so the graph player -> app -> recorder has no cycle and adds
    no period of delay of its own. */
class ProbeClient
{
public:
    ProbeClient (const std::string& serverName, const char* clientName, bool isPlayer, Schedule& s)
        : player (isPlayer), schedule (s)
    {
        jack_status_t status {};
        client = jack_client_open (clientName, (jack_options_t) (JackNoStartServer | JackServerName), &status, serverName.c_str());
        if (client == nullptr)
            return;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto name = std::string (player ? "out_" : "in_") + std::to_string (ch + 1);
            ports[ch] = jack_port_register (client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, player ? JackPortIsOutput : JackPortIsInput, 0);
        }
        jack_set_process_callback (client, &ProbeClient::processCallback, this);
        jack_set_xrun_callback (client, &ProbeClient::xrunCallback, this);
    }

    ~ProbeClient()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool isOpen() const { return client != nullptr; }
    jack_client_t* get() const { return client; }

    void setSignal (std::vector<float> left, std::vector<float> right)
    {
        data[0] = std::move (left);
        data[1] = std::move (right);
    }

    void setRecordLength (size_t n)
    {
        data[0].assign (n, 0.0f);
        data[1].assign (n, 0.0f);
    }

    const std::vector<float>& channel (int ch) const { return data[ch]; }

    bool activate() { return jack_activate (client) == 0; }

    std::string portName (int ch) const { return jack_port_name (ports[ch]); }

    /** The xruns the server has reported since the client opened: cycles in
        which some client (the app included) did not finish in time, so that
        what went downstream in that period is not what it computed. */
    int getXruns() const { return xruns.load(); }

    /** The delay the server reports between the system ports and this client's ports. */
    std::pair<jack_nframes_t, jack_nframes_t> getLatency() const
    {
        jack_latency_range_t range {};
        jack_port_get_latency_range (ports[0], player ? JackPlaybackLatency : JackCaptureLatency, &range);
        const jack_nframes_t low = range.min, high = range.max; // copied out of the packed struct
        return { low, high };
    }

private:
    static int processCallback (jack_nframes_t n, void* arg)
    {
        static_cast<ProbeClient*> (arg)->process (n);
        return 0;
    }

    static int xrunCallback (void* arg)
    {
        ++static_cast<ProbeClient*> (arg)->xruns;
        return 0;
    }

    void process (jack_nframes_t n)
    {
        const int64_t frame = jack_last_frame_time (client);

        if (player && schedule.armRequested.exchange (false))
            schedule.startFrame.store (frame + 8 * (int64_t) n);

        const auto start = schedule.startFrame.load();

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* buf = static_cast<float*> (jack_port_get_buffer (ports[ch], n));
            auto& d = data[ch];
            for (jack_nframes_t i = 0; i < n; ++i)
            {
                const int64_t t = start < 0 ? -1 : frame + (int64_t) i - start;
                const bool inside = t >= 0 && t < (int64_t) d.size();
                if (player)
                    buf[i] = inside ? d[(size_t) t] : 0.0f;
                else if (inside)
                    d[(size_t) t] = buf[i];
            }
        }

        if (! player && start >= 0)
            schedule.lastRecordedFrame.store (frame + (int64_t) n - 1 - start);
    }

    jack_client_t* client = nullptr;
    jack_port_t* ports[2] {};
    bool player;
    Schedule& schedule;
    std::vector<float> data[2];
    std::atomic<int> xruns { 0 };
};

void setParameter (juce::AudioProcessor& p, const juce::String& id, float plainValue)
{
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (withId->getParameterID() == id)
            {
                withId->setValueNotifyingHost (withId->convertTo0to1 (plainValue));
                return;
            }
    FAIL() << "no parameter " << id;
}

float getParameter (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (withId->getParameterID() == id)
                return withId->convertFrom0to1 (withId->getValue());
    ADD_FAILURE() << "no parameter " << id;
    return 0.0f;
}

juce::MemoryBlock stateWith (const std::map<juce::String, float>& values)
{
    VelmoraAudioProcessor p;
    for (const auto& [id, v] : values)
        setParameter (p, id, v);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

juce::File standaloneSettingsFile()
{
    return juce::File ("~/.config").getChildFile ("Velmora.settings");
}

/** Writes the standalone wrapper's own settings: JACK as the device, input not
    muted, and the plugin state to start with. */
void writeStandaloneSettings (const juce::MemoryBlock& state)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmora";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    juce::PropertiesFile settings (options);

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioDeviceRate", (double) sampleRate);
    setup.setAttribute ("audioDeviceBufferSize", period);
    setup.setAttribute ("audioDeviceInChans", "11");
    setup.setAttribute ("audioDeviceOutChans", "11");
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("shouldMuteInput", false);
    settings.setValue ("filterState", state.toBase64Encoding());
    ASSERT_TRUE (settings.saveIfNeeded());
    ASSERT_EQ (settings.getFile(), standaloneSettingsFile());
}

/** The test signal: silence, a quiet click (for the delay), silence, a loud
    2 kHz tone (for the compression), silence. */
struct TestSignal
{
    static constexpr int clickAt = sampleRate / 4;
    static constexpr int toneStart = sampleRate / 2;
    static constexpr int toneLength = sampleRate;
    static constexpr int length = toneStart + toneLength + sampleRate / 4;
    static constexpr float clickLevel = 0.05f;
    static constexpr float toneLevel = 0.5f;

    static std::vector<float> make (float phaseOffset)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        x[(size_t) clickAt] = clickLevel;
        for (int i = 0; i < toneLength; ++i)
            x[(size_t) (toneStart + i)] = toneLevel * std::sin (juce::MathConstants<float>::twoPi * 2000.0f * (float) i / (float) sampleRate + phaseOffset);
        return x;
    }
};

struct Rendered
{
    std::vector<float> channel[2];
    int latency = 0;
    float toneBandGainDb = 0.0f; // band 4's gain change once the tone has settled
    int xruns = 0; // reported by the JACK server while the app played it
    bool latencyChanged = false; // the server's latency changed while the app played it
};

/** What the processor does offline with the same state, rate and block size,
    after the same kind of silent lead-in as the app has had. */
Rendered renderOffline (const juce::MemoryBlock& state, const std::vector<float>& left, const std::vector<float>& right, size_t outLength)
{
    VelmoraAudioProcessor p;
    p.setStateInformation (state.getData(), (int) state.getSize());
    p.setRateAndBufferSizeDetails (sampleRate, period);
    p.prepareToPlay (sampleRate, period);

    Rendered r;
    juce::AudioBuffer<float> block (2, period);
    juce::MidiBuffer midi;

    for (int b = 0; b < 2 * sampleRate / period; ++b)
    {
        block.clear();
        p.processBlock (block, midi);
    }

    // The engine hands its latency to the processor's timer, which reports it
    // to the host: what the host is told is what the app's delay must be.
    velmora::test::runMessageLoopFor (150);
    r.latency = p.getLatencySamples();

    r.channel[0].assign (outLength, 0.0f);
    r.channel[1].assign (outLength, 0.0f);
    for (size_t pos = 0; pos < outLength; pos += period)
    {
        block.clear();
        for (int i = 0; i < period; ++i)
        {
            const auto t = pos + (size_t) i;
            block.setSample (0, i, t < left.size() ? left[t] : 0.0f);
            block.setSample (1, i, t < right.size() ? right[t] : 0.0f);
        }
        p.processBlock (block, midi);
        if (pos >= (size_t) (TestSignal::toneStart + sampleRate / 2) && pos + period <= (size_t) (TestSignal::toneStart + TestSignal::toneLength))
            r.toneBandGainDb = p.engine.bandGainDb[3].load();
        for (int i = 0; i < period && pos + (size_t) i < outLength; ++i)
        {
            r.channel[0][pos + (size_t) i] = block.getSample (0, i);
            r.channel[1][pos + (size_t) i] = block.getSample (1, i);
        }
    }
    p.releaseResources();
    return r;
}

double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (std::max (sum / (double) (to - from), 1.0e-20));
}

/** A JACK server with the dummy backend, named for this test process only. */
class StandaloneAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display: the standalone app needs one (run the tests through scripts/test.sh)";
        if (! programExists ("jackd"))
            GTEST_SKIP() << "jackd is not installed";

        serverName = "velmora-test-" + std::to_string (getpid());
        logFolder = outputFolder().getChildFile ("standalone-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
        logFolder.deleteRecursively();
        logFolder.createDirectory();

        env = { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_AUDIO_RESERVATION", "1" }, { "JACK_NO_START_SERVER", "1" } };

        const auto jackd = programExists ("jackd") && juce::File ("/usr/bin/jackd").existsAsFile() ? "/usr/bin/jackd" : "/usr/local/bin/jackd";
        ASSERT_TRUE (server.start ({ jackd, "--no-realtime", "-t", "5000", "-n", serverName, "-d", "dummy", "-r", std::to_string (sampleRate), "-p", std::to_string (period), "-C", "2", "-P", "2" },
                                   logFolder.getChildFile ("jackd.log"),
                                   env));

        // Connection attempts before the server is up are expected; keep the log quiet.
        jack_set_error_function ([] (const char*) {});
        jack_set_info_function ([] (const char*) {});

        // The server is up once a client can connect to it.
        monitor = openMonitor (std::chrono::seconds (10));
        if (monitor == nullptr)
            GTEST_SKIP() << "the JACK server could not start here; see " << logFolder.getChildFile ("jackd.log").getFullPathName();
    }

    void TearDown() override
    {
        app.kill();
        if (monitor != nullptr)
            jack_client_close (monitor);
        server.signal (SIGTERM);
        server.waitForExit (std::chrono::seconds (5));
        server.kill();
    }

    jack_client_t* openMonitor (std::chrono::seconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end && server.isRunning())
        {
            jack_status_t status {};
            if (auto* c = jack_client_open ("velmora-monitor", (jack_options_t) (JackNoStartServer | JackServerName), &status, serverName.c_str()))
                return c;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return nullptr;
    }

    bool appPortsExist()
    {
        return jack_port_by_name (monitor, "Velmora:in_1") != nullptr && jack_port_by_name (monitor, "Velmora:out_1") != nullptr;
    }

    bool startApp (const char* logName)
    {
        if (! app.start ({ VELMORA_STANDALONE_APP }, logFolder.getChildFile (logName), env))
            return false;

        const auto end = Clock::now() + std::chrono::seconds (30);
        while (Clock::now() < end && app.isRunning())
        {
            if (appPortsExist())
            {
                // Let the device settle and the processor run through its lead-in.
                std::this_thread::sleep_for (std::chrono::seconds (2));
                return app.isRunning();
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return false;
    }

    /** Quits the app as a user does, with the window's close button (a window
        manager's close request), which also makes it save its state. Returns
        the wait status, or -1 when it did not quit. */
    int quitApp()
    {
        const auto end = Clock::now() + std::chrono::seconds (10);
        while (! velmora::test::hasTopLevelWindowOf (app.getPid()) && Clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        // A window may not handle the request at once: ask again every half
        // second, as a user clicks again.
        for (int attempt = 0; attempt < 30; ++attempt)
        {
            if (! velmora::test::askTopLevelWindowsOfToClose (app.getPid()))
                return app.waitForExit (std::chrono::seconds (1));
            const auto status = app.waitForExit (std::chrono::milliseconds (500));
            if (status != -1)
                return status;
        }
        return -1;
    }

    /** Plays the signal into the app and records what comes out, aligned to the
        frame at which the signal started. */
    Rendered playThroughApp (const std::vector<float>& left, const std::vector<float>& right, size_t recordLength)
    {
        Schedule schedule;
        ProbeClient player (serverName, "velmora-player", true, schedule);
        ProbeClient recorder (serverName, "velmora-recorder", false, schedule);
        Rendered r;
        EXPECT_TRUE (player.isOpen() && recorder.isOpen());
        if (! player.isOpen() || ! recorder.isOpen())
            return r;

        player.setSignal (left, right);
        recorder.setRecordLength (recordLength);
        EXPECT_TRUE (player.activate());
        EXPECT_TRUE (recorder.activate());

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto appIn = "Velmora:in_" + std::to_string (ch + 1);
            const auto appOut = "Velmora:out_" + std::to_string (ch + 1);
            // Only our signal goes in: the app connects itself to the server's system ports.
            jack_disconnect (monitor, ("system:capture_" + std::to_string (ch + 1)).c_str(), appIn.c_str());
            EXPECT_EQ (jack_connect (monitor, player.portName (ch).c_str(), appIn.c_str()), 0);
            EXPECT_EQ (jack_connect (monitor, appOut.c_str(), recorder.portName (ch).c_str()), 0);
        }

        // Give the graph a few cycles to take the connections, then start.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        const auto xrunsBefore = recorder.getXruns();
        const auto latencyBefore = recorder.getLatency();
        schedule.armRequested = true;

        const auto end = Clock::now() + std::chrono::seconds (30);
        while (Clock::now() < end && schedule.lastRecordedFrame.load() < (int64_t) recordLength)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_GE (schedule.lastRecordedFrame.load(), (int64_t) recordLength) << "the recording did not complete";
        r.xruns = recorder.getXruns() - xrunsBefore;
        r.latencyChanged = recorder.getLatency() != latencyBefore;

        jack_deactivate (player.get());
        jack_deactivate (recorder.get());
        r.channel[0] = recorder.channel (0);
        r.channel[1] = recorder.channel (1);
        return r;
    }

    /** Plays as playThroughApp does, and again (eight playbacks at most) while
        the server reports that a playback was disturbed: an xrun, after which
        one period of what reached the recorder is not what the app computed,
        or a changed latency. Only an undisturbed playback is returned for
        comparing; when every one was disturbed the test fails. */
    Rendered playUndisturbed (const std::vector<float>& left, const std::vector<float>& right, size_t recordLength)
    {
        // A loaded machine can disturb several playbacks in a row; only an
        // undisturbed one is compared, and exactly.
        constexpr int playbacks = 8;
        juce::String seen;
        for (int attempt = 1;; ++attempt)
        {
            auto r = playThroughApp (left, right, recordLength);
            if (r.xruns == 0 && ! r.latencyChanged)
                return r;

            const auto what = juce::String (r.xruns) + " xruns" + (r.latencyChanged ? ", a changed latency" : "");
            seen << (seen.isEmpty() ? "" : "; ") << what;
            juce::FileOutputStream (logFolder.getChildFile ("disturbances.log")).writeText ("playback " + juce::String (attempt) + ": " + what + "\n", false, false, nullptr);
            if (attempt == playbacks)
            {
                ADD_FAILURE() << "the JACK server reported a disturbance in each of " << playbacks << " playbacks (" << seen << ")";
                return r;
            }

            // Silence in, long enough for every detector and smoother to come
            // back to rest, as before the first playback.
            std::this_thread::sleep_for (std::chrono::seconds (3));
        }
    }

    static void writeWav (const juce::File& file, const Rendered& r)
    {
        juce::WavAudioFormat wav;
        file.deleteFile();
        std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
        if (stream == nullptr)
            return;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
        if (writer == nullptr)
            return;
        stream.release();
        const float* channels[] = { r.channel[0].data(), r.channel[1].data() };
        writer->writeFromFloatArrays (channels, 2, (int) r.channel[0].size());
    }

    /** Where the click's largest sample comes out. */
    static int clickPeak (const std::vector<float>& y)
    {
        size_t peakAt = 0;
        float peak = 0.0f;
        for (size_t i = TestSignal::clickAt; i < (size_t) TestSignal::toneStart; ++i)
            if (std::abs (y[i]) > peak)
            {
                peak = std::abs (y[i]);
                peakAt = i;
            }
        return peak > 0.25f * TestSignal::clickLevel ? (int) peakAt : -1;
    }

    /** Checks the app's output against the offline render, and its delay
        against the processor's reported latency: the click leaves the app
        exactly that many samples later than it leaves the same processor run
        without lookahead (the crossover's own phase response puts the peak a
        few samples after the click either way). */
    void expectMatchesOffline (const Rendered& fromApp, const Rendered& offline, const Rendered& withoutLookahead, const char* name)
    {
        writeWav (logFolder.getChildFile (juce::String (name) + "-app.wav"), fromApp);
        writeWav (logFolder.getChildFile (juce::String (name) + "-offline.wav"), offline);

        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (fromApp.channel[ch].size(), offline.channel[ch].size());
            float worst = 0.0f;
            size_t worstAt = 0, differing = 0;
            for (size_t i = 0; i < offline.channel[ch].size(); ++i)
            {
                const auto d = std::abs (fromApp.channel[ch][i] - offline.channel[ch][i]);
                differing += d >= 1.0e-3f ? 1 : 0;
                if (d > worst)
                {
                    worst = d;
                    worstAt = i;
                }
            }
            EXPECT_LT (worst, 1.0e-3f) << name << ": channel " << ch << " differs from the offline render at sample " << worstAt
                                       << " (" << differing << " samples differ)";

            const int appPeak = clickPeak (fromApp.channel[ch]);
            const int referencePeak = clickPeak (withoutLookahead.channel[ch]);
            ASSERT_GE (appPeak, 0) << "channel " << ch << ": no click came out";
            ASSERT_GE (referencePeak, 0);
            EXPECT_EQ (withoutLookahead.latency, 0);
            EXPECT_EQ (appPeak - referencePeak, offline.latency) << "channel " << ch << ": measured delay against reported latency";
        }
    }

    // Held from before the app starts until it has quit, so that it
    // understands the close request without a window manager.
    velmora::test::CloseRequestAtoms closeRequestAtoms;
    std::string serverName;
    juce::File logFolder;
    std::map<std::string, std::string> env;
    ChildProcess server, app;
    jack_client_t* monitor = nullptr;
};

TEST_F (StandaloneAppTest, ProcessesAudioAsTheProcessorDoesOfflineWithTheReportedDelay)
{
    // 5 ms of lookahead: 240 samples of latency at 48 kHz, the rest at defaults.
    const auto state = stateWith ({ { "lookaheadMs", 5.0f } });
    const auto noLookahead = stateWith ({});
    writeStandaloneSettings (state);
    ASSERT_TRUE (startApp ("app.log")) << "the app did not come up; see " << logFolder.getFullPathName();

    const auto left = TestSignal::make (0.0f);
    const auto right = TestSignal::make (1.0f);
    const auto length = (size_t) TestSignal::length + 2048;
    const auto fromApp = playUndisturbed (left, right, length);
    const auto offline = renderOffline (state, left, right, length);

    EXPECT_EQ (offline.latency, 240);
    expectMatchesOffline (fromApp, offline, renderOffline (noLookahead, left, right, length), "lookahead");

    // The loud tone (-6 dBFS peak, well over the default -18 dB threshold at
    // ratio 4) sits in band 4. Once the detector has settled the app turns it
    // down as much as the processor does offline, by several dB, and band 4's
    // meter shows a reduction of that size.
    const auto toneIn = rmsDb (left, TestSignal::toneStart + sampleRate / 2, TestSignal::toneStart + TestSignal::toneLength);
    const auto settledFrom = (size_t) (TestSignal::toneStart + sampleRate / 2 + offline.latency);
    const auto settledTo = (size_t) (TestSignal::toneStart + TestSignal::toneLength + offline.latency);
    const auto dropInApp = rmsDb (fromApp.channel[0], settledFrom, settledTo) - toneIn;
    const auto dropOffline = rmsDb (offline.channel[0], settledFrom, settledTo) - toneIn;
    EXPECT_NEAR (dropInApp, dropOffline, 0.05);
    EXPECT_LT (dropInApp, -4.0);
    EXPECT_GT (dropInApp, -9.0);
    EXPECT_NEAR (dropInApp, offline.toneBandGainDb, 2.0);

    // A clean quit: exit status 0 and the app's ports gone from the server.
    const auto status = quitApp();
    ASSERT_NE (status, -1) << "the app did not quit";
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "wait status " << status;
    EXPECT_FALSE (appPortsExist());

    // Without a sequencer the app never touches ALSA's MIDI, so ALSA says nothing.
    if (::access ("/dev/snd/seq", F_OK) != 0)
        EXPECT_FALSE (logFolder.getChildFile ("app.log").loadFileAsString().contains ("ALSA")) << "see " << logFolder.getFullPathName();
}

TEST_F (StandaloneAppTest, StateGivenToTheAppChangesItAndSurvivesARestart)
{
    const std::map<juce::String, float> values { { "outputTrim", -6.0f }, { "band4_thresh", -30.0f }, { "band4_ratio", 8.0f }, { "lookaheadMs", 2.0f } };
    const auto state = stateWith (values);
    auto withoutLookaheadValues = values;
    withoutLookaheadValues.erase ("lookaheadMs");
    const auto reference = renderOffline (stateWith (withoutLookaheadValues), TestSignal::make (0.0f), TestSignal::make (0.5f), (size_t) TestSignal::length + 2048);
    writeStandaloneSettings (state);

    const auto left = TestSignal::make (0.0f);
    const auto right = TestSignal::make (0.5f);
    const auto length = (size_t) TestSignal::length + 2048;
    const auto offline = renderOffline (state, left, right, length);
    EXPECT_EQ (offline.latency, 96);

    ASSERT_TRUE (startApp ("app-first.log")) << "the app did not come up; see " << logFolder.getFullPathName();
    expectMatchesOffline (playUndisturbed (left, right, length), offline, reference, "first-run");

    const auto firstQuit = quitApp();
    ASSERT_NE (firstQuit, -1) << "the app did not quit";
    EXPECT_TRUE (WIFEXITED (firstQuit) && WEXITSTATUS (firstQuit) == 0);

    // The state the app saved on quit holds every value it was given.
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Velmora";
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        juce::PropertiesFile settings (options);
        juce::MemoryBlock saved;
        ASSERT_TRUE (saved.fromBase64Encoding (settings.getValue ("filterState")));
        ASSERT_GT (saved.getSize(), 0u);
        VelmoraAudioProcessor reloaded;
        reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
        for (const auto& [id, v] : values)
            EXPECT_NEAR (getParameter (reloaded, id), v, 1.0e-4f) << id;
    }

    ASSERT_TRUE (startApp ("app-second.log")) << "the app did not come back; see " << logFolder.getFullPathName();
    expectMatchesOffline (playUndisturbed (left, right, length), offline, reference, "after-restart");

    const auto secondQuit = quitApp();
    ASSERT_NE (secondQuit, -1) << "the app did not quit";
    EXPECT_TRUE (WIFEXITED (secondQuit) && WEXITSTATUS (secondQuit) == 0);
    EXPECT_FALSE (appPortsExist());
}
} // namespace

#else

TEST (StandaloneAppTest, NeedsJack)
{
    GTEST_SKIP() << "built without the JACK client library: the end-to-end audio test cannot run";
}

#endif
