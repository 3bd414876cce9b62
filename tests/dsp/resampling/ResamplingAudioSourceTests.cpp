/*
 * Feeds generated noise, sines and impulses through a resampling audio source and examines the
 * samples that come out. One helper covers a whole run: it sets ratio, mode and compensation, then
 * prepares, then pulls blocks into a single output buffer. Tests that compare against JUCE's
 * resampler, count allocations or prepare for empty blocks drive the object by hand instead.
 * Expected values come from the input itself, a second resampler, a fitted sine or a render in
 * another mode, so no reference audio is stored.
 */
#include "dsp/resampling/ResamplingAudioSource.h"

#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// The generator fills one channel completely before the next, so a given seed repeats the same
// buffer only for the same channel and sample counts.
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, dist (rng));

    return buffer;
}

// The phase is computed from the index in double precision instead of being accumulated, so
// rounding does not drift the frequency that fitSine() later measures.
juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    juce::AudioBuffer<float> buffer (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return buffer;
}

// Renders numSamples outputs of a resampler over a non-looping copy of `source`.
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& source, double ratio, int mode, int numSamples,
                                 bool compensated = false, int blockSize = 0)
{
    juce::AudioBuffer<float> copy (source);
    // MemoryAudioSource takes a non-const buffer, hence the local copy. The first flag makes it
    // keep its own samples; the second turns looping off, so silence follows the last sample.
    auto* memory = new juce::MemoryAudioSource (copy, true, false);
    juce::tavo::ResamplingAudioSource resampler (memory, true, source.getNumChannels());
    resampler.setResamplingRatio (ratio);
    resampler.setInterpolationMode (mode);
    resampler.setLatencyCompensated (compensated);

    // A block size of 0 or less means one block for the whole render. It also keeps the loop below
    // advancing, since its step is blockSize.
    if (blockSize <= 0)
        blockSize = numSamples;

    // The rate given here is the same for every render; callers express a rate conversion through
    // the ratio alone, as input samples per output sample.
    resampler.prepareToPlay (blockSize, 44100.0);

    juce::AudioBuffer<float> output (source.getNumChannels(), numSamples);
    output.clear();

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block is cut to what remains: 3000 samples in blocks of 256 give eleven full
        // blocks and one of 184.
        const auto num = std::min (blockSize, numSamples - start);
        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, start, num));
    }

    return output;
}

struct SineFit
{
    double frequency, amplitude;
};

// Frequency from the interpolated positive-going zero crossings, amplitude from the RMS.
SineFit fitSine (const float* x, int start, int end, double sampleRate)
{
    // Positions are never negative when start is 0 or more, so -1 can mark that no crossing has
    // been found yet.
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    double sumSquares = 0.0;

    for (int i = start; i < end; ++i)
    {
        sumSquares += (double) x[i] * x[i];

        // The strict test on one side and the inclusive one on the other count a sample of exactly
        // 0 once. The check on i keeps x[i - 1] inside the fitted range.
        if (i > start && x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Straight line between the two samples: with x[10] = -0.1 and x[11] = 0.3 the
            // crossing lies at 10 + 0.1 / 0.4 = 10.25.
            const auto position = (i - 1) + (double) -x[i - 1] / ((double) x[i] - x[i - 1]);

            // The first crossing only opens the measurement, so the counter holds whole periods
            // rather than crossings.
            if (firstCrossing < 0.0)
                firstCrossing = position;
            else
                ++crossings;

            lastCrossing = position;
        }
    }

    // Needs at least two crossings; with fewer the division is 0 / 0 and the NaN fails the
    // caller's comparison. A period of 48 samples at 48000 Hz gives 1000 Hz. A sine's mean square
    // is half its squared amplitude, so a mean square of 0.125 gives 0.5.
    const auto periods = (lastCrossing - firstCrossing) / crossings;
    return { sampleRate / periods, std::sqrt (2.0 * sumSquares / (end - start)) };
}
} // namespace

