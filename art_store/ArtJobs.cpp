// The store's jobs: keyed submission to the pool of two workers, parking of
// runs that missed a master, the message thread's decoding drain and the
// repaints that follow finished jobs.

#include "art_store/ArtThreadState.h"
#include "art_store/ArtUsers.h"
#include "art_store/Store.h"

#include <algorithm>
#include <optional>

namespace tarvel::family::art
{
namespace
{
// Attempts count from 0 and a missed run is repeated while they are below this, so a job runs at
// most nine times.
constexpr int maxAttempts = 8;
// Checked after each decode, so a single slow decode can exceed it.
constexpr double foregroundBudgetMs = 8.0;
constexpr double quietMs = 100.0;
constexpr const char* workerName = "Tarvel family art";

bool onMessageThread()
{
    // Without a message manager there is no other thread to defer to, so any caller passes.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

/** Runs a function on the message thread later; false when it cannot be posted. */
bool post (std::function<void()> function)
{
    return juce::MessageManager::getInstanceWithoutCreating() != nullptr && juce::MessageManager::callAsync (std::move (function));
}
} // namespace

//==============================================================================
class Store::PoolJob : public juce::ThreadPoolJob
{
public:
    PoolJob (Store& s, juce::String k, ArtJob j, int a, bool b)
        : juce::ThreadPoolJob (k), store (s), key (std::move (k)), job (std::move (j)), attempts (a), background (b)
    {
    }

