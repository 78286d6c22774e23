#pragma once

#include <juce_core/juce_core.h>

#include <thread>

namespace velmora::test
{
/** Holds a lock on a thread of its own for as long as this object lives, so
    the test's thread finds it taken, as a poller does while another thread
    works under it. */
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (juce::CriticalSection& lockToHold)
        : holder ([this, &lockToHold]
                  {
                      const juce::ScopedLock sl (lockToHold);
                      taken.signal();
                      release.wait(); })
    {
        taken.wait();
    }

    ~LockHeldElsewhere()
    {
        release.signal();
        holder.join();
    }

private:
    juce::WaitableEvent taken, release;
    std::thread holder;
};
} // namespace velmora::test
