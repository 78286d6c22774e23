/*
 * Drives the update checker end to end against servers on this machine, replaced lookups, clocks
 * and settings, and checks what it asks, stores, reports and refuses. The usual path is a fixture
 * with a product code of its own, makeChecker() to configure the shared checker, then attempt(),
 * which pumps the message loop until the worker is done. Attempts share the settings file, the
 * failure count and the retry time, so tests that loop over cases clear these between rounds. A
 * separate pair of tests spawns this binary again to time a process exit, and the last test checks
 * the version comparison alone.
 */
#include "support/BlockedLookup.h"
#include "support/FolderFlushFailure.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "support/ScopedEnvironment.h"
#include "updates/Checker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this; the exit test copies it to build the child's
// environment.
extern char** environ;

namespace
{
using namespace velmora::test;
using tarvel::updates::Checker;
using tarvel::updates::UpdateInfo;

constexpr juce::int64 day = 86400000;

// Gives the download per platform, so a checker asking with platform=linux is expected to store
// the "linux" entry and not the page.
const std::string goodReply = R"({"latest":"2.2.0","page":"https://example.invalid/2.2.0","download":{"linux":"https://example.invalid/get/2.2.0"}})";

/** A product code of its own for each use, so no test sees another's answer in the shared settings. */
juce::String freshProductCode()
{
    // Static, so the count runs on through all fixtures of the process: Tst1, Tst2 and so on.
    static int serial = 0;
    return "Tst" + juce::String (++serial);
}

/** Counts the change messages of a checker. */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class CheckerTest : public ::testing::Test
{
public:
    // A null value leaves the variable unset for the test. Its mere presence, even empty, switches
    // checks off, so a developer's own environment would otherwise stop the requests.
    CheckerTest()
        : enabled ("TARVEL_NO_UPDATE_CHECK", nullptr) {}

    /** A checker asking the local server, for a product of its own. */
    std::shared_ptr<Checker> makeChecker (const juce::String& url, const juce::String& version = "2.1.20")
    {
        auto checker = Checker::getShared();
        checker->configure (code, version, url);
        // The listener is the fixture's own counter, so a test takes it off again before it lets
        // the checker go; another holder could otherwise keep a checker that points to a dead
        // counter.
        checker->addChangeListener (&changes);
        return checker;
    }

    /** A checker asking the local https server under the name "localhost",
        which it finds at 127.0.0.1 and trusts by its certificate. */
    std::shared_ptr<Checker> makeSecureChecker (const juce::String& url, const LocalCertificate& certificate)
    {
        auto checker = makeChecker (url);
        // Any other host gets an empty address list, so no test using this checker depends on a
        // real name service.
        checker->lookUp = [] (const std::string& host)
        { return host == "localhost" ? std::vector<std::string> { "127.0.0.1" } : std::vector<std::string>(); };
        // Only the path is handed over, so the certificate object has to outlive the requests made
        // with it.
        checker->trustedCertificates = certificate.file.getFullPathName();
        return checker;
    }

    /** One attempt, waited for; true when it wrote an answer. */
    bool attempt (Checker& checker)
    {
        // Both counts are taken before the start, because the wait below tells a new failure or
        // message from earlier ones by comparing with them.
        const auto failuresBefore = checker.getFailureCount();
        const auto changesBefore = changes.count;
        // Also false when nothing was started, so tests expecting a failed attempt check the
        // failure count or the server's requests as well.
        if (! checker.startIfDue())
            return false;
        // EXPECT and not ASSERT, since gtest's fatal assertions return without a value and this
        // method returns a bool.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! checker.isRunning(); }, 20000));
        // The change message may arrive after the worker has ended. A success waits up to 2
        // seconds for it; a failure pumps just 50 ms, enough for a wrong message to show up in the
        // count. The result is left unchecked here, and tests that care compare changes.count.
        runMessageLoopUntil ([&] { return changes.count > changesBefore; }, checker.getFailureCount() > failuresBefore ? 50 : 2000);
        // The text of latest alone proves nothing, as it may come from an answer stored earlier;
        // the failure count of zero is what rules out a failed attempt.
        return checker.getFailureCount() == 0 && ! checker.getInfo().latest.isEmpty();
    }

    juce::String stored (const juce::String& name) { return userFile().getValue ("updates." + code + "." + name, "<none>"); }

    // Runs before the members go, so the settings file is still open. Without this each run would
    // leave its product codes behind in the shared file.
    ~CheckerTest() override
    {
        for (const auto* name : { "latest", "page", "download", "checkedAt", "dismissed" })
            userFile().removeValue ("updates." + code + "." + name);
        userFile().saveIfNeeded();
    }

    // Declared first, so it is in force before the other members are built and lifted after they
    // are gone.
    ScopedEnvironment enabled;
    /** The shared settings' user file, held open for the test. */
    juce::PropertiesFile& userFile() { return *settings.getFile().getUserFile(); }

    orvan::ui::SharedSettings settings;
    // One code per fixture, and gtest builds a fixture for each test. Rows of a table inside one
    // test therefore share it and have to remove their stored values themselves.
    const juce::String code = freshProductCode();
    ChangeCounter changes;
};

//==============================================================================
TEST_F (CheckerTest, AGoodReplyIsAskedForOnceAndStoredWhole)
{
    LocalHttpServer server ([] (const std::string&) { return HttpReply { 200, "OK", { "Content-Type: application/json" }, goodReply }; });
    auto checker = makeChecker (server.url ("/api/updates"));

    ASSERT_TRUE (attempt (*checker));
    ASSERT_EQ (server.requests().size(), 1u);
    const auto head = juce::String (server.requests()[0]);
    // The request line is compared exactly, including the order of the parameters; the header
    // below is matched without case, as HTTP header names have none.
    EXPECT_TRUE (head.startsWith ("GET /api/updates?product=" + code + "&platform=linux&version=2.1.20 HTTP/1.1\r\n")) << head;
    EXPECT_TRUE (head.containsIgnoreCase ("\r\nAccept: application/json\r\n")) << head;

    const auto info = checker->getInfo();
    EXPECT_EQ (info.latest, "2.2.0");
    EXPECT_EQ (info.page, "https://example.invalid/2.2.0");
    EXPECT_EQ (info.download, "https://example.invalid/get/2.2.0");
    EXPECT_EQ (stored ("latest"), "2.2.0");
    EXPECT_EQ (stored ("download"), "https://example.invalid/get/2.2.0");
    // The time is stored as decimal milliseconds, and must be the same moment the checker holds in
    // memory.
    EXPECT_EQ (stored ("checkedAt"), juce::String (info.checkedAtMs));
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (checker->isUpdateAvailable());
    EXPECT_FALSE (checker->isDismissed());

    // The answer just stored is less than a day old, so no second request may go out.
    EXPECT_FALSE (checker->startIfDue()) << "answered today";
    EXPECT_EQ (server.requests().size(), 1u);
    checker->removeChangeListener (&changes);
}

TEST_F (CheckerTest, RepliesThatAreNoAnswerWriteNothing)
{
    // Spaces after a JSON object keep it valid, so the rows padded with them can fail by their
    // size alone and not by their syntax.
    const std::string big (20000, ' ');
    // The rows also fix how fields stand in for each other. An object or array as latest is passed
    // over for version, but a blank latest fails the reply even though version holds 3.0. A
    // download that is no object, or is missing, gives way to the page, and to an empty string
    // when there is no page. A number such as 2.3 is taken as the text "2.3".
    const struct
    {
        const char* what;
        HttpReply reply;
        const char* latest; // nullptr: the attempt fails
        const char* download;
    } table[] = {
        { "winVersion", { 200, "OK", {}, R"({"winVersion":"2.2.0","page":"https://p.invalid/","download":{"linux":"https://d.invalid/"}})" }, "2.2.0", "https://d.invalid/" },
        { "version", { 200, "OK", {}, R"({"version":2.3,"page":"https://p.invalid/"})" }, "2.3", "https://p.invalid/" },
        { "a plain download", { 200, "OK", {}, R"({"latest":"2.2.0","page":"https://p.invalid/","download":"https://d.invalid/"})" }, "2.2.0", "https://p.invalid/" },
        { "blank latest", { 200, "OK", {}, R"({"latest":"   ","version":"3.0"})" }, nullptr, nullptr },
        { "204", { 204, "No Content", {}, "" }, nullptr, nullptr },
        { "404", { 404, "Not Found", {}, goodReply }, nullptr, nullptr },
        { "500", { 500, "Server Error", {}, goodReply }, nullptr, nullptr },
        { "an empty body", { 200, "OK", {}, "" }, nullptr, nullptr },
        { "20,000 bytes", { 200, "OK", {}, goodReply + big }, nullptr, nullptr },
        { "padding past the limit", { 200, "OK", {}, goodReply + std::string (16400, ' ') }, nullptr, nullptr },
        { "an object as latest", { 200, "OK", {}, R"({"latest":{},"version":"2.2.0"})" }, "2.2.0", "" },
        { "an array as latest", { 200, "OK", {}, R"({"latest":[1],"version":"2.2.0"})" }, "2.2.0", "" },
        { "a number past 32 bits", { 200, "OK", {}, R"({"latest":"999999999999.0"})" }, "999999999999.0", "" },
        { "a release candidate", { 200, "OK", {}, R"({"latest":"2.2.0-rc.1"})" }, "2.2.0-rc.1", "" },
        { "a version with a word", { 200, "OK", {}, R"({"latest":" 2.2.0 beta "})" }, "2.2.0 beta", "" },
        { "a version with words", { 200, "OK", {}, R"({"latest":"2.2.0; rm -rf"})" }, "2.2.0; rm -rf", "" },
        { "a long version", { 200, "OK", {}, R"({"latest":"2.2.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0"})" }, "2.2.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0", "" },
        { "objects all through", { 200, "OK", {}, R"({"latest":{},"winVersion":[],"version":{"a":1}})" }, nullptr, nullptr },
        { "invalid UTF-8", { 200, "OK", {}, "{\"latest\":\"2.2.0\",\"page\":\"\xc3\x28\xff\"}" }, nullptr, nullptr },
        { "cut-off UTF-8", { 200, "OK", {}, "{\"latest\":\"2.2.0\",\"page\":\"\xe2\x82" }, nullptr, nullptr },
        { "an array root", { 200, "OK", {}, R"([{"latest":"2.2.0"}])" }, nullptr, nullptr },
        { "not JSON", { 200, "OK", {}, "latest=2.2.0" }, nullptr, nullptr },
        { "a number too long to read", { 200, "OK", {}, R"({"latest":"2.2.0","n":123456789012345678901234})" }, nullptr, nullptr },
        { "cut short of its length", { 200, "OK", { "Content-Length: 500" }, goodReply }, nullptr, nullptr },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        // Copied into the handler, so the server holds its own reply and no reference into the
        // table.
        auto reply = row.reply;
        LocalHttpServer server ([reply] (const std::string&) { return reply; });
        auto checker = makeChecker (server.url ("/api/updates"));
        // Sets the failure count and the retry time to zero. After a failing row the backoff could
        // otherwise make startIfDue() refuse, and the server would see no request at all.
        checker->noteAttemptResult (true);

        const auto ok = attempt (*checker);
        // Exactly one, for failures too: a refused reply is not asked for again within the same
        // attempt.
        EXPECT_EQ (server.requests().size(), 1u);
        if (row.latest == nullptr)
        {
            EXPECT_FALSE (ok);
            EXPECT_EQ (checker->getFailureCount(), 1);
            EXPECT_EQ (stored ("latest"), "<none>");
            EXPECT_EQ (stored ("checkedAt"), "<none>");
            // A failed attempt must leave listeners alone, as there is nothing new to show.
            EXPECT_EQ (changes.count, 0);
        }
        else
        {
            EXPECT_TRUE (ok);
            EXPECT_EQ (checker->getInfo().latest, row.latest);
            EXPECT_EQ (checker->getInfo().download, row.download);
            EXPECT_EQ (stored ("latest"), row.latest);
        }

        // The checker goes before its stored values do. One that lives on keeps its answer in
        // memory when configured again, so clearing the settings alone would not give the next row
        // a fresh start.
        checker->removeChangeListener (&changes);
        checker.reset();
        for (const auto* name : { "latest", "page", "download", "checkedAt" })
            userFile().removeValue ("updates." + code + "." + name);
        // The failing rows expect a count of exactly 0, so messages from successful rows must not
        // carry over.
        changes.count = 0;
    }
}

TEST_F (CheckerTest, RedirectsAreFollowedTwiceNotThreeTimes)
{
    const LocalCertificate certificate;
    for (const auto hops : { 1, 2, 3 })
    {
        SCOPED_TRACE (hops);
        std::unique_ptr<LocalHttpServer> server;
        // The handler needs the server's own address, so it captures the pointer by reference and
        // reads it only when a request comes in, by which time the assignment is done.
        server = std::make_unique<LocalHttpServer> ([&server, hops] (const std::string&)
                                                    {
                                                        // The request being served is already counted, so
                                                        // the first one has step 1. With hops 2, steps 1 and
                                                        // 2 redirect and step 3 gets the answer.
                                                        const auto step = server->requests().size();
                                                        if ((int) step <= hops)
                                                            return HttpReply { 302, "Found", { "Location: " + server->url ("localhost", "/hop" + juce::String ((int) step)).toStdString() }, "" };
                                                        return HttpReply { 200, "OK", {}, goodReply }; },
                                                    &certificate);
        auto checker = makeSecureChecker (server->url ("localhost", "/api/updates"), certificate);
        checker->noteAttemptResult (true);
        EXPECT_EQ (attempt (*checker), hops <= 2);
        // One first request plus at most two followed redirects. For hops 3 the third reply is a
        // redirect again, which is not followed: min(3, 2) + 1 = 3 requests and a failed attempt.
        EXPECT_EQ ((int) server->requests().size(), juce::jmin (hops, 2) + 1);
        checker->removeChangeListener (&changes);
        checker.reset();
        // A checkedAt left from this round would count as answered today and keep the next round
        // from asking.
        userFile().removeValue ("updates." + code + ".checkedAt");
        userFile().removeValue ("updates." + code + ".latest");
    }
}

TEST_F (CheckerTest, RedirectsStayOnHttpsOnTheServicesOwnHost)
{
    const LocalCertificate certificate;
    // This server and the next get no certificate and speak plain HTTP. They would answer a
    // request gladly, so a redirect wrongly followed would be noticed.
    LocalHttpServer plain ([] (const std::string&) { return HttpReply { 200, "OK", {}, goodReply }; });
    LocalHttpServer elsewhere ([] (const std::string&) { return HttpReply { 200, "OK", {}, goodReply }; });

    const struct
    {
        const char* what;
        std::function<juce::String (LocalHttpServer& service)> location;
        bool followed;
    } table[] = {
        { "https to http on the same host", [&] (LocalHttpServer&) { return plain.url ("localhost", "/final"); }, false },
        { "https to ftp on the same host", [&] (LocalHttpServer&) { return "ftp://localhost:" + plain.url ("").fromLastOccurrenceOf (":", false, false) + "/final"; }, false },
        { "https to another host", [&] (LocalHttpServer& service) { return service.url ("127.0.0.1", "/final"); }, false },
        { "https to another port of another host", [&] (LocalHttpServer&) { return "https://" + elsewhere.url ("").fromFirstOccurrenceOf ("//", false, false) + "/final"; }, false },
        { "https to https on the same host", [&] (LocalHttpServer& service) { return service.url ("localhost", "/final"); }, true },
        { "a path on the same origin", [&] (LocalHttpServer&) { return juce::String ("/final"); }, true },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        std::unique_ptr<LocalHttpServer> service;
        service = std::make_unique<LocalHttpServer> ([&] (const std::string& head)
                                                     {
                                                         // The space after the path makes the match exact.
                                                         // Every other path is redirected, the first request
                                                         // among them.
                                                         if (juce::String (head).startsWith ("GET /final "))
                                                             return HttpReply { 200, "OK", {}, goodReply };
                                                         return HttpReply { 302, "Found", { "Location: " + row.location (*service).toStdString() }, "" }; },
                                                     &certificate);
        auto checker = makeSecureChecker (service->url ("localhost", "/api/updates"), certificate);
        checker->noteAttemptResult (true);
        EXPECT_EQ (attempt (*checker), row.followed);
        // The first request is counted in both cases; only a followed redirect adds the second.
        EXPECT_EQ (service->requests().size(), row.followed ? 2u : 1u);
        if (! row.followed)
        {
            EXPECT_EQ (checker->getFailureCount(), 1) << "a failed request";
            EXPECT_EQ (stored ("latest"), "<none>");
        }
        checker->removeChangeListener (&changes);
        checker.reset();
        for (const auto* name : { "latest", "page", "download", "checkedAt" })
            userFile().removeValue ("updates." + code + "." + name);
    }
    // Connections are counted, not requests, so even a TLS handshake tried on a plain server and
    // broken off would show.
    EXPECT_EQ (plain.connections(), 0) << "nothing was asked in clear text or by ftp";
    EXPECT_EQ (elsewhere.connections(), 0);
}

TEST_F (CheckerTest, ASilentServerFailsAtTheLimitAndClosingCutsARequestShort)
{
    LocalHttpServer server ([] (const std::string&) { HttpReply r; r.silent = true; return r; });
    auto checker = makeChecker (server.url ("/api/updates"));
    // Cut from the usual limit so the test is quick. The bound of 5 seconds below is loose for
    // slow machines, yet well under the 13 seconds the loop would wait.
    checker->requestLimitMs = 600;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (checker->startIfDue());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! checker->isRunning(); }, 13000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    EXPECT_EQ (checker->getFailureCount(), 1);

    // A hanging request while the last holder lets go.
    checker->requestLimitMs = 60000;
    checker->noteAttemptResult (true);
    ASSERT_TRUE (checker->startIfDue());
    // Waits until the server has the second request, so the checker is let go with a request truly
    // under way.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.requests().size() == 2; }, 5000));
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    checker->removeChangeListener (&changes);
    checker.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 2000.0);
}

TEST_F (CheckerTest, ALookupThatNeverAnswersIsAbandonedAtTheLimitAndNeverWaitedFor)
{
    // Declared before the checker and so destroyed after it, which keeps the lookup blocked for as
    // long as the checker exists.
    BlockedLookup lookup;
    auto checker = makeChecker ("https://updates.example.invalid/api/updates");
    checker->lookUp = lookup.lookUp();
    checker->requestLimitMs = 400;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (checker->startIfDue());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! checker->isRunning(); }, 10000));
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    // A little under the limit of 400 ms, to leave room for clocks and timers that round
    // differently.
    EXPECT_GE (took, 390.0) << "ended by the watchdog";
    EXPECT_LT (took, 3000.0);
    EXPECT_EQ (checker->getFailureCount(), 1);
    EXPECT_EQ (lookup.entered(), 1);
    EXPECT_EQ (lookup.left(), 0) << "the lookup still hangs, abandoned";

    // Destroyed while the next attempt waits for its lookup.
    checker->requestLimitMs = 60000;
    // The abandoned attempt counted as a failure, so its backoff must be cleared before another
    // can start.
    checker->noteAttemptResult (true);
    ASSERT_TRUE (checker->startIfDue());
    // The second lookup is entered while the first one still hangs, so an abandoned lookup does
    // not block the next attempt.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return lookup.entered() == 2; }, 5000));
    checker->removeChangeListener (&changes);
    const auto destroying = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - destroying, 100.0);
    EXPECT_EQ (lookup.left(), 0);
}

TEST (UpdateCheckExit, AProcessQuitsAtOnceWhileALookupHangs)
{
    // This test binary again, running only the part below, which starts a
    // check whose lookup never answers and then quits with the checker held.
    int output[2];
    ASSERT_EQ (pipe (output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child writes its standard output into the pipe and closes the reading end, which belongs
    // to this process.
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, output[0]);
    // Named strings, because the argument list needs writable characters that live until the
    // spawn. The part below is disabled to keep it out of ordinary runs, so the last flag is
    // needed to run it here. The filter must follow any change of that test's name.
    std::string program = "/proc/self/exe", filter = "--gtest_filter=UpdateCheckExit.DISABLED_QuitsWithALookupHanging", disabled = "--gtest_also_run_disabled_tests";
    char* arguments[] = { program.data(), filter.data(), disabled.data(), nullptr };

    // ThreadSanitizer sleeps a second at exit unless told not to, and the
    // leak checker scans the whole heap at exit; the time measured here is
    // the process's own.
    std::vector<std::string> variables;
    // Both variables are left out of the copy (13 is the length of each name with its equals
    // sign), since they are added again below and would otherwise appear twice.
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "TSAN_OPTIONS=", 13) != 0 && std::strncmp (*variable, "ASAN_OPTIONS=", 13) != 0)
            variables.emplace_back (*variable);
    // Keeps options already set and appends the new one after a colon: with halt_on_error=1 set,
    // the result is TSAN_OPTIONS=halt_on_error=1:atexit_sleep_ms=0.
    const auto withOption = [] (const char* name, const char* option)
    {
        const auto* value = std::getenv (name);
        return std::string (name) + "=" + (value != nullptr ? value + std::string (":") : std::string()) + option;
    };
    variables.push_back (withOption ("TSAN_OPTIONS", "atexit_sleep_ms=0"));
    variables.push_back (withOption ("ASAN_OPTIONS", "detect_leaks=0"));
    // Points into the strings of variables, so nothing may be added to that vector from here on.
    // The list ends with a null pointer, as the spawn requires.
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back (variable.data());
    environment.push_back (nullptr);

