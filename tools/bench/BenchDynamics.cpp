/*
 * Measures the limiter, its true-peak stage and the dynamics processor on loud noise, per sample
 * and channel. Each case prepares and configures a new processor, then times a lambda that copies
 * the next stretch of a NoiseSource into a work buffer and processes that buffer in place. The
 * copy must come first at each call, since the previous call left its already reduced output in
 * the buffer. The helpers row and caseName give the results a common unit and label format.
 */
#include "bench/Benchmark.h"

#include "processing/DynamicsProcessor.h"
#include "processing/LookaheadLimiter.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
using zendro::bench::Result;

constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int blockSizes[] = { 64, 512 };

/** Decorrelated noise 6 dB over full scale, long enough that blocks do not repeat too soon. The
    benchmarks copy one block of it into the work buffer before each call, so every block gets
    fresh, unlimited input; the copy is part of the figure (well under 1 ns per sample). */
struct NoiseSource
{
    // Each channel has its own seed, 1234 and 1235, so the channels differ yet repeat from run to
    // run. A draw of 0.75 becomes 2 * (1.5 - 1) = 1.0, and the full range is -2 up to 2.
    explicit NoiseSource (int numSamples) : buffer (numChannels, numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            juce::Random random (1234 + ch);

            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, 2.0f * (random.nextFloat() * 2.0f - 1.0f));
        }
    }

    // Returns to the start when less than a whole block is left, so a copy never reads past the
    // end. The benchmarks' 65536 samples hold exactly 128 blocks of 512 or 1024 of 64, so no tail
    // is skipped. blockSize must not exceed the buffer's length.
    void copyNext (juce::AudioBuffer<float>& work, int blockSize)
    {
        if (position + blockSize > buffer.getNumSamples())
            position = 0;

        for (int ch = 0; ch < numChannels; ++ch)
            work.copyFrom (ch, 0, buffer, ch, position, blockSize);

        position += blockSize;
    }

    juce::AudioBuffer<float> buffer;
    // Start of the next block to copy; it may equal the buffer's length, and the next copyNext
    // then wraps it.
    int position = 0;
};

// Shared by both limiter benchmarks so that their figures rest on the same settings; call it after
// prepare, as they do.
void configureLimiter (LookaheadLimiter& limiter)
{
    limiter.enableAdaptiveRelease (true);
    limiter.setCeilingOffset (0.0f);
    limiter.setLookahead (5.0f);
    limiter.setCeiling (-1.0f);
    limiter.setRelease (50.0f);
    limiter.setKnee (5.0f, 0.0f);
    limiter.enableTruePeakDetection (true);
    limiter.setTruePeakScale (0.0f);
    limiter.setAdaptiveAmount (0.5f);
    limiter.setLink (1.0f);
}

// Fixes the unit for this file, so ns must already be per sample and per channel.
Result row (const char* group, const std::string& name, double ns)
{
    return { group, name, ns, "ns/sample/ch" };
}

std::string caseName (int blockSize, double rate)
{
    // The cast drops the decimals that to_string would print for a double: 96000.0 gives "block 64
    // @ 96000 Hz".
    return "block " + std::to_string (blockSize) + " @ " + std::to_string ((int) rate) + " Hz";
}
} // namespace

ZENDRO_BENCHMARK ("Look-ahead limiter", [] {
    std::vector<Result> results;

    // 48 kHz as asked, and 96 kHz: the limiter runs at the main rate, twice the host rate at "Good".
    for (const auto rate : { sampleRate, 2.0 * sampleRate })
    {
        for (const auto blockSize : blockSizes)
        {
            LookaheadLimiter limiter;
            limiter.prepare (rate, blockSize, 10.0);
            configureLimiter (limiter);

            NoiseSource source (1 << 16);
            juce::AudioBuffer<float> work (numChannels, blockSize);

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&] {
                // Turns on flushing of denormals to zero for this call and restores the earlier
                // mode at the end, so very small decaying values do not slow the arithmetic. Its
                // small cost is part of the figure.
                const juce::ScopedNoDenormals noDenormals;
                source.copyNext (work, blockSize);
                // The AudioBlock is only a view, so the limiter writes its result straight into
                // work.
                limiter.process (juce::dsp::AudioBlock<float> (work));
            });

            results.push_back (row ("Look-ahead limiter", caseName (blockSize, rate), ns));
        }
    }

    return results;
});

ZENDRO_BENCHMARK ("True-peak stage", [] {
    std::vector<Result> results;

    for (const auto lookaheadMs : { 2.5, 1.0 })
    {
        for (const auto blockSize : blockSizes)
        {
            LookaheadLimiter limiter;
            limiter.prepare (sampleRate, blockSize, 10.0);
            configureLimiter (limiter);
            // Comes after the general setup, and the knee is set again after it; the timed lambda
            // then runs processTruePeak alone, not the main process.
            limiter.prepareTruePeak (sampleRate, blockSize, lookaheadMs);
            limiter.setKnee (5.0f, 0.0f);

            NoiseSource source (1 << 16);
            juce::AudioBuffer<float> work (numChannels, blockSize);

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&] {
                const juce::ScopedNoDenormals noDenormals;
                source.copyNext (work, blockSize);
                limiter.processTruePeak (juce::dsp::AudioBlock<float> (work));
            });

            // The label is chosen by comparison because to_string would print 2.500000. Only the
            // two listed look-aheads are told apart: a third value of 1.5 would also be labelled
            // "1.0", so a new one needs its own text.
            results.push_back (row ("True-peak stage",
                                    caseName (blockSize, sampleRate) + ", look-ahead " + (lookaheadMs > 2.0 ? "2.5" : "1.0") + " ms",
                                    ns));
        }
    }

    return results;
});

ZENDRO_BENCHMARK ("Dynamics processor", [] {
    std::vector<Result> results;

    // The chain's two instances at Push 0: A detects RMS and filters its gain, B detects peaks.
    for (const auto rms : { true, false })
    {
        for (const auto blockSize : blockSizes)
        {
            DynamicsProcessor dynamics;
            dynamics.setLink (1.0f);
            dynamics.setDetector (rms, 50.0f);
            // The rms flag drives the detector, this filter and the timings below, so each pass of
            // the outer loop is one complete instance, not a mix of the two.
            dynamics.setOutputFilterEnabled (rms);
            dynamics.setMode (0);
            dynamics.setKnee (6.0f);
            dynamics.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });
            // Uniform noise between -2 and 2 has an RMS of 2 / sqrt(3), about 1.15 or +1.2 dB, and
            // peaks near +6 dB, so the input lies well above either threshold and the gain
            // reduction has work to do.
            dynamics.setThreshold (rms ? -8.0f : -4.2f);
            dynamics.setRatio (2.0f);
            dynamics.setAttack (rms ? 50.0f : 5.0f);
            dynamics.setRelease (rms ? 50.0f : 30.0f);
            dynamics.setOutputSmoothingTime (10.0f);

            NoiseSource source (1 << 16);
            juce::AudioBuffer<float> work (numChannels, blockSize);

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&] {
                const juce::ScopedNoDenormals noDenormals;
                source.copyNext (work, blockSize);
                juce::dsp::AudioBlock<float> block (work);
                // The same block serves as input and output, so the processing is in place.
                dynamics.process (block, block, 1.0f);
            });

            results.push_back (row ("Dynamics processor",
                                    caseName (blockSize, sampleRate) + (rms ? ", RMS + gain filter (A)" : ", peak (B)"),
                                    ns));
        }
    }

    return results;
});
