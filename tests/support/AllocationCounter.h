#pragma once

#include <cstddef>

namespace zendro::test
{
/** Counts heap allocations made on the calling thread while a ScopedAllocationCounter lives.

    The test executables replace the global operator new and, outside sanitizer builds, malloc,
    calloc and realloc; allocations of other threads (workers, the message thread) are not counted.
    A plug-in loaded into the host test executable binds to the same replaced functions.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations counted on this thread since construction. */
    std::size_t getCount() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};

/** True when malloc itself is counted (false under sanitizers, where only operator new is). */
bool mallocIsCounted() noexcept;
} // namespace zendro::test