    pid_t child = -1;
    ASSERT_EQ (posix_spawn (&child, program.c_str(), &actions, nullptr, arguments, environment.data()), 0);
    posix_spawn_file_actions_destroy (&actions);
    // The pipe reports its end only when no writer is left. With this copy open, the loop below
    // would hang after the child has gone.
    close (output[1]);

    std::string seen;
    double quitting = 0.0;
    char buffer[512];
    // Reads until the child's exit closes the pipe.
    for (ssize_t n; (n = read (output[0], buffer, sizeof (buffer))) > 0;)
    {
        seen.append (buffer, (size_t) n);
        // Searches all the text so far, as the phrase may be split over two reads, and takes the
        // time only once, when it is first seen.
        if (quitting == 0.0 && seen.find ("lookup hangs, quitting") != std::string::npos)
            quitting = juce::Time::getMillisecondCounterHiRes();
    }
    close (output[0]);
    int status = 0;
    waitpid (child, &status, 0);
    const auto ended = juce::Time::getMillisecondCounterHiRes();

    // Still zero when the phrase never arrived, which means the child did not get as far as a
    // hanging lookup and the time below would say nothing.
    ASSERT_GT (quitting, 0.0) << seen;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << seen;
    // Waiting for the lookup would hold the exit for the whole second the
    // exit gives a worker to leave the network library.
    EXPECT_LT (ended - quitting, 800.0) << "the lookup blocks for ever; the exit waits for nothing of it";
}

