/*
 * Drives the shared Store through its job queue, decode requests, pending repaints and cache
 * budgets. Jobs run on worker threads, while masters they lack are decoded by drain on the message
 * thread, so the tests run the message loop by hand or call drain themselves. Where timing or
 * decoding matters, drainClock and decodeHook replace the real clock and decoder. The Store
 * outlives a single test, so the fixture settles it before and after each one.
 */
#include "art_store/ArtThreadState.h"
#include "art_store/ArtUsers.h"
#include "art_store/Store.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <FamilyArtResources.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace
{
using namespace tarvel::family::art;
using velmora::test::runMessageLoopFor;
using velmora::test::runMessageLoopUntil;

// Looked up on each call, because some tests delete the store and the next call then creates a new
// one. A reference kept across such a delete would dangle.
Store& store() { return *Store::getInstance(); }

const ArtSet& family() { return *store().findSet ("family"); }

/** Leaves the store without queued work, stand-ins or cached masters. */
class ArtJobsTest : public ::testing::Test
{
public:
    ArtJobsTest() { settle(); }
    ~ArtJobsTest() override
    {
        // The hooks capture locals of the test body, which are gone by now. They must be removed
        // before settle runs the message loop, where a drain could call them.
        store().drainClock = nullptr;
        store().decodeHook = nullptr;
        settle();
    }

    static void settle()
    {
        // Waits for jobs and decodes before the caches are cleared, as either could fill them
        // again. The wait gives up after five seconds without failing the test.
        runMessageLoopUntil ([]
                             { return store().getQueuedKeyCount() == 0 && store().getDecodeRequestKeys().empty(); },
                             5000);
        runMessageLoopFor (20);
        store().clearCaches();
    }

    /** Fetches a master on a thread of its own, as a job of that class would. */
    static void fetchOnWorker (const juce::String& stem, int scale, bool background)
    {
        // A new thread starts without any job state, and joining it means that the request has
        // been made when this returns. The join also keeps the captured references valid.
        std::thread ([&]
                     {
                         detail::ArtJobContext context;
                         context.background = background;
                         detail::currentJob() = &context;
                         store().getMaster (family(), stem, scale);
                         // The context lives on this thread's stack, so the pointer to it is
                         // cleared before it goes.
                         detail::currentJob() = nullptr; })
            .join();
    }
};

TEST_F (ArtJobsTest, AKeyThatIsQueuedOrRunningIsNotQueuedAgain)
{
    // Holds the first job in its run, so the second submit is sure to find the key queued or
    // running. The five-second limit in the job keeps a failed test from hanging.
    juce::WaitableEvent release;
    std::atomic<int> runs { 0 };
    const auto job = [&] (Store&)
    {
        ++runs;
        release.wait (5000);
    };

    store().submit ("prepare|velmora|2240x1600", job, false);
    store().submit ("prepare|velmora|2240x1600", job, false);
    // Counts keys, not submits: the second call with the same key has added nothing.
    EXPECT_EQ (store().getQueuedKeyCount(), 1u);
    release.signal();
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return store().getQueuedKeyCount() == 0; },
                                      3000));
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (store().getPendingForeground(), 0);
}

TEST_F (ArtJobsTest, AJobThatKeepsMissingRunsNineTimesAndFlushesOnce)
{
    juce::Component component;
    component.setSize (50, 50);
    store().addPendingRepaint (&component, { 0, 0, 10, 10 });

    std::atomic<int> runs { 0 };
    std::atomic<int> decodesOnWorkers { 0 };
    store().submit (
        "test|always-missing", [&] (Store&)
        {
                        // Setting the flag in each run tells the store that a master was missing,
                        // so the job is tried again. Nine runs are the first one and eight
                        // repeats, after which the store gives up and its key leaves the queue.
                        ++runs;
                        decodesOnWorkers += getDecodesOnThisThread();
                        detail::masterMissingFlag() = true; },
        false);

    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return store().getQueuedKeyCount() == 0; },
                                      5000));
    EXPECT_EQ (runs.load(), 9);
    EXPECT_EQ (store().getWaitingJobCount(), 0u);
    // Giving up still has to flush the repaints, or the component would wait for art that never
    // comes.
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return store().getPendingRepaintCount() == 0; },
                                      2000));
    EXPECT_EQ (decodesOnWorkers.load(), 0);
}

