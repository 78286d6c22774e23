#include "updates/WebRequest.h"

#include <chrono>

namespace tarvel::updates
{
RequestWatchdog::RequestWatchdog (int timeoutMs, std::function<void()> callback)
{
    auto launch = std::make_unique<Launch> (Launch { this, timeoutMs, std::move (callback) });
    thread = std::thread ([l = std::move (launch)]() mutable
                          { run (std::move (l)); });
}

RequestWatchdog::~RequestWatchdog()
{
    stop();
}

void RequestWatchdog::stop()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        stopped = true;
    }
    wake.notify_all();

    if (thread.joinable())
    {
        if (thread.get_id() == std::this_thread::get_id())
            throw std::system_error (std::make_error_code (std::errc::resource_deadlock_would_occur));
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
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds> (deadline - current);
            self.wake.wait_for (lock, std::min (remaining, std::chrono::milliseconds (86400000)));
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
        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789"))
            return {};
        parts.port = port.getIntValue();
        if (parts.port < 1 || parts.port > 65535)
            return {};
    }
    return parts;
}

bool isResponseFullyRead (juce::WebInputStream& stream, juce::int64 bytesRead)
{
    const auto total = stream.getTotalLength();
    if (total < 0)
        return true;

    stream.connect (nullptr); // left alone when connected already

    const auto headers = stream.getResponseHeaders();
    for (const auto& name : headers.getAllKeys())
        if (name.equalsIgnoreCase ("Content-Encoding"))
        {
            const auto value = headers[name].trim();
            if (value.isNotEmpty() && ! value.equalsIgnoreCase ("identity"))
                return true;
        }

    return bytesRead == total;
}
} // namespace tarvel::updates
