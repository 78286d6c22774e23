/*
 * Runs bounded, cancellable GET requests on the calling thread and supplies the timeout guard and
 * exit handling that go with them. A request passes through splitWebUrl, one host lookup on a
 * detached thread, and then one libcurl transfer per hop, with the found addresses pinned for each
 * hop. The lookup wait, the transfer loop and the body callback all ask the same stop predicate,
 * which joins the caller's cancel flag with the process-wide exit flag. That exit flag is raised
 * by a handler which the first ExitHold registers, so a thread needs to hold one before its
 * request if exit is to stop it and wait for it.
 */
#include "updates/WebRequest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tarvel::updates
{
RequestWatchdog::RequestWatchdog (int timeoutMs, std::function<void()> callback)
{
    // The callback travels in a heap block owned by the guard thread, so it is destroyed when run
    // returns. By now the mutex, condition variable and flag are constructed, so the thread may
    // use them at once.
    auto launch = std::make_unique<Launch> (Launch { this, timeoutMs, std::move (callback) });
    thread = std::thread ([l = std::move (launch)]() mutable
                          { run (std::move (l)); });
}

// Must not run on the guard thread, for example from the callback: stop() would throw there, and
// an exception leaving a destructor terminates the process.
RequestWatchdog::~RequestWatchdog()
{
    stop();
}

void RequestWatchdog::stop()
{
    {
        // The flag changes under the mutex that run holds while testing it, so the notification
        // cannot fall between that test and the wait.
        const std::lock_guard<std::mutex> guard (mutex);
        stopped = true;
    }
    wake.notify_all();

    if (thread.joinable())
    {
        if (thread.get_id() == std::this_thread::get_id())
            throw std::system_error (std::make_error_code (std::errc::resource_deadlock_would_occur));
        // Also waits for a callback that has already begun, which is why nothing of it can run
        // after stop() returns.
        thread.join();
    }
}

void RequestWatchdog::run (std::unique_ptr<Launch> launch)
{
    using Clock = std::chrono::steady_clock;
    auto& self = *launch->watchdog;
    std::unique_lock<std::mutex> lock (self.mutex);

    const auto now = Clock::now();
    auto deadline = now;
    // A timeout of zero or less leaves the deadline at now, so the callback is due on the first
    // pass. A timeout longer than the clock can still represent is clamped to its maximum instead
    // of overflowing.
    if (launch->timeoutMs > 0)
    {
        const auto room = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::time_point::max() - now);
        deadline = room.count() <= launch->timeoutMs ? Clock::time_point::max() : now + std::chrono::milliseconds (launch->timeoutMs);
    }

    while (! self.stopped)
    {
        const auto current = Clock::now();
        if (current < deadline)
        {
            // Rounding up turns a remainder of 0.4 ms into a 1 ms wait; rounding down would give 0
            // and spin. The cap of 86400000 ms, one day, keeps the wait's own time arithmetic in
            // range, and a longer deadline just takes several rounds.
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds> (deadline - current);
            self.wake.wait_for (lock, std::min (remaining, std::chrono::milliseconds (86400000)));
            // Early wakes, timeouts and stops all come back to the loop head, where flag and clock
            // are read afresh.
            continue;
        }

        lock.unlock();
        // stop() may have come between the unlock and here; it is read again.
        bool stoppedMeanwhile;
        {
            const std::lock_guard<std::mutex> guard (self.mutex);
            stoppedMeanwhile = self.stopped;
        }
        if (! stoppedMeanwhile && launch->callback)
            launch->callback();
        return;
    }
}

std::optional<WebUrlParts> splitWebUrl (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");
    if (schemeEnd <= 0)
        return {};

    WebUrlParts parts;
    parts.scheme = url.substring (0, schemeEnd).toLowerCase();
    if (parts.scheme != "http" && parts.scheme != "https")
        return {};

    const auto rest = url.substring (schemeEnd + 3);
    // The authority ends at the first slash, question mark or hash, so a colon or "@" later in the
    // URL plays no part in the checks below.
    auto authorityEnd = rest.indexOfAnyOf ("/?#");
    if (authorityEnd < 0)
        authorityEnd = rest.length();
    const auto authority = rest.substring (0, authorityEnd);
    if (authority.containsAnyOf ("@[]\\"))
        return {};

    // Everything after the host's colon must be the port: a colon followed by
    // more host name is not this host.
    const auto colon = authority.indexOfChar (':');
    parts.host = colon < 0 ? authority : authority.substring (0, colon);
    if (parts.host.isEmpty())
        return {};

    parts.port = parts.scheme == "https" ? 443 : 80;
    if (colon >= 0)
    {
        const auto port = authority.substring (colon + 1);
        // "host:80:90" leaves "80:90" here and fails on the second colon. Five digits at most keep
        // the conversion within int, and 99999 is then refused by the range test.
        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789"))
            return {};
        parts.port = port.getIntValue();
        if (parts.port < 1 || parts.port > 65535)
            return {};
    }
    return parts;
}

