#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace tarvel::updates
{
/** A named worker thread that is started at most once and carries a
    cancelled flag its job reads between blocking steps. */
template <typename Context>
class JobThread
{
public:
    explicit JobThread (const char* threadName, void (*body) (Context&)) noexcept
        : name (threadName), run (body) {}

    ~JobThread() { join(); }

    /** False when started before; otherwise runs the body with the context
        on a new thread. Throws std::system_error when no thread can be made. */
    bool start (Context& context)
    {
        if (started)
            return false;
        started = true;
        thread = std::thread ([this, &context]
                              {
                                  // The system keeps 15 bytes of a thread's name.
                                  pthread_setname_np (pthread_self(), juce::String (name).substring (0, 15).toRawUTF8());
                                  run (context);
                              });
        return true;
    }

    /** Joins a joinable thread; from the thread itself throws std::system_error. */
    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    const char* const name;
    std::atomic<bool> cancelled { false };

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

/** Withdraws a published stream pointer when the scope ends, under its lock. */
template <typename Stream>
class ActiveStreamGuard
{
public:
    ActiveStreamGuard (juce::CriticalSection& lockToUse, Stream*& slotToClear) noexcept
        : lock (&lockToUse), slot (&slotToClear) {}

    ~ActiveStreamGuard()
    {
        const juce::ScopedLock sl (*lock);
        *slot = nullptr;
    }

    ActiveStreamGuard (const ActiveStreamGuard&) = delete;
    ActiveStreamGuard& operator= (const ActiveStreamGuard&) = delete;

private:
    juce::CriticalSection* lock;
    Stream** slot;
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

/** Whether a response body was read to its end: true for an unknown length
    or an encoded body (the length then counts encoded bytes). */
bool isResponseFullyRead (juce::WebInputStream& stream, juce::int64 bytesRead);
} // namespace tarvel::updates
