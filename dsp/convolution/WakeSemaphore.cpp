#include "dsp/convolution/WakeSemaphore.h"

#include <cassert>

#if defined (_WIN32)
 #include <windows.h>
 #include <climits>
#else
 #include <cerrno>
#endif

namespace juce::tavo
{
#if defined (_WIN32)
WakeSemaphore::WakeSemaphore() noexcept
    : handle (CreateSemaphoreW (nullptr, 0, LONG_MAX, nullptr))
{
    assert (handle != nullptr);
}

WakeSemaphore::~WakeSemaphore() noexcept
{
    if (handle != nullptr)
        CloseHandle (handle);
}

void WakeSemaphore::post() noexcept
{
    // Fails, changing nothing, only at the largest count: a wait then returns at once anyway.
    ReleaseSemaphore (handle, 1, nullptr);
}

void WakeSemaphore::wait() noexcept
{
    WaitForSingleObject (handle, INFINITE);
}
#else
WakeSemaphore::WakeSemaphore() noexcept
{
    [[maybe_unused]] const auto result = sem_init (&semaphore, 0, 0);
    assert (result == 0);
}

WakeSemaphore::~WakeSemaphore() noexcept
{
    sem_destroy (&semaphore);
}

void WakeSemaphore::post() noexcept
{
    // Fails with EOVERFLOW, changing nothing, only at SEM_VALUE_MAX: a wait then returns at once.
    sem_post (&semaphore);
}

void WakeSemaphore::wait() noexcept
{
    // A signal handler run on this thread interrupts the wait without taking from the count.
    while (sem_wait (&semaphore) != 0 && errno == EINTR) {}
}
#endif
} // namespace juce::tavo