TEST (UpdateCheckExit, DISABLED_QuitsWithALookupHanging)
{
    // This test has no fixture, so it unsets the variable itself.
    const ScopedEnvironment enabled ("TARVEL_NO_UPDATE_CHECK", nullptr);
    // Both held to the end, as by a window still open when the app quits;
    // the lookup is never let go. Never destroyed (a destructor at exit would
    // release the lookup or drop the checker), yet reachable from a static,
    // so the leak checker does not count them as leaked.
    struct Held
    {
        BlockedLookup lookup;
        std::shared_ptr<Checker> checker = Checker::getShared();
    };
    static auto* const held = new Held();
    auto& lookup = held->lookup;
    auto& checker = held->checker;
    checker->configure ("Quit", "2.1.20", "https://updates.example.invalid/api/updates");
    checker->lookUp = lookup.lookUp();
    ASSERT_TRUE (checker->startIfDue());
    // Quitting before the lookup has begun would prove nothing, so the exit waits until it is
    // entered.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return lookup.entered() == 1; }, 5000));
    // The parent searches for this text word for word and starts its clock on it.
    std::printf ("lookup hangs, quitting\n");
    // Standard output is a pipe here and thus fully buffered; without the flush the line would go
    // out only during the exit that is to be timed.
    std::fflush (stdout);
}

