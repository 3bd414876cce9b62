/*
 * Runs short signals through the word-length reducer and compares output with input, exactly where
 * the noise can be predicted and statistically where only its spectrum or amount matters.
 * makeDither applies the settings and then prepares, and run processes a by-value copy, so the
 * caller's input stays intact as the reference. The Dither itself goes to run by reference: its
 * silence count, noise generator and error history carry over between calls, which the silence
 * case depends on.
 */
#include "dsp/dither/Dither.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using juce::tavo::Dither;

namespace
{
Dither makeDither (int mode, int bits, bool silenceSwitch, double rate = 48000.0)
{
    Dither dither;
    dither.setMode (mode);
    dither.setBitDepth (bits);
    dither.setSilenceSwitch (silenceSwitch);
    dither.prepare (rate);
    return dither;
}

std::vector<float> run (Dither& dither, std::vector<float> samples)
{
    float* channels[] = { samples.data() };
    dither.process (juce::dsp::AudioBlock<float> (channels, 1, samples.size()));
    return samples;
}

std::vector<float> lowLevelNoise (int numSamples, float amplitude)
{
    // The fixed seed makes each call return the same sequence scaled by amplitude, so a failure
    // repeats. The values lie between -amplitude and +amplitude.
    juce::Random random (1234);
    std::vector<float> x ((size_t) numSamples);

    for (auto& v : x)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);

    return x;
}
} // namespace

TEST_CASE ("Dither mode 0 leaves the block bit-identical", "[dsp][dither]")
{
    auto dither = makeDither (Dither::none, 16, true);
    auto input = lowLevelNoise (1000, 3.0f);
    input[3] = std::numeric_limits<float>::quiet_NaN();
    const auto output = run (dither, input);
    // NaN is unequal to itself, so only a comparison of the bytes can accept it as unchanged.
    REQUIRE (std::memcmp (input.data(), output.data(), input.size() * sizeof (float)) == 0);
}

TEST_CASE ("Dither lands every sample on the grid inside [-1, 1 - step]", "[dsp][dither]")
{
    const auto mode = GENERATE (1, 2, 3);
    const auto bits = GENERATE (16, 24);
    CAPTURE (mode, bits);

    auto dither = makeDither (mode, bits, false);
    // At 16 bits this is 2^-15 = 1/32768. Being a power of two, it keeps 1 - step and the
    // divisions below exact in float.
    const auto step = std::ldexp (1.0f, -(bits - 1));
    REQUIRE (dither.getStepSize() == step);

    auto input = lowLevelNoise (4000, 0.9f);
    // At 16 bits 1.0 is 32768 steps. Noise of a full step down still leaves 32767, so the expected
    // value is certain whatever is drawn. The two overloads after it leave large clipping errors
    // for the feedback in mode 3.
    input[0] = 1.0f;
    input[1] = -1.5f;
    input[2] = 1.5f;
    const auto output = run (dither, input);

    // Full scale comes out as the largest grid value; anything below -1 as -1.
    REQUIRE (output[0] == 1.0f - step);
    REQUIRE (output[1] == -1.0f);
    REQUIRE (output[2] == 1.0f - step);

    // TPDF adds at most one step and rounding half a step; error feedback adds at most
    // sum |h| x 2 steps on top (the error history is limited to 2 steps).
    auto feedback = 0.0f;

    for (auto h : dither.getNoiseShapingFilter (dither.getFilterIndex()))
        feedback += std::abs (h);

    const auto maxError = (mode == 3 ? 1.5f + 2.0f * feedback : 1.5f) * step;

    for (size_t i = 0; i < output.size(); ++i)
    {
        const auto steps = output[i] / step;
        REQUIRE (steps == std::round (steps));
        REQUIRE (output[i] >= -1.0f);
        REQUIRE (output[i] <= 1.0f - step);

        if (i >= 3)
            REQUIRE (std::abs (output[i] - input[i]) <= maxError);
    }
}

