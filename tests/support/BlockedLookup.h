#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::test
{
/** A host lookup that never answers until released, as with a name server
    that drops every query. Its state is shared with every lookup it hands
    out, so a lookup left blocked outlives the test safely. */
class BlockedLookup
{
public:
    ~BlockedLookup() { release(); }

    /** The lookup to hand to a request. */
    std::function<std::vector<std::string> (const std::string&)> lookUp() const
    {
        return [gate = gate] (const std::string&)
        {
            ++gate->entered;
            std::unique_lock<std::mutex> lock (gate->mutex);
            gate->opened.wait (lock, [&gate] { return gate->open; });
            ++gate->left;
            return std::vector<std::string>();
        };
    }

    /** Lets every blocked lookup return (with no address). */
    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
    }

    int entered() const noexcept { return gate->entered.load(); }
    int left() const noexcept { return gate->left.load(); }

private:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> entered { 0 }, left { 0 };
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};
} // namespace velmora::test
