/*
 * Times the convolver against JUCE's own on the same response and block sizes, and times how
 * quickly the loader thread picks up work. For the convolver it reports the average cost, that
 * cost as a share of real time, and the longest single call, since an average hides a block that
 * does far more work than its neighbours. The loader benchmark pushes timestamping commands one at
 * a time and reports the mean and the longest delay.
 */
#include "bench/Benchmark.h"

#include "dsp/convolution/BackgroundMessageQueue.h"
#include "dsp/convolution/Convolution.h"
#include "dsp/convolution/ConvolutionMessageQueue.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchChannels = 2;
constexpr int benchTaps = 2049;

// Noise under an exponential decay: the factor is 1 at the first tap, about 0.14 (e^-2) halfway
// and about 0.018 (e^-4) at the last. The fixed seed keeps the response the same in every run.
juce::AudioBuffer<float> makeBenchResponse()
{
    std::mt19937 rng (99u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> ir (benchChannels, benchTaps);

    for (int ch = 0; ch < benchChannels; ++ch)
        for (int i = 0; i < benchTaps; ++i)
            ir.setSample (ch, i, dist (rng) * std::exp (-4.0f * (float) i / benchTaps));

    return ir;
}

juce::AudioBuffer<float> makeBenchSignal (int blockSize)
{
    std::mt19937 rng (7u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> x (benchChannels, blockSize);

    for (int ch = 0; ch < benchChannels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            x.setSample (ch, i, dist (rng) * 0.5f);

    return x;
}

/** Longest single call over `calls` blocks, in microseconds; the smallest of five runs, so that
    one preemption by another process does not count. */
template <typename Process>
double longestCallMicroseconds (int calls, Process&& process)
{
    using Clock = std::chrono::steady_clock;
    // Larger than any real run, so the first run always replaces it.
    double best = 1.0e300;

    for (int run = 0; run < 5; ++run)
    {
        double longest = 0.0;

        for (int i = 0; i < calls; ++i)
        {
            const auto start = Clock::now();
            process();
            longest = std::max (longest, std::chrono::duration<double, std::micro> (Clock::now() - start).count());
        }

        // Maximum within a run, minimum across runs: if the longest calls were 40, 12, 13, 12 and
        // 15 us, the result is 12. A peak that returns in every run therefore still shows.
        best = std::min (best, longest);
    }

    return best;
}

std::vector<zendro::bench::Result> benchConvolution()
{
    std::vector<zendro::bench::Result> results;
    const auto ir = makeBenchResponse();

    for (const auto blockSize : { 64, 512 })
    {
        const auto label = std::to_string (benchTaps) + " taps, block " + std::to_string (blockSize) + ", latency 2048";

        juce::tavo::Convolution convolution (2048);
        // Both convolvers get their response before prepare, so they are set up in the same order.
        convolution.loadImpulseResponse (ir, benchRate);
        convolution.prepare ({ benchRate, (juce::uint32) blockSize, (juce::uint32) benchChannels });

        auto signal = makeBenchSignal (blockSize);
        juce::dsp::AudioBlock<float> block (signal);

        const auto ns = zendro::bench::nanosecondsPerSample (blockSize, benchChannels, [&] { convolution.process (block); });
        results.push_back ({ "Convolution", label, ns, "ns/sample/ch" });
        // Derived from the ns figure above, not measured again.
        results.push_back ({ "Convolution", label, zendro::bench::fractionOfRealTime (ns, benchChannels, benchRate), "x real time (stereo)" });
        // At block 64, 4000 calls cover 256000 samples, or 125 spans of the 2048-sample latency,
        // so work that falls due only once per span still occurs many times in each run.
        results.push_back ({ "Convolution", label + ", longest call",
                             longestCallMicroseconds (4000, [&] { convolution.process (block); }), "us" });

        // JUCE's own convolution with the same response, latency and block, for comparison.
        juce::dsp::Convolution reference (juce::dsp::Convolution::Latency { 2048 });
        // loadImpulseResponse takes the buffer by move, so a copy is handed over and ir stays
        // intact for the next block size.
        auto irCopy = ir;
        // Trimming or normalising would change the length or level of the response, and the two
        // convolvers would no longer do the same job.
        reference.loadImpulseResponse (std::move (irCopy), benchRate, juce::dsp::Convolution::Stereo::yes,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        // JUCE loads responses in the background; calling prepare after the load makes sure this
        // one is active at the first process call.
        reference.prepare ({ benchRate, (juce::uint32) blockSize, (juce::uint32) benchChannels });

        const auto referenceNs = zendro::bench::nanosecondsPerSample (blockSize, benchChannels, [&]
        {
            juce::dsp::ProcessContextReplacing<float> context (block);
            reference.process (context);
        });
        results.push_back ({ "Convolution", "juce::dsp::Convolution, latency 2048, block " + std::to_string (blockSize),
                             referenceNs, "ns/sample/ch" });
    }

    return results;
}

std::vector<zendro::bench::Result> benchLoader()
{
    // Time from a push to the start of the command on the idle loader thread.
    juce::tavo::ConvolutionMessageQueue messageQueue;
    auto& queue = messageQueue.getQueue();
    using Clock = std::chrono::steady_clock;

    double total = 0.0, longest = 0.0;
    constexpr int loads = 40;

    for (int i = 0; i < loads; ++i)
    {
        // Waits 3 to 9 ms (i = 10 gives 3 + 3 = 6), which lets the loader go idle and keeps the
        // pushes from falling in step with a regular wake-up.
        juce::Thread::sleep (3 + i % 7);
        juce::WaitableEvent started;
        Clock::time_point startedAt;

        // Built before the clock is read, so making the command is not counted. It stores the time
        // before signalling, so the value is complete once the wait returns.
        juce::tavo::BackgroundMessageQueue::IncomingCommand command = [&] { startedAt = Clock::now(); started.signal(); };
        const auto pushedAt = Clock::now();
        queue.push (command);
        // Waits without a timeout: the command refers to locals of this iteration, which must live
        // until it has run.
        started.wait (-1);

        const auto ms = std::chrono::duration<double, std::milli> (startedAt - pushedAt).count();
        total += ms;
        longest = std::max (longest, ms);
    }

    return { { "Convolution loader", "pick-up after a push, mean", total / loads, "ms" },
             { "Convolution loader", "pick-up after a push, longest", longest, "ms" } };
}
} // namespace

ZENDRO_BENCHMARK ("Convolution", [] { return benchConvolution(); });
ZENDRO_BENCHMARK ("Convolution loader", [] { return benchLoader(); });