TEST_F (CheckerTest, FailuresBackOffExponentiallyUpToSixHours)
{
    // No request is made to this address: the failures are reported by hand through
    // noteAttemptResult().
    auto checker = makeChecker ("http://127.0.0.1:9/api/updates");
    juce::int64 now = 1000000;
    // Captured by reference, yet the time stands still, so each delay is measured from the same
    // moment.
    checker->monotonicMs = [&now] { return now; };

    // Starts at a minute and doubles: the ninth wait is 60000 * 2^8 = 15360000. The tenth would be
    // 30720000 and is held at 21600000, six hours. The 18 entries go past the largest failure
    // count of 16, so the wait must hold steady there too.
    const juce::int64 waits[] = { 60000, 120000, 240000, 480000, 960000, 1920000, 3840000, 7680000, 15360000, 21600000, 21600000, 21600000,
                                  21600000, 21600000, 21600000, 21600000, 21600000, 21600000 };
    int failures = 0;
    for (const auto wait : waits)
    {
        checker->noteAttemptResult (false);
        failures = juce::jmin (failures + 1, 16);
        EXPECT_EQ (checker->getFailureCount(), failures);
        const auto delay = checker->getNextRetryMs() - now;
        EXPECT_GE (delay, wait);
        // Up to a quarter may be added to each wait. The first lies between 60000 and 75000 ms,
        // and the longest may reach 27000000 ms, seven and a half hours.
        EXPECT_LE (delay, wait + wait / 4);
    }

    EXPECT_FALSE (checker->startIfDue()) << "still backing off";
    checker->noteAttemptResult (true);
    EXPECT_EQ (checker->getFailureCount(), 0);
    EXPECT_EQ (checker->getNextRetryMs(), 0);
    checker->removeChangeListener (&changes);
}

