/*
 * Replaces pthread and libc functions that lock, wait, sleep, yield, or start and join threads
 * with wrappers that tally the call and pass it on to the C library. The tallies and the switch
 * that enables them are thread-local, so a scope sees only its own thread's calls and needs no
 * locking. A scope turns the switch on, remembers the running totals and later reports the
 * difference. Under the sanitizers the wrappers are left out, so the differences stay zero.
 */
#include "support/BlockingCallCounter.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#if ! ZENDRO_SANITIZED
 #include <dlfcn.h>
 #include <pthread.h>
 #include <sched.h>
 #include <semaphore.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace
{
thread_local bool counting = false;
// Running totals for the thread's whole life. They are not reset when a scope opens, because an
// enclosing scope may still be measuring from them.
thread_local zendro::test::ScopedBlockingCallCounter::Counts counts;

// ZENDRO_TRAP_ALLOCATIONS also stops a debugger at a counted lock or wait.
const bool trapBlockingCalls = std::getenv ("ZENDRO_TRAP_ALLOCATIONS") != nullptr;

// Only the variable's presence matters, so an empty value enables it too. Without a debugger
// attached, SIGTRAP by default ends the process.
inline void trap() noexcept
{
    if (trapBlockingCalls)
        std::raise (SIGTRAP);
}

inline void noteLock (bool contended) noexcept
{
    if (! counting)
        return;

    ++counts.locks;

    if (contended)
        ++counts.contendedLocks;

    trap();
}

inline void noteWait() noexcept
{
    if (! counting)
        return;

    ++counts.waits;
    trap();
}
} // namespace

namespace zendro::test
{
ScopedBlockingCallCounter::ScopedBlockingCallCounter() noexcept : start (counts), wasCounting (counting)
{
    counting = true;
}

ScopedBlockingCallCounter::~ScopedBlockingCallCounter() noexcept
{
    // Restoring the earlier value, rather than false, lets an outer scope go on counting after a
    // nested one ends. Scopes on a thread must therefore end in reverse order of construction.
    counting = wasCounting;
}

ScopedBlockingCallCounter::Counts ScopedBlockingCallCounter::getCounts() const noexcept
{
    // With 5 locks at construction and 8 now, this gives 3. Call it on the constructing thread,
    // since `counts` here is the caller's own.
    return { counts.locks - start.locks, counts.contendedLocks - start.contendedLocks, counts.waits - start.waits,
             counts.threadsStarted - start.threadsStarted, counts.threadsJoined - start.threadsJoined };
}

bool blockingCallsAreCounted() noexcept
{
#if ZENDRO_SANITIZED
    return false;
#else
    return true;
#endif
}
} // namespace zendro::test

#if ! ZENDRO_SANITIZED
#define ZENDRO_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
/** The next definition of a function after ours: the C library's. Looked up once; the lookup
    itself takes no lock that comes back here. */
template <typename Function>
Function next (Function& cache, const char* name) noexcept
{
    // Two threads may both find null and look the name up; they store the same pointer, so the
    // repeat is harmless.
    auto f = __atomic_load_n (&cache, __ATOMIC_ACQUIRE);

    if (f == nullptr)
    {
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        __atomic_store_n (&cache, f, __ATOMIC_RELEASE);
    }

    return f;
}

#define ZENDRO_NEXT(name) \
    static decltype (&::name) cached_##name = nullptr; \
    const auto real = next (cached_##name, #name)
} // namespace

ZENDRO_EXPORT int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    ZENDRO_NEXT (pthread_mutex_lock);

    // Outside a scope the call goes straight through, without the extra try-lock.
    if (! counting)
        return real (mutex);

    // Try first, to tell a free mutex from one that makes this thread wait.
    static decltype (&::pthread_mutex_trylock) cachedTryLock = nullptr;
    const auto tried = next (cachedTryLock, "pthread_mutex_trylock") (mutex);

    // Zero means the try already took the mutex, so locking again here could deadlock. Other
    // results also go back to the caller unchanged.
    if (tried != EBUSY)
    {
        noteLock (false);
        return tried;
    }

    noteLock (true);
    return real (mutex);
}

ZENDRO_EXPORT int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* time)
{
    ZENDRO_NEXT (pthread_mutex_timedlock);
    // No try comes first, so this adds to `locks` but never to `contendedLocks`; the same holds
    // for the two rwlock wrappers.
    noteLock (false);
    return real (mutex, time);
}

ZENDRO_EXPORT int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    ZENDRO_NEXT (pthread_rwlock_rdlock);
    noteLock (false);
    return real (lock);
}

ZENDRO_EXPORT int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    ZENDRO_NEXT (pthread_rwlock_wrlock);
    noteLock (false);
    return real (lock);
}

ZENDRO_EXPORT int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    ZENDRO_NEXT (pthread_cond_wait);
    noteWait();
    return real (condition, mutex);
}

ZENDRO_EXPORT int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* time)
{
    ZENDRO_NEXT (pthread_cond_timedwait);
    noteWait();
    return real (condition, mutex, time);
}

ZENDRO_EXPORT int pthread_cond_clockwait (pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                                          const struct timespec* time)
{
    ZENDRO_NEXT (pthread_cond_clockwait);
    noteWait();
    return real (condition, mutex, clock, time);
}

ZENDRO_EXPORT int sem_wait (sem_t* semaphore)
{
    ZENDRO_NEXT (sem_wait);
    // Counted before the call, so a semaphore that is available at once still adds a wait.
    noteWait();
    return real (semaphore);
}

ZENDRO_EXPORT int sem_timedwait (sem_t* semaphore, const struct timespec* time)
{
    ZENDRO_NEXT (sem_timedwait);
    noteWait();
    return real (semaphore, time);
}

ZENDRO_EXPORT int sched_yield()
{
    ZENDRO_NEXT (sched_yield);
    noteWait();
    return real();
}

ZENDRO_EXPORT int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    ZENDRO_NEXT (nanosleep);
    noteWait();
    return real (duration, remaining);
}

ZENDRO_EXPORT int clock_nanosleep (clockid_t clock, int flags, const struct timespec* time, struct timespec* remaining)
{
    ZENDRO_NEXT (clock_nanosleep);
    noteWait();
    return real (clock, flags, time, remaining);
}

ZENDRO_EXPORT int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*), void* argument)
{
    ZENDRO_NEXT (pthread_create);

    // Counts the attempt, before the result is known. The new thread starts with its own
    // `counting` false, so its calls don't reach this scope.
    if (counting)
    {
        ++counts.threadsStarted;
        trap();
    }

    return real (thread, attributes, routine, argument);
}

ZENDRO_EXPORT int pthread_join (pthread_t thread, void** result)
{
    ZENDRO_NEXT (pthread_join);

    if (counting)
    {
        ++counts.threadsJoined;
        trap();
    }

    return real (thread, result);
}

ZENDRO_EXPORT int usleep (useconds_t microseconds)
{
    ZENDRO_NEXT (usleep);
    noteWait();
    return real (microseconds);
}
#endif
