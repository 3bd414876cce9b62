/*
 * Runs signals through the hard clipper and atan shapers, by way of a lookup table and by way of
 * the analytic functions, and compares the two with each other and with results known in closed
 * form. makeShaper gives a shaper with cleared history and no table, makeProductShaper adds the
 * table and prepares it, and shape pushes a whole signal through. Each output depends on the
 * current input and the two before it, so history matters: tests that compare two runs give each
 * its own shaper, and expectations for the first outputs assume a fresh reset.
 */
#include "dsp/ADAAWaveshapers.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using juce::tavo::ADAAAtan;
using juce::tavo::ADAAHardClipper;
using juce::tavo::ADAAWaveshapers;

namespace
{
enum class Shape { hardClipper, atan };

std::unique_ptr<ADAAWaveshapers> makeShaper (Shape shape)
{
    std::unique_ptr<ADAAWaveshapers> shaper;

    if (shape == Shape::hardClipper)
        shaper = std::make_unique<ADAAHardClipper>();
    else
        shaper = std::make_unique<ADAAAtan>();

    shaper->reset();
    return shaper;
}

// The tables the product builds: cubic Hermite, 10001 points.
std::unique_ptr<ADAAWaveshapers> makeProductShaper (Shape shape)
{
    auto shaper = makeShaper (shape);
    // The clipper is flat beyond 1, so a grid to 2 is enough, while atan keeps rising and needs a
    // wider one. With 10001 points the grid steps are 0.0004 and 0.008.
    const auto range = shape == Shape::hardClipper ? 2.0f : 40.0f;
    shaper->initLookupTable (2, 10001, -range, range);
    shaper->prepare (192000.0, 512);
    return shaper;
}

// The signal is taken by value and processed in place, so the caller's vector stays unchanged. The
// shaper keeps its history between calls: a second call carries on from the first.
std::vector<float> shape (ADAAWaveshapers& shaper, std::vector<float> signal, bool analytic = false)
{
    float* channels[] = { signal.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, signal.size());

    if (analytic)
        shaper.processAnalytic (block);
    else
        shaper.process (block);

    return signal;
}

std::vector<float> sine (int length, double cyclesPerSample, double amplitude)
{
    std::vector<float> x ((size_t) length);

    for (int n = 0; n < length; ++n)
        x[(size_t) n] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * cyclesPerSample * n));

    return x;
}
} // namespace

TEST_CASE ("Antiderivative tables match the analytic functions", "[dsp][adaa]")
{
    // The tolerance follows the table type and grid step. The step table (type 0) for atan has
    // cells 0.008 wide where the slope reaches 1, so it can miss f by some thousandths and is
    // allowed 1e-2.
    struct Case { Shape shape; int type; float range; double tolerance; };
    const auto c = GENERATE (Case { Shape::hardClipper, 2, 2.0f, 1.0e-4 }, Case { Shape::atan, 2, 40.0f, 1.0e-4 },
                             Case { Shape::hardClipper, 1, 2.0f, 1.0e-4 }, Case { Shape::atan, 1, 40.0f, 1.0e-3 },
                             Case { Shape::hardClipper, 3, 2.0f, 1.0e-3 }, Case { Shape::atan, 3, 40.0f, 1.0e-4 },
                             Case { Shape::hardClipper, 0, 2.0f, 1.0e-3 }, Case { Shape::atan, 0, 40.0f, 1.0e-2 });

    auto shaper = makeShaper (c.shape);
    shaper->initLookupTable (c.type, 10001, -c.range, c.range);
    // This must stop the test before the next line, because getLookupTable returns null when no
    // table is in use.
    REQUIRE (shaper->isUsingLookupTable());
    const auto& table = *shaper->getLookupTable();

    // The hard clipper is constant past its grid, so the table's extension is exact there too.
    const auto span = c.shape == Shape::hardClipper ? 3.0 : (double) c.range;
    double worst[3] = {};

    for (int i = 0; i <= 60000; ++i)
    {
        // For the clipper the sweep moves 0.0001 at a time, a quarter of a grid cell. Without the
        // small offset every fourth point would fall on a grid point, where interpolation has
        // nothing to do.
        const auto x = -span + 2.0 * span * i / 60000.0 + 1.0e-7;
        worst[0] = std::max (worst[0], std::abs (table.evaluate (x, 0) - shaper->nonlinearFunction (x)));
        worst[1] = std::max (worst[1], std::abs (table.first (x) - shaper->firstAntiderivative (x)));
        worst[2] = std::max (worst[2], std::abs (table.second (x) - shaper->secondAntiderivative (x)));
    }

    INFO ("type " << c.type << " range " << c.range << ": f " << worst[0] << ", F1 " << worst[1] << ", F2 " << worst[2]);
    CHECK (worst[0] <= c.tolerance);
    CHECK (worst[1] <= c.tolerance);
    CHECK (worst[2] <= c.tolerance);
}