TEST_F (ArtJobsTest, WorkersQueueDecodesForegroundFirstAndNeverDecode)
{
    const auto decodesBefore = store().getDecodeCount();
    fetchOnWorker ("knob48_body", 0, true);
    fetchOnWorker ("knob48_cap", 0, true);
    fetchOnWorker ("knob60_body", 0, false);
    // The foreground request came last but stands first; the two background ones keep their order
    // behind it. The message loop has not run since, so no drain has taken anything out.
    EXPECT_EQ (store().getDecodeRequestKeys(), (std::vector<juce::String> { "family|knob60_body_x2", "family|knob48_body_x2", "family|knob48_cap_x2" }));

    // A foreground request for a queued background one moves it ahead of all background ones.
    fetchOnWorker ("knob48_cap", 0, false);
    fetchOnWorker ("knob60_body", 0, true); // already queued: nothing added
    // The cap moves from third place to second: ahead of the background body, but behind the
    // foreground request made earlier. A background request for knob60_body doesn't move it back.
    EXPECT_EQ (store().getDecodeRequestKeys(), (std::vector<juce::String> { "family|knob60_body_x2", "family|knob48_cap_x2", "family|knob48_body_x2" }));
    EXPECT_EQ (store().getDecodeCount(), decodesBefore) << "a worker decoded";

    // The drain decodes them on the message thread.
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return store().getDecodeRequestKeys().empty(); },
                                      3000));
    EXPECT_TRUE (store().isMasterCached ("family|knob60_body_x2"));
    EXPECT_TRUE (store().isMasterCached ("family|knob48_cap_x2"));
    EXPECT_TRUE (store().isMasterCached ("family|knob48_body_x2"));
}

TEST_F (ArtJobsTest, OneDrainPassSpendsEightMillisecondsOnForegroundDecodes)
{
    double now = 1.0e6;
    int decodes = 0;
    // Time stands still except when a decode adds its 5 ms, so the number of decodes in a pass
    // doesn't depend on the machine.
    store().drainClock = [&now]
    { return now; };
    store().decodeHook = [&now, &decodes] (const void*, int)
    {
        now += 5.0;
        ++decodes;
        return juce::Image (juce::Image::ARGB, 1, 1, true);
    };

    // Queued without letting the loop run, so no pass starts yet.
    fetchOnWorker ("lamp_body", 0, false);
    fetchOnWorker ("lamp_light", 0, false);
    fetchOnWorker ("headkey_body", 0, false);
    ASSERT_EQ (store().getDecodeRequestKeys().size(), 3u);

    // After the first decode 5 ms are spent, less than the budget of 8, so a second one starts.
    // Then 10 ms are spent and the third request is left.
    store().drain();
    EXPECT_EQ (decodes, 2) << "the check after the second finds 10 ms";
    EXPECT_EQ (store().getDecodeRequestKeys().size(), 1u);
    // A 1 ms interval means another pass is due for the rest; 0, as after the next pass, means the
    // timer is stopped.
    EXPECT_EQ (store().getDrainTimerInterval(), 1);

    store().drain();
    EXPECT_EQ (decodes, 3);
    EXPECT_EQ (store().getDrainTimerInterval(), 0);
}

TEST_F (ArtJobsTest, AMasterThatFailsToDecodeIsNotAskedForAgain)
{
    int decodes = 0;
    store().decodeHook = [&decodes] (const void*, int)
    {
        ++decodes;
        // A null image stands for a master that can't be decoded.
        return juce::Image();
    };

    fetchOnWorker ("lamp_body", 0, false);
    ASSERT_EQ (store().getDecodeRequestKeys().size(), 1u);
    // The failed request must leave the queue as well, or each later pass would try it again.
    store().drain();
    EXPECT_EQ (decodes, 1);

    // Asked for again, by a worker and on the message thread: no new decode.
    fetchOnWorker ("lamp_body", 0, false);
    EXPECT_TRUE (store().getDecodeRequestKeys().empty()) << "the failed master was queued again";
    store().drain();
    EXPECT_EQ (decodes, 1);
    EXPECT_FALSE (store().isMasterCached ("family|lamp_body_x2"));

    // The store keeps the failure for as long as it lives: a new one for the tests after this.
    store().decodeHook = nullptr;
    delete Store::getInstance();
}

