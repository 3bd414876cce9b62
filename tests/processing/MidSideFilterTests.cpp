/*
 * Checks a stereo filter whose effect on the left-minus-right signal is set by a dimension from 0
 * to 1. Each test prepares a filter, sets a dimension, runs seeded noise, an impulse, silence or
 * DC through it in place, then compares the result with the input, another run or a formula.
 * Calling reset after setDimension puts the new value into effect at once; without it the change
 * glides. The helpers at the top supply signals, block-wise processing and frequency measurements.
 */
#include "processing/MidSideFilter.h"

#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <complex>

namespace
{
using Complex = std::complex<double>;

constexpr double rate = 48000.0;
constexpr int glideSamples = 2400; // 0.05 s at 48 kHz

// A fixed seed gives the same samples on every run, so a failure can be reproduced. Values lie
// between -1 and 1, with different noise in each channel, so the side signal is not zero.
void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::int64 seed)
{
    juce::Random random (seed);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
}

// Filters the buffer in place, as a host would, with a shorter last block: 48000 samples in blocks
// of 512 end with one of 384. A negative length means up to the end of the buffer, and start still
// applies.
void processInBlocks (MidSideFilter& filter, juce::AudioBuffer<float>& buffer, int blockSize, int start = 0, int length = -1)
{
    juce::dsp::AudioBlock<float> whole (buffer);
    const auto end = length < 0 ? buffer.getNumSamples() : start + length;

    for (int i = start; i < end; i += blockSize)
        filter.process (whole.getSubBlock ((size_t) i, (size_t) std::min (blockSize, end - i)));
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

// The loops take their bounds from a, so b needs at least as many channels and samples.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}

// Evaluates the Fourier sum of the impulse response at one frequency, which need not fall on an
// FFT bin. At 0 Hz it is the plain sum of the samples; at half the rate, the sum with alternating
// signs.
Complex responseAt (const std::vector<double>& ir, double frequencyHz)
{
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / rate;
    Complex sum;

    for (size_t n = 0; n < ir.size(); ++n)
        sum += ir[n] * std::polar (1.0, -w * (double) n);

    return sum;
}

double decibels (double gain) { return 20.0 * std::log10 (gain); }

/** The side response at dimension 1, from the analogue prototypes of the three side stages,
    warped as trapezoidal filters are: a tilt of +-15.1 dB around 244 Hz (Q 0.47754834), -7.5 dB,
    and a -1.425 dB cookbook bell at 244 x 144 / 275 Hz (Q 0.79903066). */
Complex expectedSideResponse (double frequencyHz)
{
    const auto pi = juce::MathConstants<double>::pi;
    // Maps a frequency to the imaginary axis with the tangent prewarping of the bilinear
    // transform, so that the cutoff lands exactly on j: 244 Hz with a 244 Hz cutoff gives s = j.
    const auto warped = [&] (double cutoffHz) { return Complex (0.0, std::tan (pi * frequencyHz / rate) / std::tan (pi * cutoffHz / rate)); };

    const auto highShelf = [] (Complex s, double q, double a)
    {
        const auto root = std::sqrt (a);
        // The gain is 1 at s = 0, a at s = j and a squared for large s. Dividing by a afterwards
        // turns the 0 to +30.2 dB shelf into a tilt from -15.1 to +15.1 dB that crosses 0 dB at
        // 244 Hz.
        return a * (a * s * s + root / q * s + 1.0) / (s * s + root / q * s + a);
    };

    const auto tiltGain = std::pow (10.0, 15.1 / 20.0);
    const auto tilt = highShelf (warped (244.0), 0.47754834, tiltGain) / tiltGain;

    const auto s = warped (244.0 * 144.0 / 275.0);
    // The square root is needed because the bell's centre gain is a squared: at s = j the fraction
    // reduces to (a / q) / (1 / (a * q)), which is the full -1.425 dB.
    const auto a = std::sqrt (std::pow (10.0, -1.425 / 20.0));
    const auto q = 0.79903066;
    const auto bell = (s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0);

    return tilt * std::pow (10.0, -7.5 / 20.0) * bell;
}
} // namespace

TEST_CASE ("Mid/side filter at dimension 0 passes stereo input unchanged", "[processing][midside]")
{
    // The test runs twice, so a freshly prepared filter must already behave as dimension 0 without
    // being told.
    const auto setExplicitly = GENERATE (false, true);
    CAPTURE (setExplicitly);

    MidSideFilter filter;
    filter.prepare (rate, 512);

    if (setExplicitly)
        filter.setDimension (0.0f);

    juce::AudioBuffer<float> buffer (2, 48000), input;
    fillWithNoise (buffer, 1);
    input.makeCopyOf (buffer);

    processInBlocks (filter, buffer, 512);
    CHECK (largestDifference (buffer, input) < 1.0e-6f);
}