TEST_CASE ("Linear resampling is sample-identical to JUCE's resampler", "[dsp][resampling]")
{
    const auto seed = GENERATE (1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u);
    // Ratio, block limit, block sizes and offsets all draw from this one generator, so the seed
    // reproduces a failing run completely.
    std::mt19937 rng (seed);

    // Ratios on both sides of 1 (filter before or after interpolation) and 1 itself.
    const double ratio = seed == 1u ? 1.0 : std::uniform_real_distribution<double> (0.2, 4.0) (rng);
    // Odd seeds use two channels and even ones a single channel, so both layouts are covered.
    const int numChannels = 1 + (int) (seed % 2);
    const int maxBlock = std::uniform_int_distribution<int> (1, 700) (rng);

    INFO ("ratio " << ratio << ", channels " << numChannels << ", max block " << maxBlock);

    auto noise = makeNoise (numChannels, 5000, 100u + seed);
    // Each resampler needs a source with its own read position. Both loop, because 60 blocks at a
    // ratio of up to 4 can consume far more than 5000 samples.
    auto* ours = new juce::MemoryAudioSource (noise, true, true);
    juce::AudioBuffer<float> theirsSource (noise);
    auto* theirs = new juce::MemoryAudioSource (theirsSource, true, true);

    // No interpolation mode is set, so this comparison depends on linear being the initial one.
    juce::tavo::ResamplingAudioSource resampler (ours, true, numChannels);
    juce::ResamplingAudioSource reference (theirs, true, numChannels);
    resampler.setResamplingRatio (ratio);
    reference.setResamplingRatio (ratio);
    resampler.prepareToPlay (maxBlock, 44100.0);
    reference.prepareToPlay (maxBlock, 44100.0);

    juce::AudioBuffer<float> a (numChannels, 1024), b (numChannels, 1024);

    for (int block = 0; block < 60; ++block)
    {
        // Random block sizes, some above the prepared size so the ring has to grow.
        const auto num = std::uniform_int_distribution<int> (0, 1024) (rng);
        const auto start = std::uniform_int_distribution<int> (0, 1024 - num) (rng);
        a.clear();
        b.clear();
        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&a, start, num));
        reference.getNextAudioBlock (juce::AudioSourceChannelInfo (&b, start, num));

        // The whole buffer is compared, not just the requested range. Both buffers were cleared,
        // so a write outside start .. start + num in only one of them shows up as well.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < 1024; ++i)
                if (a.getSample (c, i) != b.getSample (c, i))
                    FAIL ("block " << block << " channel " << c << " sample " << i << ": " << a.getSample (c, i) << " != " << b.getSample (c, i));
    }

    // The loop asserts only on a mismatch; this records a passed assertion when there is none.
    SUCCEED();
}

TEST_CASE ("A ratio of exactly 1 in linear mode returns the input unchanged", "[dsp][resampling]")
{
    const auto noise = makeNoise (2, 3000, 7u);
    const auto output = render (noise, 1.0, 0, 3000, false, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3000; ++i)
            REQUIRE (output.getSample (c, i) == noise.getSample (c, i));
}

TEST_CASE ("Any interpolation mode above 1 is windowed sinc", "[dsp][resampling]")
{
    // 3000 outputs at a ratio of 0.9 consume about 2700 inputs, so 4000 samples keep the end of
    // the source out of the comparison.
    const auto noise = makeNoise (1, 4000, 9u);
    const auto sinc = render (noise, 0.9, 2, 3000, false, 300);
    const auto five = render (noise, 0.9, 5, 3000, false, 300);
    const auto lagrange = render (noise, 0.9, 1, 3000, false, 300);

    bool sameAsSinc = true, sameAsLagrange = true;

    for (int i = 0; i < 3000; ++i)
    {
        sameAsSinc = sameAsSinc && five.getSample (0, i) == sinc.getSample (0, i);
        // The Lagrange render is the control: without it, modes that all behaved alike would pass
        // the first check.
        sameAsLagrange = sameAsLagrange && five.getSample (0, i) == lagrange.getSample (0, i);
    }

    CHECK (sameAsSinc);
    CHECK_FALSE (sameAsLagrange);
}

TEST_CASE ("A negative ratio is stored as 0", "[dsp][resampling]")
{
    juce::AudioBuffer<float> silence (1, 16);
    silence.clear();
    juce::tavo::ResamplingAudioSource resampler (new juce::MemoryAudioSource (silence, true), true, 1);
    resampler.setResamplingRatio (-2.5);
    CHECK (resampler.getResamplingRatio() == 0.0);
    // A valid ratio set afterwards must replace the stored 0.
    resampler.setResamplingRatio (1.5);
    CHECK (resampler.getResamplingRatio() == 1.5);
}

TEST_CASE ("A sine resampled from 44.1 to 48 kHz keeps its frequency and level", "[dsp][resampling]")
{
    const auto mode = GENERATE (0, 1, 2);
    const auto frequency = GENERATE (100.0, 1000.0, 5000.0);
    INFO ("mode " << mode << ", " << frequency << " Hz");

    constexpr double inRate = 44100.0, outRate = 48000.0;
    // 24000 outputs at 44100 / 48000 = 0.91875 inputs each need about 22050 samples, fewer than
    // the 24000 generated.
    constexpr int numOut = 24000;
    const auto sine = makeSine (frequency, inRate, 24000, 0.5f);
    const auto output = render (sine, inRate / outRate, mode, numOut, false, 512);

    // Skip the start-up of filter and interpolator, stop before the source runs out.
    const auto fit = fitSine (output.getReadPointer (0), 2000, 20000, outRate);

    CHECK (fit.frequency == Approx (frequency).epsilon (1.0e-5));

    // The linear mode's triangular kernel and the up-sampling filter droop near the top;
    // Lagrange and sinc are flat there.
    // JUCE's windowed-sinc table has a DC gain of 0.99 (-0.087 dB).
    const auto toleranceDb = frequency > 2000.0 ? (mode == 0 ? 0.6 : 0.2) : (mode == 2 ? 0.1 : 0.05);
    // The target is 0 dB, where a relative tolerance would shrink to nothing, so an absolute
    // margin is used.
    CHECK (juce::Decibels::gainToDecibels (fit.amplitude / 0.5) == Approx (0.0).margin (toleranceDb));
}