TEST_CASE ("Dither draws the same fixed-seed sequence on every instance", "[dsp][dither]")
{
    // Reference: the 32-bit xorshift (13, 17, 5) from 0x12345678, two draws per TPDF sample.
    std::uint32_t s = 0x12345678u;
    // The state is captured by reference, so it runs on through the whole block as the generator
    // must. Each draw lies between -0.5 and 0.5, and the sum of two has a triangular density
    // between -1 and 1.
    const auto draw = [&s]
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (float) s * (1.0f / 4294967296.0f) - 0.5f;
    };

    auto first = makeDither (Dither::triangular, 16, false);
    auto second = makeDither (Dither::triangular, 16, false);
    const std::vector<float> input (1000, 0.25f);
    const auto a = run (first, input);
    const auto b = run (second, input);
    REQUIRE (a == b);

    const auto step = 1.0f / 32768.0f;

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto u1 = draw();
        const auto u2 = draw();
        // 0.25 is exactly 8192 steps, so the noise alone decides the result: a sum of -0.7 gives
        // floor (8191.8) = 8191 steps, 0.2 gives 8192 and 0.6 gives 8193.
        REQUIRE (a[i] == std::floor ((0.25f + (u1 + u2) * step) / step + 0.5f) * step);
    }
}

TEST_CASE ("Dither stops its noise after half a second of silence and restarts at once", "[dsp][dither]")
{
    const auto mode = GENERATE (1, 2, 3);
    CAPTURE (mode);

    auto dither = makeDither (mode, 16, true);
    REQUIRE (dither.getSilenceLimitInSamples() == 24000);

    auto output = run (dither, std::vector<float> (48000, 0.0f));
    auto noisy = 0;

    // Triangular noise exceeds half a step in a quarter of the samples, about 6000 here in mode 1,
    // so 1000 is a loose lower bound.
    for (int i = 0; i < 24000; ++i)
        noisy += output[(size_t) i] != 0.0f ? 1 : 0;

    REQUIRE (noisy > 1000);

    for (int i = 24000; i < 48000; ++i)
        if (output[(size_t) i] != 0.0f)
            FAIL ("noise after the silence limit at sample " << i);

    // Just below half a step stays silent; half a step (2^-16 at 16 bits) restarts the noise.
    std::vector<float> input (2000, 0.0f);
    input[0] = std::nextafter (std::ldexp (1.0f, -16), 0.0f);
    output = run (dither, input);

    for (size_t i = 1; i < output.size(); ++i)
        REQUIRE (output[i] == 0.0f);

    input[0] = std::ldexp (1.0f, -16);
    output = run (dither, input);
    noisy = 0;

    for (size_t i = 1; i < output.size(); ++i)
        noisy += output[i] != 0.0f ? 1 : 0;

    REQUIRE (noisy > 100);

    SECTION ("without the silence switch the noise never stops")
    {
        // The 30000 zeros exceed the limit of 24000, so the samples from 25000 on would be silent
        // if the switch still counted.
        dither.setSilenceSwitch (false);
        output = run (dither, std::vector<float> (30000, 0.0f));
        noisy = 0;

        for (size_t i = 25000; i < output.size(); ++i)
            noisy += output[i] != 0.0f ? 1 : 0;

        REQUIRE (noisy > 100);
    }
}

TEST_CASE ("Dither mode 2 noise is high-passed and mode 1 noise is white", "[dsp][dither]")
{
    struct Case { int mode; double minCorrelation, maxCorrelation; };
    // For noise made as the difference of neighbouring uniform draws, the lag-one product is -1/12
    // of a squared step and the power is 2/12 plus 1/12 from rounding: a ratio of -1/3, inside the
    // range for mode 2.
    const auto c = GENERATE (Case { 1, -0.05, 0.05 }, Case { 2, -0.45, -0.2 });
    CAPTURE (c.mode);

    auto dither = makeDither (c.mode, 16, false);
    const auto input = lowLevelNoise (200000, 0.3f);
    const auto output = run (dither, input);

    double sum = 0.0, power = 0.0, lagOne = 0.0;

    for (size_t i = 0; i < input.size(); ++i)
    {
        const double e = output[i] - input[i];
        sum += e;
        power += e * e;

        if (i > 0)
            lagOne += e * (output[i - 1] - input[i - 1]);
    }

    const auto n = (double) input.size();
    const auto step = 1.0 / 32768.0;
    // TPDF leaves the quantisation error without bias.
    REQUIRE (std::abs (sum / n) < 0.01 * step);
    REQUIRE (lagOne / power > c.minCorrelation);
    REQUIRE (lagOne / power < c.maxCorrelation);
}