TEST_CASE ("Table path follows the analytic path", "[dsp][adaa]")
{
    // The slow sines are the hard cases for difference quotients: at 0.0013 cycles per sample and
    // amplitude 1.9, neighbouring inputs differ by at most 0.016 and by far less near the peaks,
    // so the divisors get very small.
    struct Case { Shape shape; double amplitude; double frequency; };
    const auto c = GENERATE (Case { Shape::hardClipper, 2.0, 0.086 }, Case { Shape::hardClipper, 2.0, 0.147 },
                             Case { Shape::hardClipper, 0.8, 0.01 }, Case { Shape::hardClipper, 1.9, 0.0013 },
                             Case { Shape::atan, 10.0, 0.086 }, Case { Shape::atan, 35.0, 0.147 },
                             Case { Shape::atan, 1.0, 0.003 });

    // Two shapers are needed, since a second run through the same one would start from the history
    // the first left behind.
    auto tabled = makeProductShaper (c.shape);
    auto analytic = makeProductShaper (c.shape);
    const auto input = sine (4096, c.frequency, c.amplitude);
    const auto viaTable = shape (*tabled, input);
    const auto direct = shape (*analytic, input, true);

    double worst = 0.0;
    for (size_t n = 0; n < input.size(); ++n)
        worst = std::max (worst, (double) std::abs (viaTable[n] - direct[n]));

    INFO ("amplitude " << c.amplitude << " at " << c.frequency << " fs: worst difference " << worst);
    CHECK (worst <= 1.0e-4);
}

TEST_CASE ("ADAA shapers settle to f of a constant input", "[dsp][adaa]")
{
    // Only the last case expects different results from the two paths: atan (40) is about 1.5458
    // and atan (100) about 1.5608, well outside either margin.
    struct Case { Shape shape; double input; double expectedFromTable; };
    const auto c = GENERATE (Case { Shape::hardClipper, 0.5, 0.5 }, Case { Shape::hardClipper, -0.3, -0.3 },
                             Case { Shape::hardClipper, 1.5, 1.0 }, Case { Shape::hardClipper, -3.0, -1.0 },
                             Case { Shape::hardClipper, 0.0, 0.0 }, Case { Shape::atan, 0.5, std::atan (0.5) },
                             Case { Shape::atan, -20.0, std::atan (-20.0) },
                             // Past the grid the table holds f at its edge value.
                             Case { Shape::atan, 100.0, std::atan (40.0) });

    const auto analyticExpected = c.shape == Shape::hardClipper ? std::clamp (c.input, -1.0, 1.0) : std::atan (c.input);
    // Once the constant has filled the history, the differences between inputs are zero and the
    // plain quotient would be 0 / 0, so the final sample shows what the shaper does instead of
    // dividing.
    const std::vector<float> input (64, (float) c.input);

    auto tabled = makeProductShaper (c.shape);
    auto analytic = makeProductShaper (c.shape);
    const auto viaTable = shape (*tabled, input);
    const auto direct = shape (*analytic, input, true);

    INFO ("input " << c.input);
    CHECK (viaTable.back() == Approx (c.expectedFromTable).margin (1.0e-4));
    CHECK (direct.back() == Approx (analyticExpected).margin (1.0e-6));
}

// Where f (x) = x, the second antiderivative is x^3 / 6 and the second-order quotient reduces to
// the mean of the three inputs. From zero history, 0.6 gives 2 * (0.036 / 0.6) / 0.6 = 0.2, which
// is 0.6 / 3.
TEST_CASE ("ADAA hard clipper averages three inputs inside its linear range", "[dsp][adaa]")
{
    const auto analytic = GENERATE (false, true);
    auto shaper = makeProductShaper (Shape::hardClipper);

    juce::Random random (21);
    std::vector<float> input (500);
    // The values lie between -0.9 and 0.9, so no input reaches the corners at -1 and 1, where the
    // mean would no longer hold.
    for (auto& x : input)
        x = random.nextFloat() * 1.8f - 0.9f;

    const auto output = shape (*shaper, input, analytic);

    INFO ((analytic ? "analytic" : "table"));
    // Straight after reset the history is zero: x / 3.
    CHECK (output[0] == Approx (input[0] / 3.0f).margin (1.0e-5));
    CHECK (output[1] == Approx ((input[1] + input[0]) / 3.0f).margin (1.0e-5));

    for (size_t n = 2; n < input.size(); ++n)
        REQUIRE (output[n] == Approx ((input[n] + input[n - 1] + input[n - 2]) / 3.0f).margin (1.0e-5));
}