TEST_F (ArtJobsTest, TheMasterCacheHoldsItsBudgetAndNoMore)
{
    // Masters of 16 MiB each, on the message thread (decoded at once).
    constexpr std::int64_t each = 2048 * 2048 * 4;
    // Replaces the decoder with images of a known size, 2048 * 2048 pixels of 4 bytes. Their
    // content is never looked at, so it isn't cleared.
    store().decodeHook = [] (const void*, int)
    { return juce::Image (juce::Image::ARGB, 2048, 2048, false, juce::SoftwareImageType()); };

    const char* const stems[] = { "knob48_body", "knob48_cap", "knob60_body", "lamp_body", "lamp_light", "headkey_body" };
    int fetched = 0;
    for (int scale = 0; scale < 2; ++scale)
        for (const auto* stem : stems)
        {
            ASSERT_TRUE (store().getMaster (family(), stem, scale).isValid()) << stem;
            ++fetched;
            // The budget of 128 MiB holds eight masters of 16 MiB. The total grows up to the
            // eighth fetch and must stay at 128 MiB from the ninth to the twelfth, so something
            // older has to go each time.
            const auto expected = juce::jmin ((std::int64_t) fetched * each, Store::masterBudget);
            EXPECT_EQ (store().getMasterCacheBytes(), expected) << fetched << " masters fetched";
        }
    // Makes sure that the loop really went past the budget; with a larger one the checks above
    // would pass without testing the limit.
    ASSERT_GT ((std::int64_t) fetched * each, Store::masterBudget);
    EXPECT_EQ (Store::masterBudget, 128 * 1024 * 1024);
    EXPECT_EQ (Store::patchBudget, 48 * 1024 * 1024);
}

/** A clock the drain reads, far past any foreground work, and decodes that count. */
class QuietDrainTest : public ArtJobsTest
{
public:
    QuietDrainTest()
    {
        // Each test's clock starts past what the one before it left as the
        // last foreground time.
        static double start = 1.0e9;
        // The static keeps its value between tests, so each one begins 1,000,000 ms after the
        // start of the one before.
        start += 1.0e6;
        now = start;
        store().drainClock = [this]
        { return now; };
        store().decodeHook = [this] (const void*, int)
        {
            ++decodes;
            // Lets a test act in the middle of a decode, while the drain pass is still running.
            if (onDecode)
                onDecode();
            return juce::Image (juce::Image::ARGB, 1, 1, true);
        };
    }

    ~QuietDrainTest() override
    {
        // A foreground job on the real clock again, so that the tests after
        // this one find their foreground work in the past.
        store().drainClock = nullptr;
        // Has to happen here: both hooks use members of this class, which are gone when the base
        // destructor runs. That destructor then settles the store and so waits for the job
        // submitted below.
        store().decodeHook = nullptr;
        store().submit (
            "test|real-clock", [] (Store&) {}, false);
    }

    // In milliseconds; it moves when a test moves it.
    double now = 0.0;
    int decodes = 0;
    std::function<void()> onDecode;
};

TEST_F (QuietDrainTest, BackgroundDecodesWaitForPendingRepaints)
{
    juce::Component component;
    component.setSize (20, 20);
    fetchOnWorker ("lamp_body", 0, true);
    // The empty area stands for the whole component.
    store().addPendingRepaint (&component, {});

    store().drain();
    EXPECT_EQ (decodes, 0) << "decoded while a repaint was pending";

    // Once the repaints have gone out, the next pass decodes.
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      {
                                          // A finished job sends the repaints out, so one is
                                          // submitted for as long as any are pending. Its key
                                          // stays the same, so repeated calls don't pile up jobs.
                                          if (store().getPendingRepaintCount() != 0)
                                              store().submit ("test|flush", [] (Store&) {}, false);
                                          return store().getPendingRepaintCount() == 0 && store().getQueuedKeyCount() == 0; },
                                      3000));
    // The flush job was foreground work, and this clock doesn't advance by itself. Moving it on by
    // a second puts that work far enough back for background decoding.
    now += 1000.0;
    store().drain();
    EXPECT_EQ (decodes, 1);
}

