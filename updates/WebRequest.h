#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::updates
{
/** A named worker thread that is started at most once. The thread holds
    its context, so a detached job may outlive its owner. */
template <typename Context>
class JobThread
{
public:
    explicit JobThread (const char* threadName, void (*body) (Context&)) noexcept
        : name (threadName), run (body) {}

    ~JobThread() { join(); }

    /** False when started before; otherwise runs the body with the context
        on a new thread. Throws std::system_error when no thread can be made. */
    bool start (std::shared_ptr<Context> context)
    {
        if (started)
            return false;
        started = true;
        thread = std::thread ([label = juce::String (name).substring (0, 15), body = run, context]
                              {
                                  // The system keeps 15 bytes of a thread's name.
                                  pthread_setname_np (pthread_self(), label.toRawUTF8());
                                  body (*context);
                              });
        return true;
    }

    /** Joins a joinable thread; from the thread itself throws std::system_error. */
    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    /** Lets a running thread go on alone; it ends when its body does. */
    void detach()
    {
        if (thread.joinable())
            thread.detach();
    }

    const char* const name;

private:
    void (*run) (Context&);
    bool started = false;
    std::thread thread;
};

/** A guard thread that runs a callback once a deadline passes, unless it is
    stopped first. The callback runs without the guard's lock held. */
class RequestWatchdog
{
public:
    /** Starts the guard. Throws std::system_error when no thread can be made
        (the callback is then destroyed). */
    RequestWatchdog (int timeoutMs, std::function<void()> callback);
    ~RequestWatchdog();

    /** Stops and joins the guard; after it returns the callback never runs.
        Idempotent; from the guard thread itself throws std::system_error. */
    void stop();

private:
    struct Launch
    {
        RequestWatchdog* watchdog;
        int timeoutMs;
        std::function<void()> callback;
    };
    static void run (std::unique_ptr<Launch> launch);

    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    std::thread thread;
};

/** The scheme, host and port of a web URL. */
struct WebUrlParts
{
    juce::String scheme; ///< lower case
    juce::String host;
    int port = 0; ///< the scheme's own port when none is written
};

/** Splits an "http" or "https" URL; nothing for any other scheme, an empty
    host, user information ("@"), a bracketed host, or a port that is not
    1 to 65535 written in at most five digits. */
std::optional<WebUrlParts> splitWebUrl (const juce::String& url);

/** Looks a host name up, blocking; its addresses as numeric text. */
using HostResolver = std::function<std::vector<std::string> (const std::string& host)>;

/** The system's lookup (getaddrinfo). */
std::vector<std::string> lookUpWithSystem (const std::string& host);

/** One GET request. */
struct WebGet
{
    juce::String url; ///< "https" (or "http") URL
    juce::StringArray headers; ///< "Name: value"
    int connectTimeoutMs = 5000;
    int maxRedirects = 2;
    size_t bodyLimit = 16384; ///< a longer body is no answer
    HostResolver lookUp = lookUpWithSystem; ///< copied to the lookup's own thread
    juce::String trustedCertificates; ///< a PEM file trusted instead of the system's; empty: the system's
};

/** What a GET brought back. */
struct WebReply
{
    int status = 0; ///< of the last response; 0 when none came
    juce::MemoryBlock body;
    bool complete = false; ///< the transfer ended cleanly, its body whole and within the limit
};

/**
    Runs a GET on the calling thread, with libcurl and no signals. The host is
    looked up once, on a thread of its own that is abandoned (never waited for)
    when the request is cancelled first; libcurl is given the addresses and
    never looks a name up itself, so tearing a request down never waits for a
    lookup. A redirect is followed only to https on the request's own host, at
    most maxRedirects times; anything else ends the request with no answer.
    Returns within about 20 ms of cancelled being set, or of the process
    starting to exit.
*/
WebReply runWebGet (const WebGet& request, const std::atomic<bool>& cancelled);

/**
    Held by a thread that may still be inside libcurl or the settings file when
    the process exits. Exit waits (at most a second) for the holders to leave,
    after telling runWebGet to stop, so no request runs on while the libraries'
    own exit handlers free what it uses.
*/
class ExitHold
{
public:
    ExitHold();
    ~ExitHold();

    /** Whether the process has begun to exit. */
    static bool isProcessExiting() noexcept;

    ExitHold (const ExitHold&) = delete;
    ExitHold& operator= (const ExitHold&) = delete;
};
} // namespace tarvel::updates
