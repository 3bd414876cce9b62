#pragma once

#include <cstddef>

namespace zendro::test
{
/** Counts, on the calling thread while it lives, the calls that can make a thread wait for
    another: mutex acquisitions (juce::CriticalSection, std::mutex and every other pthread mutex),
    condition and semaphore waits (juce::WaitableEvent, std::condition_variable), sleeps, and
    yields (a contended juce::SpinLock yields after a few tries); and, apart, the threads it starts
    and joins.

    The test executables interpose the pthread and libc functions, so a plug-in loaded into the
    host test executable is counted too. An uncontended try-lock is not counted: it never waits.
    Not available under the sanitizers, which interpose the same functions.
*/
class ScopedBlockingCallCounter
{
public:
    struct Counts
    {
        /** Every mutex acquisition, and those that found the mutex held by another thread. */
        std::size_t locks = 0, contendedLocks = 0;
        /** Condition and semaphore waits, sleeps and yields. */
        std::size_t waits = 0;
        /** Threads this thread started, and threads it joined (waited for to end). */
        std::size_t threadsStarted = 0, threadsJoined = 0;
    };

    ScopedBlockingCallCounter() noexcept;
    ~ScopedBlockingCallCounter() noexcept;

    ScopedBlockingCallCounter (const ScopedBlockingCallCounter&) = delete;
    ScopedBlockingCallCounter& operator= (const ScopedBlockingCallCounter&) = delete;

    /** What this thread did since construction. */
    Counts getCounts() const noexcept;

private:
    Counts start;
    bool wasCounting;
};

/** False under the sanitizers, where nothing is counted. */
bool blockingCallsAreCounted() noexcept;
} // namespace zendro::test