TEST_CASE ("ADAA hard clipper folds far less than a naive clipper", "[dsp][adaa]")
{
    // Bin-exact sines with an odd bin, so every folded harmonic lands on a bin of its own.
    constexpr int order = 13;
    constexpr int length = 1 << order;
    const auto bin = GENERATE (705, 1205); // 0.0861 and 0.1471 of the sample rate
    const auto analytic = GENERATE (false, true);

    // Sums the power in all bins that are not harmonics of the input. With bin 705 the seventh
    // harmonic, 4935, lies above half of 8192 and folds to 3257, which is no multiple of 705 and
    // so is counted.
    const auto foldedPowerDb = [bin] (const std::vector<float>& steady)
    {
        juce::dsp::FFT fft (order);
        // The transform works in place and needs room for twice its size; the magnitudes end up at
        // the start of the buffer.
        std::vector<float> data (2 * length, 0.0f);
        std::copy (steady.begin(), steady.end(), data.begin());
        fft.performFrequencyOnlyForwardTransform (data.data());

        std::vector<bool> isHarmonic (length / 2 + 1, false);
        for (long m = 1; m * bin < length / 2; ++m)
            isHarmonic[(size_t) (m * bin)] = true;

        double folded = 0.0;
        // Starting at 1 leaves out the constant component, which is not folding.
        for (int k = 1; k <= length / 2; ++k)
            if (! isHarmonic[(size_t) k])
                folded += juce::square ((double) data[(size_t) k]);

        // The tiny addend keeps the logarithm finite if nothing folded at all.
        return 10.0 * std::log10 (folded + 1.0e-30);
    };

    // Two FFT lengths are made, and only the second is measured, so the shaper's start from zero
    // history stays out of the result. A whole number of cycles fits each length, so no window is
    // needed.
    auto input = sine (2 * length, (double) bin / length, 2.0);
    auto naive = input;
    for (auto& x : naive)
        x = std::clamp (x, -1.0f, 1.0f);

    auto shaper = makeProductShaper (Shape::hardClipper);
    const auto shaped = shape (*shaper, input, analytic);

    const auto naiveDb = foldedPowerDb ({ naive.begin() + length, naive.end() });
    const auto adaaDb = foldedPowerDb ({ shaped.begin() + length, shaped.end() });

    INFO ((analytic ? "analytic" : "table") << " at bin " << bin << ": naive " << naiveDb << " dB, ADAA " << adaaDb << " dB");
    // A drop of 15 dB means about 1/32 of the naive clipper's folded power.
    CHECK (adaaDb <= naiveDb - 15.0);
}

TEST_CASE ("ADAA lookup table requests", "[dsp][adaa]")
{
    SECTION ("invalid requests leave the analytic path in use")
    {
        // The cases are an empty range, a reversed range, a single point, and a type above and one
        // below the valid ones.
        struct Case { int type, points; float lower, upper; };
        const auto c = GENERATE (Case { 2, 10001, 1.0f, 1.0f }, Case { 2, 10001, 2.0f, -2.0f }, Case { 2, 1, -2.0f, 2.0f },
                                 Case { 4, 10001, -2.0f, 2.0f }, Case { -1, 10001, -2.0f, 2.0f });

        auto shaper = makeShaper (Shape::atan);
        // A valid table comes first, so the test also shows that an invalid request drops the
        // table already in use rather than keeping it.
        shaper->initLookupTable (2, 101, -4.0f, 4.0f);
        REQUIRE (shaper->isUsingLookupTable());

        shaper->initLookupTable (c.type, c.points, c.lower, c.upper);
        REQUIRE_FALSE (shaper->isUsingLookupTable());
        REQUIRE (shaper->getLookupTable() == nullptr);

        shaper->prepare (48000.0, 64);
        auto reference = makeShaper (Shape::atan);
        reference->prepare (48000.0, 64);
        const auto input = sine (256, 0.05, 8.0);
        // The comparison is exact: without a table, process must give the same bits as
        // processAnalytic.
        REQUIRE (shape (*shaper, input) == shape (*reference, input, true));
    }

    SECTION ("thresholds: a grid step for step tables, 1e-5 otherwise")
    {
        auto shaper = makeShaper (Shape::hardClipper);
        shaper->initLookupTable (0, 10001, -2.0f, 2.0f);
        REQUIRE (shaper->getTableThreshold() == Approx (0.0004));
        // The grid step here is 0.002 / 10000 = 2e-7, below the floor, so 1e-5 applies even to a
        // step table.
        shaper->initLookupTable (0, 10001, -1.0e-3f, 1.0e-3f);
        REQUIRE (shaper->getTableThreshold() == Approx (1.0e-5));
        shaper->initLookupTable (3, 10001, -2.0f, 2.0f);
        REQUIRE (shaper->getTableThreshold() == Approx (1.0e-5));
    }
}