TEST_F (QuietDrainTest, APassDecodesOneBackgroundMasterAndNothingAfterIt)
{
    fetchOnWorker ("lamp_body", 0, true);
    fetchOnWorker ("lamp_light", 0, true);

    // A foreground request that comes while the background decode runs waits for the next pass.
    onDecode = [this]
    {
        onDecode = nullptr;
        fetchOnWorker ("headkey_body", 0, false);
    };

    // Decodes lamp_body, and during that decode headkey_body arrives as foreground. Although it
    // goes to the front of the queue, this pass ends after its one background master.
    store().drain();
    EXPECT_EQ (decodes, 1);
    EXPECT_EQ (store().getDecodeRequestKeys(), (std::vector<juce::String> { "family|headkey_body_x2", "family|lamp_light_x2" }));

    store().drain();
    EXPECT_EQ (decodes, 2) << "the foreground request first";
    EXPECT_EQ (store().getDecodeRequestKeys(), (std::vector<juce::String> { "family|lamp_light_x2" }));
}

TEST_F (ArtJobsTest, AJobThatRefillsTheCachesAfterTheLastUserWentIsTrimmedWhenItEnds)
{
    // The same steps run without and with a living user, and only the cache at the end should
    // differ.
    for (const auto withUser : { false, true })
    {
        // Optional, so that the user can be left out, and can be let go before settle and not at
        // the end of the scope.
        std::optional<ProcessorArtUse> user;
        if (withUser)
            user.emplace();

        // A job that needs a master parks until the drain has decoded it.
        store().submit (
            "test|refill", [] (Store& s)
            { s.getMaster (*s.findSet ("family"), "lamp_body", 0); },
            false);
        // Without running the message loop, so the drain cannot decode it yet.
        for (int wait = 0; wait < 300 && store().getWaitingJobCount() == 0; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        // The job has run once, found its master missing and now waits. Decoding needs the message
        // thread, which this loop kept busy, so the state can't change before the trim.
        ASSERT_EQ (store().getWaitingJobCount(), 1u);

        // The trim the last user's going makes leaves the parked job alone.
        trimArtCaches();
        EXPECT_EQ (store().getWaitingJobCount(), 1u);

        // Running the loop lets the drain decode the master and the parked job finish, which fills
        // the cache after the trim has already been made.
        ASSERT_TRUE (runMessageLoopUntil ([]
                                          { return store().getQueuedKeyCount() == 0; },
                                          3000));
        runMessageLoopFor (50);
        if (withUser)
            EXPECT_GT (store().getMasterCacheBytes(), 0) << "trimmed while a processor lives";
        else
            EXPECT_EQ (store().getMasterCacheBytes(), 0) << "the job's master stayed cached with no user left";

        user.reset();
        settle();
    }
}

TEST_F (ArtJobsTest, BackgroundWorkWaitsForAQuietTenthOfASecond)
{
    juce::WaitableEvent release;
    // Written by workers and read here, hence atomic. Zero means that the job has not got that
    // far.
    std::atomic<double> foregroundDone { 0.0 }, backgroundRan { 0.0 };

    store().submit (
        "test|foreground", [&] (Store&)
        {
                        release.wait (5000);
                        foregroundDone = juce::Time::getMillisecondCounterHiRes(); },
        false);
    store().submit (
        "test|background", [&] (Store&)
        { backgroundRan = juce::Time::getMillisecondCounterHiRes(); },
        true);

    // Three times the quiet period, so a background job that waited for time alone, and not for
    // the foreground job to finish, would have run by now.
    runMessageLoopFor (300);
    EXPECT_EQ (backgroundRan.load(), 0.0) << "not while foreground work is unfinished";
    EXPECT_EQ (store().getDeferredJobCount(), 1u);

    release.signal();
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return backgroundRan.load() > 0.0; },
                                      3000));
    // The real clock is used here, so one millisecond of slack is left below the 100 ms.
    EXPECT_GE (backgroundRan.load() - foregroundDone.load(), 99.0);
}

