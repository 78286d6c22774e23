/*
 * Checks the pieces a web request is built from: the watchdog that calls back at a deadline, the
 * thread that owns or lets go of its job, the fetch with its size limit, and the splitting of a
 * URL. The first two are timed with real threads, using shared atomic counters and waits of at
 * most five seconds, so that a failure ends the test and does not hang it. The fetch runs against
 * a local server, and the URL test is a plain table.
 */
#include "support/LocalHttpServer.h"
#include "updates/WebRequest.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using namespace velmora::test;
using tarvel::updates::RequestWatchdog;

// The counter is declared before each watchdog, so the reference in the callbacks stays valid
// until their threads are done.
TEST (RequestWatchdog, FiresOnceAtItsDeadlineUnlessStoppedFirst)
{
    std::atomic<int> calls { 0 };
    {
        RequestWatchdog early (60000, [&calls] { ++calls; });
        const auto start = std::chrono::steady_clock::now();
        early.stop();
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (500)) << "stop wakes the guard";
        early.stop(); // a second stop finds nothing to do
    }
    EXPECT_EQ (calls.load(), 0);

    // Zero and a negative timeout are deadlines already reached: they fire at once and do not mean
    // "no limit".
    for (const auto timeout : { 0, -5, 30 })
    {
        SCOPED_TRACE (timeout);
        calls = 0;
        RequestWatchdog watchdog (timeout, [&calls] { ++calls; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Stopping after the deadline must not call back again, so the count stays at one.
        watchdog.stop();
        EXPECT_EQ (calls.load(), 1);
    }

    // A deadline past the clock's end saturates instead of wrapping round.
    RequestWatchdog far (std::numeric_limits<int>::max(), [&calls] { ++calls; });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // The counter still holds 1 from the last round above. A deadline that had wrapped into the
    // past would have made it 2.
    far.stop();
    EXPECT_EQ (calls.load(), 1);
}

// The body is static and takes its job by reference, the shape that JobThread calls. The counter
// is atomic because one thread adds and another reads.
struct Job
{
    static void body (Job& job) { ++job.runs; }
    std::atomic<int> runs { 0 };
};

TEST (JobThread, StartsOnceJoinsWhenItGoesAndMayRunOnAlone)
{
    auto job = std::make_shared<Job>();
    {
        tarvel::updates::JobThread<Job> thread ("test job", &Job::body);
        EXPECT_TRUE (thread.start (job));
        EXPECT_FALSE (thread.start (job));
    }
    // No wait is needed before reading: the thread object joined as it left the block, and the
    // refused second start added no run.
    EXPECT_EQ (job->runs.load(), 1);

    // A detached thread holds its context: the job outlives both thread and owner.
    std::weak_ptr<Job> left;
    {
        auto alone = std::make_shared<Job>();
        // The weak pointer does not keep the job alive, so it expires once the detached thread has
        // dropped the last reference.
        left = alone;
        tarvel::updates::JobThread<Job> thread ("test job", &Job::body);
        EXPECT_TRUE (thread.start (alone));
        thread.detach();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (! left.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (left.expired()) << "the thread let its context go when it ended";
}

// Status and completeness are separate answers: the 503 comes with a whole body, and a cut 200
// does not count. In the row of chunks cut off, 40 is hexadecimal, so 64 bytes are promised and
// three arrive.
TEST (WebGet, ABodyCountsOnlyWhenWholeAndWithinTheLimit)
{
    const struct
    {
        const char* what;
        HttpReply reply;
        int status;
        bool complete;
        std::string body; // when complete
    } table[] = {
        { "a whole body", { 200, "OK", {}, "0123456789" }, 200, true, "0123456789" },
        { "a body cut short of its length", { 200, "OK", { "Content-Length: 500" }, "0123456789" }, 200, false, "" },
        { "chunks", { 200, "OK", { "Transfer-Encoding: chunked" }, "5\r\nhello\r\n0\r\n\r\n" }, 200, true, "hello" },
        { "chunks cut off", { 200, "OK", { "Transfer-Encoding: chunked" }, "5\r\nhello\r\n40\r\nabc" }, 200, false, "" },
        { "a body at the limit", { 200, "OK", {}, std::string (64, 'x') }, 200, true, std::string (64, 'x') },
        { "a body past the limit", { 200, "OK", {}, std::string (65, 'x') }, 200, false, "" },
        { "an error", { 503, "Busy", {}, "later" }, 503, true, "later" },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        LocalHttpServer server ([&row] (const std::string&) { return row.reply; });
        tarvel::updates::WebGet request;
        request.url = server.url ("/");
        // 64 bytes is the exact edge: the row with 64 passes and the row with 65 is refused, not
        // shortened.
        request.bodyLimit = 64;
        const std::atomic<bool> cancelled { false };
        const auto reply = tarvel::updates::runWebGet (request, cancelled);
        EXPECT_EQ (reply.status, row.status);
        EXPECT_EQ (reply.complete, row.complete);
        if (row.complete)
            EXPECT_EQ (reply.body.toString(), juce::String (row.body));
    }
}

// A port ends at a slash, a question mark, a hash or the end of the text; anything else after the
// digits refuses the whole URL. The scheme comes back in lower case and the host as written.
// Without a port, https gives 443.
TEST (WebUrl, TheHostEndsWhereAPortOfDigitsBegins)
{
    const struct
    {
        const char* url;
        const char *scheme, *host;
        int port; // 0: refused
    } table[] = {
        { "https://updates.example.invalid/x", "https", "updates.example.invalid", 443 },
        { "HTTPS://Updates.Example.Invalid", "https", "Updates.Example.Invalid", 443 },
        { "http://127.0.0.1:8080?a=b", "http", "127.0.0.1", 8080 },
        { "https://h.invalid:1#top", "https", "h.invalid", 1 },
        { "https://h.invalid:443.evil.example/", nullptr, nullptr, 0 },
        { "https://h.invalid:65536/", nullptr, nullptr, 0 },
        { "https://h.invalid:0/", nullptr, nullptr, 0 },
        { "https://h.invalid:/", nullptr, nullptr, 0 },
        { "https://user@h.invalid/", nullptr, nullptr, 0 },
        { "https://[::1]/", nullptr, nullptr, 0 },
        { "https:///path", nullptr, nullptr, 0 },
        { "ftp://h.invalid/", nullptr, nullptr, 0 },
        { "h.invalid/path", nullptr, nullptr, 0 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.url);
        const auto parts = tarvel::updates::splitWebUrl (row.url);
        ASSERT_EQ (parts.has_value(), row.port != 0);
        // Refused rows hold null strings, so they must not reach the comparisons.
        if (parts.has_value())
        {
            EXPECT_EQ (parts->scheme, row.scheme);
            EXPECT_EQ (parts->host, row.host);
            EXPECT_EQ (parts->port, row.port);
        }
    }
}
} // namespace