TEST_CASE ("ADAA shapers survive reset before prepare and empty preparation", "[dsp][adaa]")
{
    const auto kind = GENERATE (Shape::hardClipper, Shape::atan);

    auto shaper = makeShaper (kind); // resets before any prepare
    shaper->initLookupTable (2, 10001, -2.0f, 2.0f);
    shaper->reset();

    // From zero history the first output is 2 (F2(x) / x - F1(0)) / x.
    const auto firstOutput = 2.0 * (shaper->secondAntiderivative (0.3) / 0.3 - shaper->firstAntiderivative (0.0)) / 0.3;

    SECTION ("processing straight after construction and reset")
    {
        // For the clipper this comes to 2 * (0.0045 / 0.3) / 0.3 = 0.1, a third of the input.
        auto out = shape (*shaper, { 0.3f });
        REQUIRE (out[0] == Approx (firstOutput).margin (1.0e-5));
    }

    SECTION ("a maximum block size of 0 and an empty block")
    {
        shaper->prepare (48000.0, 0);
        juce::AudioBuffer<float> buffer (2, 4);
        // Two channels without samples; processing it must leave the history at zero, or the
        // single sample below would give another result.
        auto empty = juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, 0);
        shaper->process (empty);
        shaper->processAnalytic (empty);
        REQUIRE (shape (*shaper, { 0.3f })[0] == Approx (firstOutput).margin (1.0e-5));
    }
}

TEST_CASE ("ADAA shapers keep separate history per channel", "[dsp][adaa]")
{
    auto shaper = makeProductShaper (Shape::atan);
    auto mono = makeProductShaper (Shape::atan);

    const auto left = sine (300, 0.03, 5.0);
    const auto right = sine (300, 0.11, 2.0);
    juce::AudioBuffer<float> buffer (2, 100);
    std::vector<float> outRight;

    for (int start = 0; start < 300; start += 100)
    {
        buffer.copyFrom (0, 0, left.data() + start, 100);
        buffer.copyFrom (1, 0, right.data() + start, 100);
        juce::dsp::AudioBlock<float> block (buffer);
        shaper->process (block);
        outRight.insert (outRight.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 100);
    }

    // Exact equality covers two things at once: the left channel must not leak into the right, and
    // three blocks of 100 must give the same result as one of 300.
    REQUIRE (outRight == shape (*mono, right));
}

TEST_CASE ("ADAA shapers do not allocate while processing", "[dsp][adaa]")
{
    const auto kind = GENERATE (Shape::hardClipper, Shape::atan);
    auto shaper = makeProductShaper (kind);

    // The buffers and the shaper are built before the counter starts, so their own memory is not
    // counted.
    juce::AudioBuffer<float> stereo (2, 512), mono (1, 64);
    juce::Random random (9);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            stereo.setSample (ch, i, random.nextFloat() * 6.0f - 3.0f);
    mono.clear();

    zendro::test::ScopedAllocationCounter counter;

    for (int b = 0; b < 20; ++b)
    {
        juce::dsp::AudioBlock<float> block (stereo), monoBlock (mono);
        shaper->process (block);
        shaper->processAnalytic (block);
        shaper->process (monoBlock);
    }

    shaper->reset();
    shaper->prepare (48000.0, 512); // history already sized: no new memory

    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("ADAA shapers recover from non-finite input within three samples", "[dsp][adaa]")
{
    const auto kind = GENERATE (Shape::hardClipper, Shape::atan);
    const auto analytic = GENERATE (false, true);
    const auto bad = GENERATE (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity());

    auto shaper = makeProductShaper (kind);
    auto reference = makeProductShaper (kind);
    auto input = sine (64, 0.05, 1.5);
    // The clean run comes first, while input is still intact; the bad sample is written only
    // afterwards.
    const auto clean = shape (*reference, input, analytic);
    input[20] = bad;
    const auto output = shape (*shaper, input, analytic);

    INFO ((analytic ? "analytic" : "table") << ", bad sample " << bad);
    // The bad sample at 20 is the current input for output 20 and history for 21 and 22, so 23 is
    // the first output free of it. NaN spreads through arithmetic, so nothing computed from it may
    // survive that long; a NaN output would fail the comparison.
    for (size_t n = 23; n < input.size(); ++n)
        REQUIRE (output[n] == Approx (clean[n]).margin (1.0e-6));
}
