/*
 * Counts a thread's heap allocations, through the sanitizer's hooks in a sanitized build and
 * otherwise by defining malloc and its relatives. Both routes end in noteAllocation, which updates
 * thread-local totals only while counting is switched on for that thread. A counter object takes a
 * snapshot when built and reports the difference, so counters can be nested if they are destroyed
 * in reverse order on the thread that made them.
 */
#include "support/AllocationCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_ALLOCATOR_IS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELMORA_ALLOCATOR_IS_SANITIZED 1
#endif
#endif

namespace
{
// These have constant initial values, so their first use inside malloc runs no initialiser that
// might itself allocate.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t largest = 0;

inline void noteAllocation (std::size_t size) noexcept
{
    if (counting)
    {
        ++allocations;
        largest = size > largest ? size : largest;
    }
}
} // namespace

#if VELMORA_ALLOCATOR_IS_SANITIZED

// A sanitizer owns the allocator; it calls these for every allocation it makes
// (malloc, calloc, realloc, the aligned forms and operator new alike).
#include <sanitizer/allocator_interface.h>

namespace
{
void countAllocation (const volatile void*, std::size_t size) { noteAllocation (size); }
void ignoreRelease (const volatile void*) {}

// Initialising this constant is what installs the hooks; its value is not read.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreRelease);
} // namespace

#else

#include <cstdlib>
#include <malloc.h>

// glibc's own allocator, under the names it exports for interposers.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

// These definitions take the place of the C library's own. They must call the __libc_ names,
// because calling malloc from here would recurse.
extern "C"
{
    void* malloc (std::size_t size)
    {
        noteAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation (count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation (size);
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation (size);

        // The second test gives zero only for powers of two: 32 & 31 is 0, while 24 & 23 is 16.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        void* pointer = __libc_memalign (alignment, size);
        if (pointer == nullptr)
            return 12; // ENOMEM

        *result = pointer;
        return 0;
    }
}

#endif

namespace velmora::test
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (allocations), outerLargest (largest), wasCounting (counting)
{
    // Starts a new maximum for this scope. The destructor merges the saved one back, so 300 bytes
    // inside an outer scope that had seen 100 leave 300.
    largest = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = wasCounting;
    largest = largest > outerLargest ? largest : outerLargest;
}

std::size_t ScopedAllocationCounter::getCount() const noexcept
{
    return allocations - startCount;
}

std::size_t ScopedAllocationCounter::getLargest() const noexcept
{
    return largest;
}
} // namespace velmora::test