TEST_F (CheckerTest, TheSwitchesAndTheLastAnswersAgeDecideWhetherToAsk)
{
    // Answers with 404, so an attempt stores no checkedAt of its own and only the row decides.
    LocalHttpServer server ([] (const std::string&) { return HttpReply { 404, "Not Found", {}, "" }; });
    // A day earlier is 1699913600000. A checkedAt one millisecond later gives an age of 86399999
    // and is still fresh; exactly that value gives 86400000 and is due. One in the future is not
    // taken as fresh, so a clock once set wrong cannot silence the checks.
    const juce::int64 now = 1700000000000;

    const struct
    {
        const char* what;
        const char* environment; // nullptr: unset
        const char* setting; // nullptr: missing
        const char* checkedAt; // nullptr: missing
        bool asks;
    } table[] = {
        { "nothing set", nullptr, nullptr, nullptr, true },
        { "the variable empty", "", nullptr, nullptr, false },
        { "the variable 0", "0", nullptr, nullptr, false },
        { "the setting off", nullptr, "0", nullptr, false },
        { "the setting on", nullptr, "1", nullptr, true },
        { "answered a moment less than a day ago", nullptr, nullptr, "1699913600001", false },
        { "answered a day ago", nullptr, nullptr, "1699913600000", true },
        { "a checkedAt of 0", nullptr, nullptr, "0", true },
        { "a checkedAt that is no number", nullptr, nullptr, "abc", true },
        { "a checkedAt in the future", nullptr, nullptr, "1800000000000", true },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        // Lies over the fixture's own setting for this row. The rows with "" and "0" show that the
        // variable's presence counts and not its value.
        ScopedEnvironment environment ("TARVEL_NO_UPDATE_CHECK", row.environment);
        if (row.setting != nullptr)
            userFile().setValue ("checkForUpdates", row.setting);
        else
            userFile().removeValue ("checkForUpdates");
        if (row.checkedAt != nullptr)
            userFile().setValue ("updates." + code + ".checkedAt", row.checkedAt);
        else
            userFile().removeValue ("updates." + code + ".checkedAt");

        // Made after the settings are written, because the checker takes up stored values when it
        // is configured.
        auto checker = makeChecker (server.url ("/api/updates"));
        checker->wallClockMs = [now] { return now; };
        checker->noteAttemptResult (true);
        const auto started = checker->startIfDue();
        EXPECT_EQ (started, row.asks);
        // The attempt must be over before the next row changes the settings and the environment
        // under it.
        if (started)
            runMessageLoopUntil ([&] { return ! checker->isRunning(); }, 10000);
        checker->removeChangeListener (&changes);
    }
    // This key carries no product code and the fixture does not clear it, so a value left behind
    // would switch checks for other tests too.
    userFile().removeValue ("checkForUpdates");
    userFile().saveIfNeeded();
}

