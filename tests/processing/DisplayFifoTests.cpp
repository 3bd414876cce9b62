/*
 * Pins down DisplayFifo as a bounded first-in, first-out queue of float samples: how much it
 * holds, what happens when it is full or short of data, and the order in which samples leave. The
 * single-threaded cases push known numbers and compare what pop writes, so a lost or moved sample
 * shows as a wrong value. The last case keeps to one pushing thread and one popping thread.
 */
#include "processing/DisplayFifo.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST_CASE ("DisplayFifo holds 16383 samples and drops the rest", "[processing][fifo]")
{
    auto fifo = std::make_unique<DisplayFifo>();
    REQUIRE (fifo->getNumReady() == 0);

    for (int i = 0; i < 16383; ++i)
        fifo->push ((float) i);

    REQUIRE (fifo->getNumReady() == 16383);

    // The FIFO is full here, so this push must be dropped rather than replace the oldest sample:
    // the checks below still find 0 at the front and 16382 at the back.
    fifo->push (-1.0f);
    REQUIRE (fifo->getNumReady() == 16383);

    std::vector<float> out (16383);
    fifo->pop (out.data(), 16383);
    REQUIRE (fifo->getNumReady() == 0);
    REQUIRE (out.front() == 0.0f);
    REQUIRE (out.back() == 16382.0f);

    SECTION ("draining makes room again")
    {
        fifo->push (7.0f);
        REQUIRE (fifo->getNumReady() == 1);
        fifo->pop (out.data(), 1);
        REQUIRE (out[0] == 7.0f);
    }
}

TEST_CASE ("DisplayFifo pop copies at most what is ready", "[processing][fifo]")
{
    auto fifo = std::make_unique<DisplayFifo>();

    for (int i = 0; i < 30; ++i)
        fifo->push ((float) i);

    // The -5 fill marks slots that pop has not written. With 30 samples ready and 100 requested,
    // slots 0 to 29 change and slot 30 must keep its -5.
    std::vector<float> out (100, -5.0f);
    fifo->pop (out.data(), 100);
    REQUIRE (fifo->getNumReady() == 0);

    for (int i = 0; i < 30; ++i)
        REQUIRE (out[(size_t) i] == (float) i);

    REQUIRE (out[30] == -5.0f);

    // Requests for nothing, or for less than nothing, change nothing.
    fifo->push (1.0f);
    fifo->pop (out.data(), 0);
    fifo->pop (out.data(), -3);
    REQUIRE (fifo->getNumReady() == 1);
}

TEST_CASE ("DisplayFifo keeps push order across the end of the ring", "[processing][fifo]")
{
    auto fifo = std::make_unique<DisplayFifo>();
    std::vector<float> out (16384);
    auto next = 0.0f, expected = 0.0f;

    // Move both indexes near the end of the ring, then push and pop across it several times.
    for (int i = 0; i < 16000; ++i)
        fifo->push (next++);

    fifo->pop (out.data(), 16000);
    expected = 16000.0f;

    for (const auto chunk : { 1000, 5000, 16383, 77 })
    {
        for (int i = 0; i < chunk; ++i)
            fifo->push (next++);

        REQUIRE (fifo->getNumReady() == chunk);
        fifo->pop (out.data(), chunk);

        for (int i = 0; i < chunk; ++i)
            REQUIRE (out[(size_t) i] == expected++);
    }
}

TEST_CASE ("DisplayFifo push and pop do not allocate", "[processing][fifo][realtime]")
{
    auto fifo = std::make_unique<DisplayFifo>();
    float out[64];

    // Counting starts once the FIFO exists, so its own heap allocation stays out of the total.
    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 20000; ++i)
    {
        fifo->push ((float) i);

        if (i % 64 == 0)
            fifo->pop (out, fifo->getNumReady() < 64 ? fifo->getNumReady() : 64);
    }

    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("DisplayFifo hands samples from one thread to another in push order", "[processing][fifo][threads]")
{
    // With a producer that waits for room, every sample must arrive exactly once and in order.
    // With a producer that never waits (the audio thread), samples may be dropped while the FIFO
    // is full, but what arrives is still in push order, with nothing invented or repeated.
    const auto producerWaitsForRoom = GENERATE (true, false);

    auto fifo = std::make_unique<DisplayFifo>();
    constexpr int total = 2000000;
    std::atomic<bool> producerDone { false };

    std::thread producer ([&]
    {
        for (int i = 1; i <= total; ++i)
        {
            // No other thread pushes, so room seen here cannot vanish before the push below; the
            // consumer can merely add more.
            if (producerWaitsForRoom)
                while (fifo->getNumReady() == DisplayFifo::getCapacity())
                    std::this_thread::yield();

            fifo->push ((float) i);
        }

        producerDone = true;
    });

    std::vector<float> chunk (4096);
    auto last = 0.0f;
    auto received = 0;
    auto ordered = true, contiguous = true;

    for (;;)
    {
        // The flag must be read before the fill level. In the other order the producer could push
        // its last samples and finish between the two reads, and the loop would stop on an
        // outdated 0 with samples still queued.
        const auto done = producerDone.load();
        const auto ready = fifo->getNumReady();
        const auto n = ready < 4096 ? ready : 4096;
        fifo->pop (chunk.data(), n);

        for (int i = 0; i < n; ++i)
        {
            const auto value = chunk[(size_t) i];
            ordered = ordered && value > last && value <= (float) total;
            contiguous = contiguous && value == last + 1.0f;
            last = value;
        }

        received += n;

        if (done && n == 0)
            break;

        if (n == 0)
            std::this_thread::yield();
    }

    // The results are checked after the join because a failing REQUIRE throws, and destroying a
    // std::thread that is still joinable ends the whole program.
    producer.join();

    REQUIRE (ordered);
    REQUIRE (received > 0);

    if (producerWaitsForRoom)
    {
        REQUIRE (contiguous);
        REQUIRE (received == total);
    }
}