TEST_CASE ("Compensated interpolation keeps an impulse at sample 0", "[dsp][resampling]")
{
    const auto mode = GENERATE (1, 2);
    const auto ratio = GENERATE (1.0, 44100.0 / 48000.0, 48000.0 / 44100.0, 0.5, 2.0);
    INFO ("mode " << mode << ", ratio " << ratio);

    // 500 outputs at the largest ratio, 2, read about 1000 inputs, so 1200 leave room for the
    // interpolator's latency.
    juce::AudioBuffer<float> impulse (1, 1200);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);

    auto peakIndex = [] (const juce::AudioBuffer<float>& b)
    {
        int best = 0;

        // The strict comparison keeps the earliest of equal peaks, and the magnitude lets a
        // negative peak count.
        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
                best = i;

        return best;
    };

    // Linear interpolation has no delay; what remains of its peak position is the low-pass
    // filter's own delay (one sample at the half-rate ratios, none near 1).
    const auto linear = render (impulse, ratio, 0, 500);
    const auto compensated = render (impulse, ratio, mode, 500, true);
    CHECK (peakIndex (compensated) == peakIndex (linear));

    // Holds for 1, 0.919 and 1.088; the ratios 0.5 and 2 are left to the comparison with the
    // linear render.
    if (std::abs (ratio - 1.0) < 0.1)
    {
        CHECK (peakIndex (compensated) == 0);
        CHECK (compensated.getSample (0, 0) > 0.8f);
    }

    // Without compensation the interpolators delay by their latency over the ratio.
    const auto plain = render (impulse, ratio, mode, 500, false);
    const auto latency = juce::tavo::ResamplingAudioSource::getInterpolatorLatency (mode);
    // Subtracting the linear peak removes the low-pass filter's share. The latency counts input
    // samples, so 10 of them become 5 outputs at a ratio of 2. One sample of slack covers peaks
    // that fall between whole indices.
    CHECK (std::abs (peakIndex (plain) - peakIndex (linear) - latency / ratio) <= 1.0);

    // At a ratio of 1 the compensation drops exactly the delay.
    if (ratio == 1.0)
        for (int i = 0; i + latency < 500; ++i)
            REQUIRE (compensated.getSample (0, i) == plain.getSample (0, i + latency));
}

TEST_CASE ("Resampling blocks of the prepared size allocate nothing", "[dsp][resampling]")
{
    const auto mode = GENERATE (0, 1, 2);
    const auto ratio = GENERATE (0.7, 1.0, 1.6);
    const auto compensated = GENERATE (false, true);
    INFO ("mode " << mode << ", ratio " << ratio << ", compensated " << compensated);

    // The source loops because 20 blocks of 512 at a ratio of 1.6 read about 16384 samples, twice
    // its length.
    juce::AudioBuffer<float> noise = makeNoise (2, 8192, 3u);
    juce::tavo::ResamplingAudioSource resampler (new juce::MemoryAudioSource (noise, true, true), true, 2);
    resampler.setResamplingRatio (ratio);
    resampler.setInterpolationMode (mode);
    resampler.setLatencyCompensated (compensated);
    resampler.prepareToPlay (512, 48000.0);

    // Allocated before the counter starts, so that only the resampler's own work is counted.
    juce::AudioBuffer<float> output (2, 512);

    // From the first block on, which is the one that primes the interpolators.
    zendro::test::ScopedAllocationCounter counter;

    for (int block = 0; block < 20; ++block)
        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, 512));

    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("A resampler prepared for blocks of 0 samples still renders", "[dsp][resampling]")
{
    const auto mode = GENERATE (0, 1, 2);
    INFO ("mode " << mode);

    auto noise = makeNoise (1, 1000, 5u);
    juce::tavo::ResamplingAudioSource resampler (new juce::MemoryAudioSource (noise, true, false), true, 1);
    resampler.setResamplingRatio (1.3);
    resampler.setInterpolationMode (mode);
    resampler.setLatencyCompensated (true);
    resampler.prepareToPlay (0, 44100.0);

    juce::AudioBuffer<float> output (1, 256);
    // The empty request comes first, so the real block that follows also proves that it left the
    // resampler usable.
    resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, 0));
    resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, 256));
    CHECK (output.getMagnitude (0, 256) > 0.1f);

    resampler.releaseResources();
    // Rendering after the release without preparing again only has to return; the samples are not
    // examined.
    resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, 256));
    SUCCEED();
}