TEST_F (CheckerTest, AnAnswerTheDiskRefusesStillHoldsForTheSession)
{
    // Written before the checker exists, so that it starts from an older answer which the new one
    // has to replace.
    userFile().setValue ("updates." + code + ".latest", "2.1.30");
    LocalHttpServer server ([] (const std::string&) { return HttpReply { 200, "OK", {}, goodReply }; });
    auto checker = makeChecker (server.url ("/api/updates"));
    ASSERT_EQ (checker->getInfo().latest, "2.1.30");
    {
        // Kept to this block, so only the saving of the answer meets the failure and the settings
        // can be written again afterwards.
        const FolderFlushFailure failingDisk;
        EXPECT_TRUE (attempt (*checker));
        // Without a refused write the test would pass without testing anything.
        EXPECT_GT (failingDisk.refused(), 0) << "the write did fail";
    }
    // The request itself went well, so a failed save must not count as a failed attempt; otherwise
    // the service would be asked again for an answer already held.
    EXPECT_EQ (checker->getFailureCount(), 0);
    EXPECT_EQ (checker->getNextRetryMs(), 0) << "no backoff";
    EXPECT_EQ (checker->getInfo().latest, "2.2.0");
    EXPECT_TRUE (checker->isUpdateAvailable());
    EXPECT_EQ (changes.count, 1);

    // Another holder configuring the checker again does not bring the old answer back.
    userFile().setValue ("updates." + code + ".latest", "2.1.30");
    userFile().removeValue ("updates." + code + ".checkedAt");
    checker->configure (code, "2.1.20", server.url ("/api/updates"));
    EXPECT_EQ (checker->getInfo().latest, "2.2.0");
    EXPECT_FALSE (checker->startIfDue()) << "answered today";
    EXPECT_EQ (server.requests().size(), 1u);
    checker->removeChangeListener (&changes);
}