    // Clears the missing flag and installs a fresh context, so that getMasterOnWorker reports
    // misses for this run alone, then puts the earlier values back. The job is handed on to
    // finishRun and must not be used here afterwards. A repeat is made by a new PoolJob, which is
    // why this one reports itself finished.
    JobStatus runJob() override
    {
        juce::Thread::setCurrentThreadName (workerName);

        auto& missingFlag = detail::masterMissingFlag();
        const auto savedMissing = missingFlag;
        missingFlag = false;

        detail::ArtJobContext context;
        context.background = background;
        auto& current = detail::currentJob();
        auto* const savedJob = current;
        current = &context;

        job (store);

        current = savedJob;
        const auto missed = missingFlag;
        missingFlag = savedMissing;

        store.finishRun (key, std::move (job), attempts, background, missed, std::move (context.missing));
        return jobHasFinished;
    }

private:
    Store& store;
    const juce::String key;
    ArtJob job;
    const int attempts;
    const bool background;
};

//==============================================================================
double Store::nowMs() const
{
    return drainClock ? drainClock() : juce::Time::getMillisecondCounterHiRes();
}

void Store::submit (const juce::String& key, ArtJob job, bool background)
{
    {
        const juce::ScopedLock sl (lock);
        // The insert is also the test for duplicates. A key stays in the set while its job is
        // deferred, running or parked, so submitting it again in that time does nothing.
        if (shuttingDown || ! queuedKeys.insert (key.toStdString()).second)
            return;

        // JUCE 7.0.5 names its pool threads itself: each job names its thread.
        if (pool == nullptr)
            pool = std::make_unique<juce::ThreadPool> (2);

        if (background)
        {
            // Background jobs wait here until drain finds a quiet moment; foreground jobs go to
            // the pool at once.
            deferredJobs.push_back ({ key, std::move (job) });
        }
        else
        {
            ++pendingForeground;
            lastForegroundMs = nowMs();
        }
    }

    if (background)
        triggerDrain();
    else
        runOnPool (key, std::move (job), 0, false);
}

void Store::runOnPool (const juce::String& key, ArtJob job, int attempts, bool background)
{
    {
        const juce::ScopedLock sl (lock);
        if (shuttingDown || pool == nullptr)
        {
            // The job is dropped, so its key and its place in the foreground count are given back.
            finishJob (key, background);
            return;
        }
    }

    // The true hands ownership to the pool, which deletes the job when it is done.
    pool->addJob (new PoolJob (*this, key, std::move (job), attempts, background), true);
}

// Must be called with the lock held, as both callers do. It also restarts the quiet period after a
// foreground job.
void Store::finishJob (const juce::String& key, bool background)
{
    queuedKeys.erase (key.toStdString());
    if (! background)
    {
        pendingForeground = juce::jmax (pendingForeground - 1, 0);
        lastForegroundMs = nowMs();
    }
}

void Store::finishRun (const juce::String& key, ArtJob job, int attempts, bool background, bool missed, std::vector<juce::String> missing)
{
    const auto retry = missed && attempts < maxAttempts;
    bool parked = false, trimAgain = false;
    {
        const juce::ScopedLock sl (lock);
        if (retry && ! shuttingDown)
        {
            // A parked job keeps its key and stays in the foreground count, so background work
            // holds off until it is finished. drain raises attempts when it runs the job again.
            waitingJobs.push_back ({ key, std::move (job), attempts, background, std::move (missing) });
            parked = true;
        }
        else
        {
            finishJob (key, background);
            trimAgain = trimWhenJobsEnd && queuedKeys.empty();
            if (trimAgain)
                trimWhenJobsEnd = false;
        }
    }

    // The jobs a trim left running may have filled the caches again: the last
    // of them to end trims once more, which does nothing if a user came back.
    if (trimAgain)
        post ([]
              { trimArtCaches(); });

    if (parked)
    {
        triggerDrain();
    }
    else if (! retry)
    {
        // flushPendingRepaints uses its list without the lock, so it is run on the message thread.
        // The store is looked up again there because it may be gone by then.
        post ([]
              {
                  if (auto* store = Store::getInstanceWithoutCreating())
                      store->flushPendingRepaints(); });
    }
}

//==============================================================================
juce::Image Store::getMasterOnWorker (const juce::String& key, const char* data, int size)
{
    // Does not decode anything itself: it returns the cached master, or queues a request for drain
    // and reports a miss by returning an invalid image. The job is then parked and run again once
    // its masters have been dealt with.
    bool added = false;
    {
        const juce::ScopedLock sl (lock);
        if (auto cached = masterCache.get (key); cached.isValid())
            return cached;

        // Returns without raising the missing flag, so a master that cannot be decoded does not
        // make the job repeat.
        if (failedDecodes.count (key.toStdString()) != 0)
            return {};

        auto* job = detail::currentJob();
        const auto background = job != nullptr && job->background;
        const auto queued = std::find_if (decodeRequests.begin(), decodeRequests.end(), [&key] (const DecodeRequest& r)
                                          { return r.key == key; });

        auto add = queued == decodeRequests.end();
        // A foreground job that needs a master queued for the background takes the request over,
        // by removing it and adding it again further ahead.
        if (! add && ! background && queued->background)
        {
            decodeRequests.erase (queued);
            add = true;
        }

        if (add)
        {
            const DecodeRequest request { key, data, size, background };
            if (background)
            {
                decodeRequests.push_back (request);
            }
            else
            {
                // Goes behind the other foreground requests but ahead of the background ones.
                // drain relies on this order, as it looks only at the front to tell which kind is
                // left.
                const auto firstBackground = std::find_if (decodeRequests.begin(), decodeRequests.end(), [] (const DecodeRequest& r)
                                                           { return r.background; });
                decodeRequests.insert (firstBackground, request);
                lastForegroundMs = nowMs();
            }
            added = true;
        }

        // Noted even if another job has already queued the request, since this job has to wait for
        // it too.
        if (job != nullptr)
            job->missing.push_back (key);
    }

    detail::masterMissingFlag() = true;
    if (added)
        triggerDrain();
    return {};
}

//==============================================================================
void Store::triggerDrain()
{
    // Keeps at most one drain message on its way. If posting fails the flag is lowered again, so a
    // later call can try once more.
    if (drainPosted.exchange (true))
        return;

    if (! post ([]
                { Store::handleDrainMessage(); }))
        drainPosted = false;
}

void Store::handleDrainMessage()
{
    if (auto* store = getInstanceWithoutCreating())
    {
        // Lowered before draining, so that work queued during the drain can post a message of its
        // own.
        store->drainPosted = false;
        store->drain();
    }
}

void Store::drain()
{
    if (! onMessageThread())
        return;

    std::optional<DecodeRequest> request;
    std::optional<DeferredJob> deferred;
    {
        const juce::ScopedLock sl (lock);
        // Foreground requests are taken at once. Background work needs quiet: no foreground jobs,
        // no pending repaints and 100 ms since the last foreground activity. Decodes then come
        // before deferred jobs, one item per drain.
        if (! decodeRequests.empty() && ! decodeRequests.front().background)
        {
            request = decodeRequests.front();
            decodeRequests.erase (decodeRequests.begin());
        }
        else if (! decodeRequests.empty() || ! deferredJobs.empty())
        {
            const auto quiet = pendingForeground == 0 && pendingRepaints.empty() && nowMs() - lastForegroundMs >= quietMs;
            if (quiet && ! decodeRequests.empty())
            {
                request = decodeRequests.front();
                decodeRequests.erase (decodeRequests.begin());
            }
            else if (quiet)
            {
                deferred = std::move (deferredJobs.front());
                deferredJobs.erase (deferredJobs.begin());
            }
        }
    }

    if (request.has_value())
    {
        const auto start = nowMs();
        auto& slot = detail::probeSlot();
        auto* const savedSlot = slot;
        slot = nullptr;

        for (;;)
        {
            // Runs without the lock, so workers can go on queuing requests during a decode.
            if (! decodeShared (request->key, request->data, request->size).isValid())
            {
                const juce::ScopedLock sl (lock);
                failedDecodes.insert (request->key.toStdString());
            }

            // Background decodes stop after one; foreground decodes go on until the budget is
            // spent. With 3 ms each, the check sees 3, 6 and 9 ms, so three are done.
            if (request->background || nowMs() - start >= foregroundBudgetMs)
                break;

            const juce::ScopedLock sl (lock);
            if (decodeRequests.empty() || decodeRequests.front().background)
                break;
            request = decodeRequests.front();
            decodeRequests.erase (decodeRequests.begin());
        }

        slot = savedSlot;
    }

    std::vector<WaitingJob> ready;
    bool foregroundLeft = false, backgroundLeft = false;
    {
        const juce::ScopedLock sl (lock);
        const auto isQueued = [this] (const juce::String& key)
        {
            return std::any_of (decodeRequests.begin(), decodeRequests.end(), [&key] (const DecodeRequest& r)
                                { return r.key == key; });
        };

        for (auto it = waitingJobs.begin(); it != waitingJobs.end();)
        {
            // A job is ready when none of its masters is queued any more, whether they were
            // decoded or failed. An empty list counts as ready.
            if (std::none_of (it->missing.begin(), it->missing.end(), isQueued))
            {
                ready.push_back (std::move (*it));
                it = waitingJobs.erase (it);
            }
            else
            {
                ++it;
            }
        }

        for (const auto& r : decodeRequests)
            (r.background ? backgroundLeft : foregroundLeft) = true;
        backgroundLeft = backgroundLeft || ! deferredJobs.empty();
    }

    // Started after the lock is released, from a list that only this call holds.
    for (auto& job : ready)
        runOnPool (job.key, std::move (job.job), job.attempts + 1, job.background);

    if (deferred.has_value())
        runOnPool (deferred->key, std::move (deferred->job), 0, true);

    // Foreground decodes continue after 1 ms, which gives the message loop a turn in between;
    // background work checks for quiet every 16 ms. A job still parked has a request in the queue,
    // so the timer keeps running for it.
    if (foregroundLeft)
        drainTimer.startTimer (1);
    else if (backgroundLeft)
        drainTimer.startTimer (16);
    else
        drainTimer.stopTimer();
}

//==============================================================================
void Store::addPendingRepaint (juce::Component* component, juce::Rectangle<int> area)
{
    if (component == nullptr)
        return;

    for (auto& pending : pendingRepaints)
    {
        if (pending.component.get() == component)
        {
            // An empty area stands for the whole component, so joining it with any other must stay
            // empty; a plain union would shrink it to the other area.
            const auto bothReal = ! pending.area.isEmpty() && ! area.isEmpty();
            pending.area = bothReal ? pending.area.getUnion (area) : juce::Rectangle<int>();
            return;
        }
    }

    pendingRepaints.push_back ({ component, area });
}

// When this returns true with an empty area, the whole component is waiting to be repainted.
bool Store::getPendingRepaint (const juce::Component* component, juce::Rectangle<int>& area) const
{
    for (const auto& pending : pendingRepaints)
        if (pending.component.get() == component)
        {
            area = pending.area;
            return true;
        }
    return false;
}

void Store::flushPendingRepaints()
{
    // The list is taken out first, so repaints added from now on go into a fresh one. The clear is
    // needed because a moved-from vector has no guaranteed content.
    auto pending = std::move (pendingRepaints);
    pendingRepaints.clear();
    if (pending.empty())
        return;

    {
        const juce::ScopedLock sl (lock);
        // Repainting counts as foreground activity and so postpones background work.
        lastForegroundMs = nowMs();
    }

    for (auto& entry : pending)
    {
        auto* component = entry.component.get();
        // The component may have been deleted since it was added.
        if (component == nullptr)
            continue;

        if (entry.area.isEmpty())
            component->repaint();
        else if (const auto clipped = entry.area.getIntersection (component->getLocalBounds()); ! clipped.isEmpty())
            component->repaint (clipped);
    }
}

//==============================================================================
size_t Store::getQueuedKeyCount()
{
    const juce::ScopedLock sl (lock);
    return queuedKeys.size();
}

size_t Store::getWaitingJobCount()
{
    const juce::ScopedLock sl (lock);
    return waitingJobs.size();
}

size_t Store::getDeferredJobCount()
{
    const juce::ScopedLock sl (lock);
    return deferredJobs.size();
}

// The keys come in decoding order, with foreground requests first.
std::vector<juce::String> Store::getDecodeRequestKeys()
{
    const juce::ScopedLock sl (lock);
    std::vector<juce::String> keys;
    for (const auto& r : decodeRequests)
        keys.push_back (r.key);
    return keys;
}

// Includes foreground jobs that are parked while waiting for a master.
int Store::getPendingForeground()
{
    const juce::ScopedLock sl (lock);
    return pendingForeground;
}
} // namespace tarvel::family::art
