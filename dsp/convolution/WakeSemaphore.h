#pragma once

#if defined (__linux__)
 #include <semaphore.h>
#elif ! defined (_WIN32)
 #error "WakeSemaphore has no implementation for this platform"
#endif

namespace juce::tavo
{
/** A counting semaphore of the operating system, for waking a sleeping thread from a real-time
    one: POSIX unnamed semaphore on Linux, a kernel semaphore on Windows.

    post() never blocks, locks or allocates: on Linux it is an atomic increment that enters the
    kernel (one futex wake) only when a thread is waiting; on Windows it is one ReleaseSemaphore
    call. wait() blocks until the count is above zero and takes one from it. Posts that no wait has
    taken accumulate, so a wait after them returns at once; a post at the platform's largest count
    is dropped.

    Any thread may post or wait. The constructor and the destructor must not run while another
    thread uses the semaphore.
*/
class WakeSemaphore
{
public:
    WakeSemaphore() noexcept;
    ~WakeSemaphore() noexcept;

    WakeSemaphore (const WakeSemaphore&) = delete;
    WakeSemaphore& operator= (const WakeSemaphore&) = delete;

    /** Adds one to the count, waking one waiting thread if there is one. Never blocks. */
    void post() noexcept;

    /** Blocks until the count is above zero, then takes one from it. */
    void wait() noexcept;

private:
#if defined (_WIN32)
    void* handle = nullptr;
#else
    sem_t semaphore;
#endif
};
} // namespace juce::tavo
