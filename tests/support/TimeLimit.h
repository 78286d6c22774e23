#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::test
{
/** Runs work on a thread of its own and waits for it at most limit. Work that
    hangs cannot be stopped from outside, so the whole test process ends at
    once with the test named as failed, instead of hanging the suite. */
inline void runWithinTimeLimit (std::chrono::milliseconds limit, const std::string& what, std::function<void()> work)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };

    auto shared = std::make_shared<Shared>();

    std::thread worker ([shared, work = std::move (work)]
                        {
                            work();
                            const std::lock_guard<std::mutex> lock (shared->mutex);
                            shared->done = true;
                            shared->finished.notify_all(); });

    std::unique_lock<std::mutex> lock (shared->mutex);

    if (! shared->finished.wait_for (lock, limit, [&]
                                     { return shared->done; }))
    {
        std::fprintf (stderr, "FAILED: %s did not finish within %lld ms\n", what.c_str(), (long long) limit.count());
        std::fflush (stderr);
        std::_Exit (1);
    }

    lock.unlock();
    worker.join();
}
} // namespace velmora::test