TEST_CASE ("Mid/side filter leaves blocks that are not stereo unchanged", "[processing][midside]")
{
    const auto channels = GENERATE (1, 3);

    MidSideFilter filter;
    filter.prepare (rate, 512);
    // Full dimension, so that any processing of these blocks would show. The comparison below is
    // exact because the samples must not even pass through a mid/side round trip.
    filter.setDimension (1.0f);

    juce::AudioBuffer<float> buffer (channels, 4096), input;
    fillWithNoise (buffer, 2);
    input.makeCopyOf (buffer);

    processInBlocks (filter, buffer, 512);
    CHECK (largestDifference (buffer, input) == 0.0f);
}

TEST_CASE ("Mid/side filter never changes a mono-compatible input", "[processing][midside]")
{
    const auto dimension = GENERATE (0.3f, 1.0f);

    MidSideFilter filter;
    filter.prepare (rate, 512);

    juce::AudioBuffer<float> buffer (2, 24000), input;
    fillWithNoise (buffer, 3);
    // Identical channels make the side signal zero, so whatever the filter does to the side,
    // nothing may reach the output.
    buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    input.makeCopyOf (buffer);

    // The change glides during the block, so the glide is covered too.
    processInBlocks (filter, buffer, 512, 0, 1024);
    filter.setDimension (dimension);
    processInBlocks (filter, buffer, 512, 1024, buffer.getNumSamples() - 1024);

    CHECK (largestDifference (buffer, input) < 1.0e-6f);
}

TEST_CASE ("Mid/side filter at dimension 1 tilts, lowers and dips the side signal only", "[processing][midside]")
{
    MidSideFilter filter;
    filter.prepare (rate, 512);
    filter.setDimension (1.0f);
    // Without the reset the impulse would pass through while the dimension was still gliding, and
    // the measured response would not be that of dimension 1.
    filter.reset();

    // A side-only impulse: left = +0.5, right = -0.5 gives mid 0 and side 1.
    constexpr int length = 65536;
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (1, 0, -0.5f);

    processInBlocks (filter, buffer, 512);

    std::vector<double> side ((size_t) length);
    double largestMid = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // Left minus right turns the input pair into 0.5 - (-0.5) = 1, a unit impulse, so the
        // response needs no scaling. The sum of the channels must stay at zero, which shows that
        // nothing leaks from side to mid.
        side[(size_t) i] = (double) buffer.getSample (0, i) - (double) buffer.getSample (1, i);
        largestMid = std::max (largestMid, std::abs ((double) buffer.getSample (0, i) + (double) buffer.getSample (1, i)));
    }

    CHECK (largestMid < 1.0e-6);

    // The figures that define the stage: -15.1 - 7.5 dB at DC, +15.1 - 7.5 dB at Nyquist.
    CHECK (decibels (std::abs (responseAt (side, 0.0))) == Approx (-22.6).margin (0.01));
    CHECK (decibels (std::abs (responseAt (side, rate / 2.0))) == Approx (7.6).margin (0.01));

    // The points include 244 Hz, where the tilt is at 0 dB, and 127.767 Hz, which is 244 x 144 /
    // 275, where the bell reaches its full depth.
    for (const auto f : { 20.0, 80.0, 127.767, 244.0, 600.0, 2000.0, 8000.0, 20000.0 })
    {
        CAPTURE (f);
        CHECK (decibels (std::abs (responseAt (side, f))) == Approx (decibels (std::abs (expectedSideResponse (f)))).margin (0.01));
    }
}

TEST_CASE ("Mid/side filter glides to a new dimension over 0.05 s", "[processing][midside]")
{
    juce::AudioBuffer<float> input (2, 4 * 48000);
    fillWithNoise (input, 4);

    // Left alone at 0, snapped at once to 1, and gliding from 0 to 1 after one glide length.
    const auto run = [&] (int mode)
    {
        // Each run gets its own filter and the same input, so differences between runs come from
        // the dimension alone.
        MidSideFilter filter;
        filter.prepare (rate, 512);

        if (mode == 1)
        {
            filter.setDimension (1.0f);
            filter.reset();
        }

        juce::AudioBuffer<float> buffer (input);
        // Five blocks of 480 make exactly 2400 samples, so the change in mode 2 falls on a block
        // boundary.
        processInBlocks (filter, buffer, 480, 0, glideSamples);

        if (mode == 2)
            filter.setDimension (1.0f);

        processInBlocks (filter, buffer, 480, glideSamples, buffer.getNumSamples() - glideSamples);
        return buffer;
    };

    // The first comparison covers 8 of the 2400 glide samples, measured against the gap between
    // the two fixed runs. The last starts at 3 s, long after the glide ends at sample 4800.
    const auto atZero = run (0), atOne = run (1), gliding = run (2);

    const auto differenceAt = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
                largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return largest;
    };

    // Just after the change the output is still that of dimension 0 ...
    CHECK (differenceAt (gliding, atZero, glideSamples, glideSamples + 8) < 0.02f * differenceAt (atOne, atZero, glideSamples, glideSamples + 8));
    // ... and once the glide and the filters have settled it is that of dimension 1.
    CHECK (differenceAt (gliding, atOne, 3 * 48000, 4 * 48000) < 1.0e-4f);
}