TEST_F (CheckerTest, TheWorkerRunsAtTheLowestPriority)
{
    // While the request is served, the worker thread is found by its name.
    int nice = -100, policy = -1;
    LocalHttpServer server ([&nice, &policy] (const std::string&)
                            {
                                if (auto* dir = opendir ("/proc/self/task"))
                                {
                                    while (auto* entry = readdir (dir))
                                    {
                                        const std::string task = entry->d_name;
                                        std::ifstream comm ("/proc/self/task/" + task + "/comm");
                                        std::string name;
                                        std::getline (comm, name);
                                        // Matches the start only, as Linux cuts thread names to 15
                                        // characters.
                                        if (name.rfind ("Tarvel update", 0) == 0)
                                        {
                                            std::ifstream stat ("/proc/self/task/" + task + "/stat");
                                            std::string line;
                                            std::getline (stat, line);
                                            // The name in brackets may itself hold spaces and
                                            // brackets, so counting starts after the last one. The
                                            // text then begins with field 3, which puts field 19
                                            // at index 19 - 3 = 16.
                                            const auto fields = juce::StringArray::fromTokens (juce::String (line.substr (line.rfind (')') + 2)), " ", "");
                                            nice = fields[16].getIntValue(); // field 19 of the whole line
                                            // On Linux this call takes a thread's id as well, and
                                            // so reports the worker's class and not that of the
                                            // main thread.
                                            policy = sched_getscheduler ((pid_t) std::stoi (task));
                                        }
                                    }
                                    closedir (dir);
                                }
                                return HttpReply { 404, "Not Found", {}, "" };
                            });
    auto checker = makeChecker (server.url ("/api/updates"));
    // The result is ignored, since the 404 makes the attempt fail by design; what matters is that
    // the handler has run by the time it returns.
    attempt (*checker);
    EXPECT_EQ (nice, 19);
    EXPECT_EQ (policy, SCHED_IDLE) << "this system allows the idle class";
    checker->removeChangeListener (&changes);
}

