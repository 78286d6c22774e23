#pragma once

#include <cstddef>

namespace velmora::test
{
/**
    Counts heap allocations (malloc, calloc, realloc, aligned allocations and
    therefore every operator new) made by the calling thread while an
    instance is alive. The test binary replaces the C allocator entry points
    to do this, or, when a sanitizer owns the allocator, installs the
    sanitizer's allocation hook; other threads and other times are not
    counted.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    /** Allocations made by this thread since construction. */
    std::size_t getCount() const noexcept;

    /** The largest of those allocations in bytes. */
    std::size_t getLargest() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    std::size_t startCount, outerLargest;
    bool wasCounting;
};
} // namespace velmora::test
