#include "dsp/convolution/BackgroundMessageQueue.h"
#include "dsp/convolution/ConvolutionEngineQueue.h"
#include "dsp/convolution/ConvolutionMessageQueue.h"
#include "dsp/convolution/WakeSemaphore.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#if defined (__linux__)
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

using juce::tavo::BackgroundMessageQueue;
using Command = BackgroundMessageQueue::IncomingCommand;

namespace
{
/** Records the thread that destroys it. */
struct DestructionProbe
{
    explicit DestructionProbe (std::atomic<std::thread::id>& whereIn) : where (&whereIn) {}
    // The moved-from probe is left with null and records nothing, so moving the lambda into a
    // Command does not count as its destruction.
    DestructionProbe (DestructionProbe&& other) noexcept : where (std::exchange (other.where, nullptr)) {}
    DestructionProbe& operator= (DestructionProbe&&) = delete;
    ~DestructionProbe() { if (where != nullptr) where->store (std::this_thread::get_id()); }

    std::atomic<std::thread::id>* where;
};

bool pushNoOp (BackgroundMessageQueue& queue)
{
    Command command = [] {};
    return queue.push (command);
}

/** Waits (up to 5 s) until the loader has found the queue empty, then a moment more, so that it
    is asleep. */
bool waitUntilIdle (const BackgroundMessageQueue& queue)
{
    for (int i = 0; i < 5000 && queue.isBusy(); ++i)
        juce::Thread::sleep (1);

    juce::Thread::sleep (20);
    return ! queue.isBusy();
}

#if defined (__linux__)
long currentThreadTid()
{
    return (long) syscall (SYS_gettid);
}

/** How often the thread has given up its processor of its own accord (each sleep, each wait
    that blocked), as the kernel counts it; -1 when it cannot be read. */
long voluntaryContextSwitches (long tid)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (tid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";

    for (std::string line; std::getline (status, line);)
        if (line.compare (0, key.size(), key) == 0)
            return std::stol (line.substr (key.size()));

    return -1;
}
#endif

double millisecondsTaken (const std::function<void()>& f)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    f();
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

TEST_CASE ("A queue of 1000 slots takes 999 commands and refuses the 1000th", "[dsp][convolution][queue]")
{
    // A queue holds one command fewer than its slots: 1000 gives 999 here, and the later queues of
    // 8 and 4 take 7 and 3.
    BackgroundMessageQueue queue (1000);
    REQUIRE_FALSE (queue.isBusy());

    {
        // The scope covers both the making of each no-op Command and its push, so neither may
        // allocate.
        zendro::test::ScopedAllocationCounter counter;

        for (int i = 0; i < 999; ++i)
            REQUIRE (pushNoOp (queue));

        REQUIRE (counter.getCount() == 0);
    }

    int ran = 0;
    Command refused = [&ran] { ++ran; };
    REQUIRE_FALSE (queue.push (refused));
    REQUIRE (refused != nullptr); // left with the caller
    REQUIRE (queue.isBusy());

    queue.popAll();
    REQUIRE_FALSE (queue.hasPendingCommands());

    // The loader has not found the queue empty yet, so the queue still counts as busy.
    REQUIRE (queue.isBusy());

    // The refused object goes in again now that there is room; ran reaching 1 shows that the
    // refusal left its callable intact.
    REQUIRE (queue.push (refused));
    queue.popAll();
    REQUIRE (ran == 1);
}

TEST_CASE ("popAll runs the waiting commands in order on the calling thread", "[dsp][convolution][queue]")
{
    BackgroundMessageQueue queue (8);
    std::vector<int> order;
    std::thread::id ranOn;

    for (int i = 0; i < 7; ++i)
    {
        Command command = [&order, &ranOn, i] { order.push_back (i); ranOn = std::this_thread::get_id(); };
        REQUIRE (queue.push (command));
    }

    queue.popAll();
    REQUIRE (order == std::vector<int> { 0, 1, 2, 3, 4, 5, 6 });
    REQUIRE (ranOn == std::this_thread::get_id());

    // Slots are reused once read.
    for (int i = 0; i < 7; ++i)
        REQUIRE (pushNoOp (queue));
}

TEST_CASE ("A command that finds the queue full is destroyed on the caller's thread", "[dsp][convolution][queue]")
{
    BackgroundMessageQueue queue (4);

    for (int i = 0; i < 3; ++i)
        REQUIRE (pushNoOp (queue));

    // A default-constructed id names no thread, so it stands for "not destroyed yet".
    std::atomic<std::thread::id> destroyedOn {};

    {
        Command command = [probe = DestructionProbe (destroyedOn)] {};
        REQUIRE_FALSE (queue.push (command));
        // Neither wrapping the lambda nor the refused push has destroyed the probe; that happens
        // at the closing brace, on this thread.
        REQUIRE (destroyedOn.load() == std::thread::id());
    }

    REQUIRE (destroyedOn.load() == std::this_thread::get_id());
}

TEST_CASE ("The loader thread runs a command soon and frees what it owns there", "[dsp][convolution][queue][threads]")
{
    juce::tavo::ConvolutionMessageQueue messageQueue;
    auto& queue = messageQueue.getQueue();
    REQUIRE (queue.isThreadRunning());

    std::atomic<std::thread::id> destroyedOn {};
    juce::WaitableEvent ran;

    {
        Command command = [probe = DestructionProbe (destroyedOn), &ran] { ran.signal(); };
        REQUIRE (queue.push (command));
    }

    // Nothing but the push wakes the loader; the generous bound only guards against a hang.
    REQUIRE (ran.wait (5000));

    // The event is signalled while the command is still running and its probe dies only later, so
    // the destruction needs a wait of its own.
    for (int i = 0; i < 500 && destroyedOn.load() == std::thread::id(); ++i)
        juce::Thread::sleep (1);

    REQUIRE (destroyedOn.load() != std::thread::id());
    REQUIRE (destroyedOn.load() != std::this_thread::get_id());

    // Once idle, the loader clears the busy flag.
    for (int i = 0; i < 500 && queue.isBusy(); ++i)
        juce::Thread::sleep (1);

    REQUIRE_FALSE (queue.isBusy());
}

TEST_CASE ("The queue stays busy from a push until that command has run", "[dsp][convolution][queue][threads]")
{
    // A command pushed just as the loader finds the queue empty must not leave the queue looking
    // idle while it waits. Each command lets the test push the next one and then spins for a
    // random moment before it returns, so the push lands before, during or after the loader's
    // look for more work; the queue must read busy throughout.
    BackgroundMessageQueue queue (16);
    queue.startThread();

    constexpr int numRounds = 2000;
    std::atomic<int> started { -1 };
    // The fixed seed gives the same spin lengths on each run. They are all drawn before the first
    // push, so the loader only reads the vector.
    juce::Random random (42);
    std::vector<int> spins ((size_t) numRounds);

    for (auto& s : spins)
        s = random.nextInt (4000);

    const auto makeCommand = [&started, &spins] (int round)
    {
        return Command ([&started, &spins, round]
        {
            started.store (round);

            // volatile keeps the compiler from removing the empty loop.
            for (volatile int i = 0; i < spins[(size_t) round]; ++i) {}
        });
    };

    int idleWhileWaiting = 0;
    auto command = makeCommand (0);
    REQUIRE (queue.push (command));

    // Round r pushes command r + 1, so the last round is 1998. One idle reading is enough to stop.
    for (int round = 0; round + 1 < numRounds && idleWhileWaiting == 0; ++round)
    {
        while (started.load() < round) {}

        auto next = makeCommand (round + 1);
        // At most this command waits behind the running one, far below the 15 that 16 slots take.
        queue.push (next);

        // started is read again after the busy flag: if the new command has begun by then, it may
        // also have finished, and an idle reading would be correct.
        while (started.load() < round + 1)
            if (! queue.isBusy() && started.load() < round + 1)
                ++idleWhileWaiting;
    }

    // The commands refer to started and spins, which are declared after the queue and so destroyed
    // before it. The thread has to stop while they still exist.
    queue.stopThread (10000);
    REQUIRE (idleWhileWaiting == 0);
}

TEST_CASE ("Only the newest load survives a full loader queue", "[dsp][convolution][queue]")
{
    BackgroundMessageQueue queue (4);
    auto engineQueue = std::make_shared<juce::tavo::ConvolutionEngineQueue> (queue, 0, 0, 1);

    // Fills the 3 usable slots, so that both loads below find no room.
    for (int i = 0; i < 3; ++i)
        REQUIRE (pushNoOp (queue));

    const auto request = [] (int length)
    {
        juce::tavo::ImpulseResponseLoadRequest r;
        r.buffer.setSize (1, length);
        r.buffer.clear();
        r.buffer.setSample (0, 0, 1.0f);
        r.sampleRate = 44100.0;
        return r;
    };

    engineQueue->loadImpulseResponse (request (10));
    REQUIRE (engineQueue->hasPendingCommand());
    engineQueue->loadImpulseResponse (request (20));
    REQUIRE (engineQueue->hasPendingCommand());

    // Still full: nothing is sent.
    engineQueue->postPendingCommand();
    REQUIRE (engineQueue->hasPendingCommand());

    // Only the no-ops run here. The load is still held by the engine queue, hence no engine yet.
    queue.popAll();
    REQUIRE (engineQueue->getEngine() == nullptr);

    engineQueue->postPendingCommand();
    REQUIRE_FALSE (engineQueue->hasPendingCommand());
    queue.popAll();

    auto engine = engineQueue->getEngine();
    REQUIRE (engine != nullptr);
    // A length of 20 shows that the second load replaced the first while both were waiting.
    REQUIRE (engine->getIRSize() == 20);
    REQUIRE (engineQueue->getEngine() == nullptr);
}

TEST_CASE ("A load whose engine queue has gone does nothing", "[dsp][convolution][queue]")
{
    BackgroundMessageQueue queue (4);
    auto engineQueue = std::make_shared<juce::tavo::ConvolutionEngineQueue> (queue, 0, 0, 1);

    juce::tavo::ImpulseResponseLoadRequest r;
    r.buffer.setSize (1, 8);
    r.buffer.clear();
    engineQueue->loadImpulseResponse (std::move (r));
    REQUIRE (queue.hasPendingCommands());

    // The load is still in the loader queue when the engine queue goes; popAll has to remove it
    // without an engine queue to deliver to.
    engineQueue.reset();
    queue.popAll();
    REQUIRE_FALSE (queue.hasPendingCommands());
}

TEST_CASE ("A wake semaphore keeps posts made before the wait and wakes a thread waiting for one", "[dsp][convolution][queue][threads]")
{
    juce::tavo::WakeSemaphore semaphore;

    // Two posts with nobody waiting: two waits return at once.
    semaphore.post();
    semaphore.post();
    semaphore.wait();
    semaphore.wait();

    std::atomic<bool> woken { false };
    std::thread waiter ([&] { semaphore.wait(); woken.store (true); });

    juce::Thread::sleep (20);
    REQUIRE_FALSE (woken.load()); // the count is zero again: the waiter sleeps

    semaphore.post();

    for (int i = 0; i < 5000 && ! woken.load(); ++i)
        juce::Thread::sleep (1);

    REQUIRE (woken.load());
    waiter.join();
}

#if defined (__linux__)
TEST_CASE ("An idle loader thread sleeps without waking until a command is pushed", "[dsp][convolution][queue][threads]")
{
    juce::tavo::ConvolutionMessageQueue messageQueue;
    auto& queue = messageQueue.getQueue();

    // The loader's name is too long for the kernel's thread names: it is found by what it runs.
    std::atomic<long> ranOn { 0 };
    juce::WaitableEvent ran;
    const auto pushProbe = [&]
    {
        Command probe = [&] { ranOn.store (currentThreadTid()); ran.signal(); };
        return queue.push (probe);
    };

    REQUIRE (pushProbe());
    REQUIRE (ran.wait (5000));
    const auto loader = ranOn.load();
    REQUIRE (loader != currentThreadTid());
    REQUIRE (waitUntilIdle (queue));

    // A loader that looked at its queue every few milliseconds would switch out some 50 times here.
    const auto before = voluntaryContextSwitches (loader);
    juce::Thread::sleep (500);
    const auto after = voluntaryContextSwitches (loader);
    REQUIRE (before >= 0);
    CHECK (after - before <= 3);

    // The push alone wakes it, and the command runs there.
    ran.reset();
    ranOn.store (0);
    REQUIRE (pushProbe());
    REQUIRE (ran.wait (5000));
    CHECK (ranOn.load() == loader);
    REQUIRE (waitUntilIdle (queue));
}
#endif

TEST_CASE ("Stopping or destroying a queue whose loader sleeps wakes the loader and returns", "[dsp][convolution][queue][threads]")
{
    // The loader waits with no time-out, so the stop itself must wake it; a stop that did not
    // would wait out the 10 s time-out and then kill the thread. The bound only catches that.
    constexpr double hangMs = 3000.0;

    SECTION ("stopThread")
    {
        BackgroundMessageQueue queue (8);
        queue.startThread();
        REQUIRE (pushNoOp (queue));
        REQUIRE (waitUntilIdle (queue));

        bool stopped = false;
        CHECK (millisecondsTaken ([&] { stopped = queue.stopThread (10000); }) < hangMs);
        CHECK (stopped);
        CHECK_FALSE (queue.isThreadRunning());

        // Started again, it still runs what is pushed (and the posts left over do no harm).
        queue.startThread();
        juce::WaitableEvent ran;
        Command command = [&ran] { ran.signal(); };
        REQUIRE (queue.push (command));
        REQUIRE (ran.wait (5000));
    }

    SECTION ("the owner's destructor")
    {
        auto messageQueue = std::make_unique<juce::tavo::ConvolutionMessageQueue>();
        REQUIRE (waitUntilIdle (messageQueue->getQueue()));
        CHECK (millisecondsTaken ([&] { messageQueue.reset(); }) < hangMs);
    }

    SECTION ("the queue's own destructor")
    {
        auto queue = std::make_unique<BackgroundMessageQueue> (8);
        queue->startThread();
        REQUIRE (waitUntilIdle (*queue));
        CHECK (millisecondsTaken ([&] { queue.reset(); }) < hangMs);
    }
}

TEST_CASE ("A push from another thread, waking the sleeping loader, takes no lock, waits for nothing and allocates nothing",
           "[dsp][convolution][queue][threads]")
{
    juce::tavo::ConvolutionMessageQueue messageQueue;
    auto& queue = messageQueue.getQueue();
    REQUIRE (waitUntilIdle (queue));

    constexpr int numPushes = 20;
    std::atomic<int> ran { 0 };
    zendro::test::ScopedBlockingCallCounter::Counts counts;
    std::size_t allocations = 0;
    int pushed = 0;

    std::thread producer ([&]
    {
        for (int i = 0; i < numPushes; ++i)
        {
            Command command = [&ran] { ran.fetch_add (1); };

            {
                zendro::test::ScopedBlockingCallCounter blocking;
                zendro::test::ScopedAllocationCounter allocating;

                if (queue.push (command))
                    ++pushed;

                const auto c = blocking.getCounts();
                counts.locks += c.locks;
                counts.waits += c.waits;
                allocations += allocating.getCount();
            }

            // Let the loader run it and go back to sleep, so that every push has to wake it.
            waitUntilIdle (queue);
        }
    });

    producer.join();
    CHECK (pushed == numPushes);
    CHECK (ran.load() == numPushes);
    CHECK (allocations == 0);

    if (zendro::test::blockingCallsAreCounted())
    {
        CHECK (counts.locks == 0);
        CHECK (counts.waits == 0);
    }
}
