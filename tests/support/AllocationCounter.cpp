/*
 * Replaces the allocation functions with versions that raise a per-thread counter and then pass
 * the request to the C library. A ScopedAllocationCounter switches counting on for its thread and
 * remembers the running total at its start, which getCount subtracts from the current one. Outside
 * sanitizer builds malloc and its relatives do the counting, and operator new reaches them; under
 * sanitizers operator new counts for itself.
 */
#include "support/AllocationCounter.h"

#include <csignal>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
// Never reset, so nested counters can share it: if an outer one starts at 0 and an inner one at 2,
// a total of 5 reads as 5 and 3.
thread_local std::size_t allocationCount = 0;

// With ZENDRO_TRAP_ALLOCATIONS set, a counted allocation stops a debugger right where it happens.
const bool trapAllocations = std::getenv ("ZENDRO_TRAP_ALLOCATIONS") != nullptr;

inline void noteAllocation() noexcept
{
    if (counting)
    {
        ++allocationCount;

        if (trapAllocations)
            std::raise (SIGTRAP);
    }
}
} // namespace

namespace zendro::test
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (allocationCount), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    // Restores the earlier flag instead of clearing it, so an enclosing counter goes on counting
    // after a nested one ends.
    counting = wasCounting;
}

std::size_t ScopedAllocationCounter::getCount() const noexcept
{
    return allocationCount - startCount;
}

bool mallocIsCounted() noexcept
{
#if ZENDRO_SANITIZED
    return false;
#else
    return true;
#endif
}
} // namespace zendro::test

#define ZENDRO_EXPORT __attribute__ ((visibility ("default")))

#if ! ZENDRO_SANITIZED
// glibc's own entry points; every other allocation function ends up here.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

extern "C" ZENDRO_EXPORT void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" ZENDRO_EXPORT void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

extern "C" ZENDRO_EXPORT void* realloc (void* p, std::size_t size)
{
    // Counts once per call, even if the block shrinks or stays in place.
    noteAllocation();
    return __libc_realloc (p, size);
}

extern "C" ZENDRO_EXPORT void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" ZENDRO_EXPORT int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

ZENDRO_EXPORT void* operator new (std::size_t size)
{
    // The malloc above already counts, so noting it here too would count each new twice. Size 0
    // becomes 1 because malloc may return null for 0, which would read as a failure.
    if (auto* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#else
ZENDRO_EXPORT void* operator new (std::size_t size)
{
    noteAllocation();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#endif

ZENDRO_EXPORT void* operator new[] (std::size_t size) { return operator new (size); }
ZENDRO_EXPORT void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Turns the throwing form's bad_alloc into null; the count is made on the way through it.
    try { return operator new (size); } catch (...) { return nullptr; }
}
ZENDRO_EXPORT void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return operator new (size); } catch (...) { return nullptr; }
}
ZENDRO_EXPORT void operator delete (void* p) noexcept { std::free (p); }
ZENDRO_EXPORT void operator delete[] (void* p) noexcept { std::free (p); }
ZENDRO_EXPORT void operator delete (void* p, std::size_t) noexcept { std::free (p); }
ZENDRO_EXPORT void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