TEST_F (ArtJobsTest, RepaintsMergePerComponentAndSkipDeletedOnes)
{
    juce::Component kept;
    kept.setSize (100, 100);
    auto gone = std::make_unique<juce::Component>();

    store().addPendingRepaint (&kept, { 0, 0, 10, 10 });
    store().addPendingRepaint (&kept, { 20, 20, 10, 10 });
    juce::Rectangle<int> area;
    ASSERT_TRUE (store().getPendingRepaint (&kept, area));
    // Two areas of one component become their bounding rectangle: corners (0, 0) and (30, 30),
    // including the parts that neither asked for.
    EXPECT_EQ (area, juce::Rectangle<int> (0, 0, 30, 30));

    // An empty area means everything, so it must win over the 30 by 30 one and not vanish in the
    // union.
    store().addPendingRepaint (&kept, {});
    ASSERT_TRUE (store().getPendingRepaint (&kept, area));
    EXPECT_TRUE (area.isEmpty()) << "now the whole component";

    store().addPendingRepaint (gone.get(), { 1, 1, 2, 2 });
    gone.reset();
    // The deleted component keeps its entry until the next flush, which has to notice that it is
    // gone and not touch it.
    EXPECT_EQ (store().getPendingRepaintCount(), 2u);

    // Any finished job flushes them.
    store().submit (
        "test|flush", [] (Store&) {}, false);
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return store().getPendingRepaintCount() == 0; },
                                      3000));
}

TEST_F (ArtJobsTest, TheLastUserGoneDropsBackgroundJobsNotYetStarted)
{
    juce::WaitableEvent release;
    store().submit (
        "test|busy", [&] (Store&)
        { release.wait (5000); },
        false);
    std::atomic<bool> ran { false };
    store().submit (
        "test|later", [&] (Store&)
        { ran = true; },
        true);
    // The busy job is foreground work, so the background job is held back and can still be
    // dropped.
    EXPECT_EQ (store().getDeferredJobCount(), 1u);

    store().clearCaches();
    EXPECT_EQ (store().getDeferredJobCount(), 0u);
    // The job that already runs isn't dropped. It uses the local event, so it has to end before
    // the test returns.
    release.signal();
    // Longer than the quiet tenth of a second, so a job that had survived the clearing would show
    // up.
    runMessageLoopFor (300);
    EXPECT_FALSE (ran.load());
}
TEST_F (ArtJobsTest, ShutdownDropsQueuedJobsAndWaitsForRunningOnes)
{
    juce::WaitableEvent started;
    std::atomic<bool> finished { false }, queuedRan { false }, deferredRan { false };

    store().submit (
        "test|running", [&] (Store&)
        {
                        started.signal();
                        juce::Thread::sleep (200);
                        finished = true; },
        false);
    // Waits until the first job is surely running, since one that is still queued would be dropped
    // and finished would stay false.
    ASSERT_TRUE (started.wait (3000));
    // Both workers busy, so the next one waits in the pool's queue.
    store().submit (
        "test|second", [] (Store&)
        { juce::Thread::sleep (200); },
        false);
    store().submit (
        "test|queued", [&] (Store&)
        { queuedRan = true; },
        false);
    store().submit (
        "test|deferred", [&] (Store&)
        { deferredRan = true; },
        true);

    // Has to block until the running jobs end, because they write to locals of this test. The
    // queued and the deferred job must not start any more.
    delete Store::getInstance();
    EXPECT_TRUE (finished.load()) << "the running job was waited for";
    EXPECT_FALSE (queuedRan.load());
    EXPECT_FALSE (deferredRan.load());
    // Asks without creating, as getInstance would make a new store and hide the result.
    EXPECT_EQ (Store::getInstanceWithoutCreating(), nullptr);

    // The messages the finished jobs posted find no store and make none.
    runMessageLoopFor (50);
    EXPECT_EQ (Store::getInstanceWithoutCreating(), nullptr);
}
} // namespace
