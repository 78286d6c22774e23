#include "support/LocalHttpServer.h"
#include "updates/WebRequest.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using namespace velmora::test;
using tarvel::updates::RequestWatchdog;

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

    for (const auto timeout : { 0, -5, 30 })
    {
        SCOPED_TRACE (timeout);
        calls = 0;
        RequestWatchdog watchdog (timeout, [&calls] { ++calls; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        watchdog.stop();
        EXPECT_EQ (calls.load(), 1);
    }

    // A deadline past the clock's end saturates instead of wrapping round.
    RequestWatchdog far (std::numeric_limits<int>::max(), [&calls] { ++calls; });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    far.stop();
    EXPECT_EQ (calls.load(), 1);
}

struct Job
{
    static void body (Job& job) { ++job.runs; }
    std::atomic<int> runs { 0 };
};

TEST (JobThread, StartsOnceAndJoinsWhenItGoes)
{
    Job job;
    {
        tarvel::updates::JobThread<Job> thread ("test job", &Job::body);
        EXPECT_TRUE (thread.start (job));
        EXPECT_FALSE (thread.start (job));
        EXPECT_FALSE (thread.cancelled.load());
    }
    EXPECT_EQ (job.runs.load(), 1);
}

TEST (ResponseRead, ABodyIsCompleteWhenItsLengthIsMetUnknownOrEncoded)
{
    const struct
    {
        const char* what;
        std::vector<std::string> headers;
        std::string body;
        juce::int64 counted; // -1: the body's own size
        bool complete;
    } table[] = {
        { "an exact count", {}, "0123456789", -1, true },
        { "a short count", {}, "0123456789", 4, false },
        { "identity", { "Content-Type: text/plain", "Content-Encoding: identity" }, "0123456789", -1, true },
        { "identity, short", { "Content-Type: text/plain", "Content-Encoding:  Identity " }, "0123456789", 4, false },
        { "gzip", { "Content-Type: text/plain", "Content-Encoding: gzip" }, "0123456789", 4, true },
        { "an unknown length", { "Transfer-Encoding: chunked" }, "5\r\nhello\r\n0\r\n\r\n", 2, true },
    };

    // (JUCE's curl backend drops the first header line, so each encoding comes second.)
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        LocalHttpServer server ([&row] (const std::string&) { return HttpReply { 200, "OK", row.headers, row.body }; });
        juce::WebInputStream stream (juce::URL (server.url ("/")), false);
        ASSERT_TRUE (stream.connect (nullptr));
        EXPECT_EQ (tarvel::updates::isResponseFullyRead (stream, row.counted < 0 ? (juce::int64) row.body.size() : row.counted), row.complete);
    }
}
} // namespace