TEST_CASE ("Dither mode 3 pushes the noise away from the ear's most sensitive region", "[dsp][dither]")
{
    const auto rate = GENERATE (44100.0, 48000.0, 96000.0);
    CAPTURE (rate);

    auto dither = makeDither (Dither::noiseShapedTriangular, 16, false, rate);

    for (int i = 0; i < Dither::numNoiseShapingFilters; ++i)
        for (auto h : dither.getNoiseShapingFilter (i))
            REQUIRE (std::isfinite (h));

    constexpr int order = 12, size = 1 << order;
    constexpr int numSegments = 16;
    const auto input = lowLevelNoise (size * numSegments, 0.01f);
    const auto output = run (dither, input);

    juce::dsp::FFT fft (order);
    std::vector<double> spectrum (size / 2, 0.0);
    std::vector<float> data (2 * size);

    for (int segment = 0; segment < numSegments; ++segment)
    {
        std::fill (data.begin(), data.end(), 0.0f);

        for (int i = 0; i < size; ++i)
        {
            const auto k = (size_t) (segment * size + i);
            // The Hann window limits leakage, which would otherwise carry the strong
            // high-frequency noise into the quiet band under test.
            const auto window = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / size);
            data[(size_t) i] = (output[k] - input[k]) * window;
        }

        fft.performFrequencyOnlyForwardTransform (data.data());

        for (int b = 0; b < size / 2; ++b)
            spectrum[(size_t) b] += (double) data[(size_t) b] * data[(size_t) b];
    }

    const auto bandPower = [&] (double lowHz, double highHz)
    {
        // At 48000 Hz a bin is 11.7 Hz wide, so 2500 to 4500 Hz covers bins 213 up to but not
        // including 384. Dividing by their number lets bands of different width be compared.
        const auto first = (int) (lowHz / rate * size), last = (int) (highHz / rate * size);
        double p = 0.0;

        for (int b = first; b < last; ++b)
            p += spectrum[(size_t) b];

        return p / (last - first);
    };

    const auto sensitive = bandPower (2500.0, 4500.0);
    const auto high = bandPower (15000.0, 19000.0);
    REQUIRE (10.0 * std::log10 (high / sensitive) > 6.0);
}

TEST_CASE ("Dither keeps non-finite samples out of its error feedback", "[dsp][dither]")
{
    auto dither = makeDither (Dither::noiseShapedTriangular, 16, false);
    auto input = lowLevelNoise (1000, 0.1f);
    // In a recursive filter a single NaN would reach every later output, so the check below covers
    // the samples after the two bad ones.
    input[10] = std::numeric_limits<float>::quiet_NaN();
    input[11] = std::numeric_limits<float>::infinity();
    const auto output = run (dither, input);

    for (size_t i = 12; i < output.size(); ++i)
        REQUIRE (std::isfinite (output[i]));
}

TEST_CASE ("Dither processes two channels only and nothing before prepare", "[dsp][dither]")
{
    Dither unprepared;
    unprepared.setMode (Dither::triangular);
    juce::AudioBuffer<float> buffer (3, 64);
    buffer.clear();
    unprepared.process (juce::dsp::AudioBlock<float> (buffer));
    REQUIRE (buffer.getMagnitude (0, 64) == 0.0f);

    auto dither = makeDither (Dither::triangular, 16, false);
    dither.process (juce::dsp::AudioBlock<float> (buffer));
    REQUIRE (buffer.getMagnitude (0, 0, 64) > 0.0f);
    REQUIRE (buffer.getMagnitude (1, 0, 64) > 0.0f);
    REQUIRE (buffer.getMagnitude (2, 0, 64) == 0.0f);

    juce::AudioBuffer<float> empty (2, 0);
    dither.process (juce::dsp::AudioBlock<float> (empty));
}

TEST_CASE ("Dither does not allocate while processing", "[dsp][dither][realtime]")
{
    auto dither = makeDither (Dither::highPassedTriangular, 16, true);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);

    // Counting starts after the buffer and the instance exist, so it covers just the calls in the
    // loop: changing mode and bit depth, processing and resetting.
    zendro::test::ScopedAllocationCounter counter;

    for (int mode = 1; mode <= 3; ++mode)
    {
        dither.setMode (mode);
        dither.setBitDepth (mode == 2 ? 24 : 16);
        dither.process (block);
        dither.reset();
    }

    REQUIRE (counter.getCount() == 0);
}