// Addresses keep the system's order and appear once each. A failed lookup gives an empty list,
// which runWebGet treats as the end of the request.
std::vector<std::string> lookUpWithSystem (const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (getaddrinfo (host.c_str(), nullptr, &hints, &found) != 0)
        return {};

    std::vector<std::string> addresses;
    for (auto* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (entry->ai_family == AF_INET)
            address = &reinterpret_cast<const sockaddr_in*> (entry->ai_addr)->sin_addr;
        else if (entry->ai_family == AF_INET6)
            address = &reinterpret_cast<const sockaddr_in6*> (entry->ai_addr)->sin6_addr;
        if (address != nullptr && inet_ntop (entry->ai_family, address, text, sizeof (text)) != nullptr
            && std::find (addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back (text);
    }
    freeaddrinfo (found);
    return addresses;
}

//==============================================================================
namespace
{
// Bounds how long a stop can go unnoticed, both while waiting for the lookup and while a transfer
// is idle.
constexpr auto pollStep = std::chrono::milliseconds (20);

/** What the exit handler and the holders share; never freed, so a holder
    may still reach it while the process ends. */
struct ExitState
{
    std::mutex mutex;
    std::condition_variable left;
    int holders = 0;
    std::atomic<bool> exiting { false };
};

ExitState& exitState()
{
    static auto* state = new ExitState();
    return *state;
}

void waitForHoldersAtExit()
{
    auto& state = exitState();
    // Raised before the wait so that running requests see it and their holders can leave; the wait
    // releases the mutex, which ExitHold's destructor needs to count down.
    state.exiting = true;
    std::unique_lock<std::mutex> lock (state.mutex);
    state.left.wait_for (lock, std::chrono::seconds (1), [&state] { return state.holders == 0; });
}

/** A lookup's result, shared by the request and the thread that looks up. */
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<std::string> addresses;
};

/** The host's addresses; nothing when stopped first (the lookup then goes on
    alone and drops its result). Throws std::system_error when no thread can be made. */
std::vector<std::string> lookUpUnlessStopped (const HostResolver& lookUp, const std::string& host, const std::function<bool()>& stopped)
{
    auto lookup = std::make_shared<Lookup>();
    // Everything is captured by value, and the shared result stays alive as long as either side
    // needs it, so the caller may return while the lookup is still blocked.
    std::thread ([lookup, lookUp, host]
                 {
                     pthread_setname_np (pthread_self(), "Tarvel lookup");
                     std::vector<std::string> found;
                     // An exception leaving a thread's function would terminate the process, so a
                     // throwing resolver counts as one that found nothing.
                     try
                     {
                         if (lookUp)
                             found = lookUp (host);
                     }
                     catch (...)
                     {
                         found.clear();
                     }
                     const std::lock_guard<std::mutex> guard (lookup->mutex);
                     lookup->addresses = std::move (found);
                     lookup->finished = true;
                     lookup->done.notify_all();
                 })
        .detach();

    std::unique_lock<std::mutex> lock (lookup->mutex);
    while (! lookup->finished)
    {
        if (stopped())
            return {};
        lookup->done.wait_for (lock, pollStep);
    }
    return lookup->addresses;
}

struct CurlEasyDeleter
{
    void operator() (CURL* handle) const { curl_easy_cleanup (handle); }
};
struct CurlMultiDeleter
{
    void operator() (CURLM* handle) const { curl_multi_cleanup (handle); }
};
struct CurlListDeleter
{
    void operator() (curl_slist* list) const { curl_slist_free_all (list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Refers to objects of a single hop in runWebGet and must not be used after that hop's transfer.
struct BodySink
{
    juce::MemoryBlock& body;
    size_t limit;
    const std::function<bool()>& stopped;
};

size_t appendToBody (char* data, size_t size, size_t count, void* context)
{
    auto& sink = *static_cast<BodySink*> (context);
    const auto bytes = size * count;
    // With a limit of 16384, a chunk that brings the body to exactly 16384 bytes is kept, and one
    // that would make it 16385 ends the transfer.
    if (sink.stopped() || sink.body.getSize() + bytes > sink.limit)
        return 0; // ends the transfer with a write error
    sink.body.append (data, bytes);
    return bytes;
}

bool append (CurlList& list, const juce::String& line)
{
    auto* extended = curl_slist_append (list.get(), line.toRawUTF8());
    if (extended == nullptr)
        return false;
    // Appending to a non-empty list returns the same head pointer. Without the release, reset
    // would free the very list it is about to hold.
    list.release();
    list.reset (extended);
    return true;
}

/** One request without redirects; the transfer's result code, or nothing when stopped. */
std::optional<CURLcode> transfer (CURL* easy, const std::function<bool()>& stopped)
{
    const CurlMulti multi (curl_multi_init());
    if (multi == nullptr || curl_multi_add_handle (multi.get(), easy) != CURLM_OK)
        return CURLE_FAILED_INIT;

    // This value stands when libcurl fails before reporting the transfer as done; an empty
    // optional is kept for a stop.
    std::optional<CURLcode> result = CURLE_FAILED_INIT;
    for (int running = 1; running > 0;)
    {
        if (stopped())
        {
            result.reset();
            break;
        }
        if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
            break;
        if (running > 0)
            curl_multi_poll (multi.get(), nullptr, 0, (int) pollStep.count(), nullptr);
    }

    int waiting = 0;
    while (auto* message = curl_multi_info_read (multi.get(), &waiting))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy && result.has_value())
            result = message->data.result;

    // The easy handle belongs to the caller, who still reads the status and redirect target from
    // it, so it is detached before the multi handle is cleaned up.
    curl_multi_remove_handle (multi.get(), easy);
    return result;
}
} // namespace

// Each early return leaves complete false. A 404 whose body arrived whole is complete, so callers
// need to check the status as well.
WebReply runWebGet (const WebGet& request, const std::atomic<bool>& cancelled)
{
    const std::function<bool()> stopped = [&cancelled] { return cancelled.load() || ExitHold::isProcessExiting(); };

    WebReply reply;
    const auto first = splitWebUrl (request.url);
    if (! first.has_value())
        return reply;

    // One lookup serves every hop: a redirect never leaves the host.
    const auto addresses = lookUpUnlessStopped (request.lookUp, first->host.toStdString(), stopped);
    if (addresses.empty() || stopped())
        return reply;
    juce::StringArray addressList;
    // IPv6 text contains colons, which also separate the fields of a resolve entry, hence the
    // brackets. An entry reads host:443:first,[second].
    for (const auto& address : addresses)
        addressList.add (address.find (':') != std::string::npos ? "[" + juce::String (address) + "]" : juce::String (address));

    auto url = request.url;
    auto parts = *first;
    // With maxRedirects at 2, hops 0 and 1 may follow a redirect and hop 2 may not, so at most
    // three requests are sent.
    for (int hop = 0;; ++hop)
    {
        const CurlEasy easy (curl_easy_init());
        CurlList headers, resolved;
        // Built anew for each hop because a redirect may name another port, and the entry applies
        // to one host and port pair.
        if (easy == nullptr || ! append (resolved, parts.host + ":" + juce::String (parts.port) + ":" + addressList.joinIntoString (",")))
            return reply;
        for (const auto& header : request.headers)
            if (! append (headers, header))
                return reply;

        // Drops the body of the redirect response before, so it neither mixes with this one nor
        // counts towards the limit.
        reply.body.setSize (0);
        BodySink sink { reply.body, request.bodyLimit, stopped };
        auto* handle = easy.get();
        const auto set = [handle] (CURLoption option, auto value) { return curl_easy_setopt (handle, option, value) == CURLE_OK; };
        // The chain stops at the first option that fails, and nothing is sent then. libcurl copies
        // the strings but not the two lists or the sink, which therefore have to live through the
        // transfer.
        const auto ready = set (CURLOPT_URL, url.toRawUTF8()) && set (CURLOPT_NOSIGNAL, 1L) && set (CURLOPT_FOLLOWLOCATION, 0L)
                           && set (CURLOPT_PROTOCOLS_STR, parts.scheme.toRawUTF8()) && set (CURLOPT_RESOLVE, resolved.get())
                           && set (CURLOPT_PROXY, "") // a proxy's name would be looked up by libcurl itself
                           && set (CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs) && set (CURLOPT_HTTPHEADER, headers.get())
                           && set (CURLOPT_WRITEFUNCTION, appendToBody) && set (CURLOPT_WRITEDATA, &sink)
                           && (request.trustedCertificates.isEmpty() || set (CURLOPT_CAINFO, request.trustedCertificates.toRawUTF8()));
        if (! ready)
            return reply;

        const auto result = transfer (handle, stopped);
        if (! result.has_value())
            return reply;

        long status = 0;
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
        reply.status = (int) status;

        char* location = nullptr;
        // A 3xx response without a redirect target, such as 304, falls through and is returned as
        // an ordinary answer.
        if (*result == CURLE_OK && status >= 300 && status < 400
            && curl_easy_getinfo (handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
        {
            const auto target = splitWebUrl (juce::String::fromUTF8 (location));
            if (hop >= request.maxRedirects || ! target.has_value() || target->scheme != "https" || ! target->host.equalsIgnoreCase (first->host))
            {
                reply.body.setSize (0);
                return reply;
            }
            // Copied because the location text belongs to the easy handle, which is destroyed when
            // the loop continues.
            url = juce::String::fromUTF8 (location);
            parts = *target;
            continue;
        }

        reply.complete = *result == CURLE_OK;
        return reply;
    }
}

//==============================================================================
ExitHold::ExitHold()
{
    static std::once_flag registered;
    // Exit handlers run in reverse order of registration, so this one runs before those registered
    // earlier.
    std::call_once (registered, [] { std::atexit (waitForHoldersAtExit); });
    auto& state = exitState();
    const std::lock_guard<std::mutex> guard (state.mutex);
    ++state.holders;
}

ExitHold::~ExitHold()
{
    auto& state = exitState();
    const std::lock_guard<std::mutex> guard (state.mutex);
    --state.holders;
    state.left.notify_all();
}

bool ExitHold::isProcessExiting() noexcept
{
    return exitState().exiting.load();
}
} // namespace tarvel::updates