TEST_CASE ("Mid/side filter gives clean output on silence, DC, noise and rate changes", "[processing][midside]")
{
    // Catch2 runs the body again for each section, so each one starts with a newly prepared
    // filter.
    MidSideFilter filter;
    filter.prepare (rate, 512);
    filter.setDimension (1.0f);

    juce::AudioBuffer<float> buffer (2, 48000);

    SECTION ("silence stays silent")
    {
        buffer.clear();
        processInBlocks (filter, buffer, 512);
        CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) == 0.0f);
    }

    SECTION ("DC on one side settles at the mid plus the lowered side")
    {
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, buffer.getNumSamples());
        buffer.clear (1, 0, buffer.getNumSamples());
        processInBlocks (filter, buffer, 512);

        // With left 1 and right 0, mid and side are equal. The side drops by 22.6 dB, to about
        // 0.074, so left settles near 0.537 and right near 0.463.
        const auto sideAtDc = std::pow (10.0f, -22.6f / 20.0f);
        CHECK (buffer.getSample (0, buffer.getNumSamples() - 1) == Approx (0.5f * (1.0f + sideAtDc)).margin (1.0e-4));
        CHECK (buffer.getSample (1, buffer.getNumSamples() - 1) == Approx (0.5f * (1.0f - sideAtDc)).margin (1.0e-4));
    }

    SECTION ("full-scale noise across rate and dimension changes stays finite")
    {
        for (const auto newRate : { 8000.0, 22050.0, 32000.0, 192000.0, 384000.0 })
        {
            // The same filter object is prepared again for each rate, after use at the previous
            // one.
            filter.prepare (newRate, 512);

            for (int round = 0; round < 6; ++round)
            {
                fillWithNoise (buffer, 10 + round);
                filter.setDimension (round % 2 == 0 ? 1.0f : 0.0f);
                // Block sizes run from 100 to 500, within the prepared 512. The limit of 8 below
                // leaves room above the side's highest steady gain, 7.6 dB or about 2.4 times.
                processInBlocks (filter, buffer, 100 + 80 * round);
                REQUIRE (allFinite (buffer));
                CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) < 8.0f);
            }
        }
    }
}

TEST_CASE ("Mid/side filter processes blocks longer than prepared for as if in pieces", "[processing][midside]")
{
    // Each size is smaller than the 5000-sample block passed in, and 0 covers a filter prepared
    // with no block size at all. The reference is prepared for the whole block.
    const auto preparedSize = GENERATE (0, 100, 512);
    CAPTURE (preparedSize);

    juce::AudioBuffer<float> input (2, 5000);
    fillWithNoise (input, 6);

    MidSideFilter reference, filter;
    reference.prepare (rate, 5000);
    filter.prepare (rate, preparedSize);
    reference.setDimension (0.8f);
    filter.setDimension (0.8f);

    juce::AudioBuffer<float> expected (input), actual (input);
    processInBlocks (reference, expected, 5000);
    processInBlocks (filter, actual, 5000);

    CHECK (largestDifference (actual, expected) < 1.0e-6f);
}

TEST_CASE ("Mid/side filter does not allocate while processing or changing dimension", "[processing][midside][allocation]")
{
    MidSideFilter filter;
    filter.prepare (rate, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    fillWithNoise (buffer, 7);
    juce::dsp::AudioBlock<float> block (buffer);

    // Counting starts after the filter and buffer are set up, so allocations made by prepare are
    // not included.
    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 200; ++i)
    {
        // The target steps through 0, 0.1 and so on to 1, then falls back to 0. It changes every
        // 512 samples, well before a 2400-sample glide could finish.
        filter.setDimension ((float) (i % 11) / 10.0f);
        filter.process (block);
        buffer.applyGain (0.5f);
    }

    // Still inside the counted span, so reset must not allocate either.
    filter.reset();
    REQUIRE (counter.getCount() == 0);
}