//==============================================================================
TEST (UpdateVersions, NewerByNumberThenByText)
{
    // Parts are compared one by one: 2.10 beats 2.9 because 10 > 9, and a missing part counts as
    // zero, so 2.1 equals 2.1.0. An empty version on either side gives false. 2147483648 is held
    // at 2147483647 and so equals it. In "2.1.2-rc.1" against "2.1.20" the third parts are "2-rc"
    // and "20"; as text "-" sorts before "0", so it is not newer.
    const struct
    {
        const char *latest, *current;
        bool newer;
    } table[] = {
        { "2.1.20", "2.1.20", false }, { "2.1.21", "2.1.20", true }, { "2.2", "2.1.20", true },   { "2.1", "2.1.0", false },
        { "2.10", "2.9", true },       { "2.1b", "2.1a", true },     { "2.1.20 ", "2.1.20", false }, { "2.2.0", "", false },
        { "", "2.1.20", false },       { "2.1.19", "2.1.20", false }, { "99999999999", "2", true },  { "3", "2.99", true },
        // Numbers saturate at the largest 32-bit value; a part with more than digits compares as text.
        { "999999999999.0", "2.1.20", true }, { "999999999999", "2147483647", false }, { "2147483648", "2147483647", false },
        { "2.2.0-rc.1", "2.1.20", true }, { "2.2.0 beta", "2.1.20", true }, { "2.1.20 beta", "2.1.20", true },
        { "2.1.2-rc.1", "2.1.20", false },
    };
    for (const auto& row : table)
        EXPECT_EQ (Checker::isNewerVersion (row.latest, row.current), row.newer) << row.latest << " against " << row.current;
}
} // namespace
