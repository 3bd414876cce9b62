/*
 * Tests the hard clipper and atan shapers, whose output is computed from antiderivatives of f and
 * the two previous inputs, either analytically or through a lookup table. Most tests take a shaper
 * from makeProductShaper(), feed it a signal and compare the output with the analytic path, a
 * closed form or a second shaper. Since processing changes a shaper's history, two results are
 * comparable only when both start from the same state. The last test rebuilds the table and the
 * sample loop in plain form and demands identical bits from the fast path.
 */
#include "dsp/saturation/ADAAWaveshapers.h"
#include "dsp/saturation/ShaperTestHelpers.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using juce::tavo::ADAAAtan;
using juce::tavo::ADAAHardClipper;
using juce::tavo::ADAAWaveshapers;
using zendro::test::shape;

namespace
{
// Code below treats whatever is not hardClipper as atan, so a new value needs its own branch in
// makeShaper() and wherever a table range is chosen.
enum class Shape { hardClipper, atan };

// Returns a shaper that has been reset but neither prepared nor given a table; callers that need
// those do it themselves.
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
    // With 10001 points the grid step is 4 / 10000 = 0.0004 for the clipper and 80 / 10000 = 0.008
    // for atan. The bit-for-bit test builds its own table from the same ranges and point count, so
    // they must change together.
    const auto range = shape == Shape::hardClipper ? 2.0f : 40.0f;
    shaper->initLookupTable (2, 10001, -range, range);
    shaper->prepare (192000.0, 512);
    return shaper;
}


// Frequency is in cycles per sample: 0.05 gives a period of 20 samples. The phase starts at 0, so
// the first sample is 0 and matches a cleared history.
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
    struct Case { Shape shape; int type; float range; double tolerance; };
    // GENERATE reruns the whole test for each case. Tolerances follow the table type and grid
    // step: a type 0 table for atan holds values over 0.008, and as the slope of atan is at most
    // 1, f can be off by up to 0.008, within 1e-2.
    const auto c = GENERATE (Case { Shape::hardClipper, 2, 2.0f, 1.0e-4 }, Case { Shape::atan, 2, 40.0f, 1.0e-4 },
                             Case { Shape::hardClipper, 1, 2.0f, 1.0e-4 }, Case { Shape::atan, 1, 40.0f, 1.0e-3 },
                             Case { Shape::hardClipper, 3, 2.0f, 1.0e-3 }, Case { Shape::atan, 3, 40.0f, 1.0e-4 },
                             Case { Shape::hardClipper, 0, 2.0f, 1.0e-3 }, Case { Shape::atan, 0, 40.0f, 1.0e-2 });

    auto shaper = makeShaper (c.shape);
    shaper->initLookupTable (c.type, 10001, -c.range, c.range);
    REQUIRE (shaper->isUsingLookupTable());
    const auto& table = *shaper->getLookupTable();

    // The hard clipper is constant past its grid, so the table's extension is exact there too.
    const auto span = c.shape == Shape::hardClipper ? 3.0 : (double) c.range;
    double worst[3] = {};

    for (int i = 0; i <= 60000; ++i)
    {
        // The shift of 1e-7 keeps samples off the grid points, where interpolation error vanishes.
        // Without it every fourth clipper sample would hit one, as the sample spacing is 1e-4 and
        // the grid step 4e-4.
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
    struct Case { Shape shape; double amplitude; double frequency; };
    // Amplitudes stay within the grids of 2 and 40. The slow sines are demanding because
    // neighbouring inputs are close: at 1.9 and 0.0013 they differ by at most about 0.0155, and
    // dividing by small differences magnifies table error.
    const auto c = GENERATE (Case { Shape::hardClipper, 2.0, 0.086 }, Case { Shape::hardClipper, 2.0, 0.147 },
                             Case { Shape::hardClipper, 0.8, 0.01 }, Case { Shape::hardClipper, 1.9, 0.0013 },
                             Case { Shape::atan, 10.0, 0.086 }, Case { Shape::atan, 35.0, 0.147 },
                             Case { Shape::atan, 1.0, 0.003 });

    auto tabled = makeProductShaper (c.shape);
    // This one carries a table as well; the third argument of shape() selects the analytic path.
    // Separate objects are needed so that neither run sees the other's history.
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
    struct Case { Shape shape; double input; double expectedFromTable; };
    // The last case is where the two paths part: the table gives atan(40), about 1.5458, and the
    // analytic path atan(100), about 1.5608.
    const auto c = GENERATE (Case { Shape::hardClipper, 0.5, 0.5 }, Case { Shape::hardClipper, -0.3, -0.3 },
                             Case { Shape::hardClipper, 1.5, 1.0 }, Case { Shape::hardClipper, -3.0, -1.0 },
                             Case { Shape::hardClipper, 0.0, 0.0 }, Case { Shape::atan, 0.5, std::atan (0.5) },
                             Case { Shape::atan, -20.0, std::atan (-20.0) },
                             // Past the grid the table holds f at its edge value.
                             Case { Shape::atan, 100.0, std::atan (40.0) });

    const auto analyticExpected = c.shape == Shape::hardClipper ? std::clamp (c.input, -1.0, 1.0) : std::atan (c.input);
    // From the third sample on, the current input and both previous ones are equal, so the
    // differences are zero and the output must come from the fallback that evaluates f directly.
    const std::vector<float> input (64, (float) c.input);

    auto tabled = makeProductShaper (c.shape);
    auto analytic = makeProductShaper (c.shape);
    const auto viaTable = shape (*tabled, input);
    const auto direct = shape (*analytic, input, true);

    INFO ("input " << c.input);
    CHECK (viaTable.back() == Approx (c.expectedFromTable).margin (1.0e-4));
    CHECK (direct.back() == Approx (analyticExpected).margin (1.0e-6));
}

TEST_CASE ("ADAA hard clipper averages three inputs inside its linear range", "[dsp][adaa]")
{
    const auto analytic = GENERATE (false, true);
    auto shaper = makeProductShaper (Shape::hardClipper);

    juce::Random random (21);
    std::vector<float> input (500);
    // Inputs lie between -0.9 and 0.9, short of the clipping point at 1, so the averaging rule
    // holds throughout. The fixed seed makes failures repeatable.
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

    // Returns the power, in dB, that is not at a true harmonic of the input. The argument must
    // hold one period-exact window of `length` samples, or leakage would count as folding.
    const auto foldedPowerDb = [bin] (const std::vector<float>& steady)
    {
        juce::dsp::FFT fft (order);
        // The JUCE transform works in place and needs twice the FFT size; the first half holds the
        // input and afterwards the magnitudes.
        std::vector<float> data (2 * length, 0.0f);
        std::copy (steady.begin(), steady.end(), data.begin());
        fft.performFrequencyOnlyForwardTransform (data.data());

        // Marks the harmonics below half the sample rate. For bin 705 these are 705 to 3525; the
        // 7th, at 4935, folds to 8192 - 4935 = 3257, which is no multiple of 705 and so counts as
        // folded.
        std::vector<bool> isHarmonic (length / 2 + 1, false);
        for (long m = 1; m * bin < length / 2; ++m)
            isHarmonic[(size_t) (m * bin)] = true;

        double folded = 0.0;
        // Starting at 1 leaves out DC. The tiny constant added below keeps the logarithm finite if
        // nothing folded.
        for (int k = 1; k <= length / 2; ++k)
            if (! isHarmonic[(size_t) k])
                folded += juce::square ((double) data[(size_t) k]);

        return 10.0 * std::log10 (folded + 1.0e-30);
    };

    // Two windows are generated and only the second is measured, so the start from zero history
    // stays out of the spectrum. `length` samples contain exactly `bin` cycles, which makes any
    // such window periodic.
    auto input = sine (2 * length, (double) bin / length, 2.0);
    auto naive = input;
    for (auto& x : naive)
        x = std::clamp (x, -1.0f, 1.0f);

    auto shaper = makeProductShaper (Shape::hardClipper);
    const auto shaped = shape (*shaper, input, analytic);

    const auto naiveDb = foldedPowerDb ({ naive.begin() + length, naive.end() });
    const auto adaaDb = foldedPowerDb ({ shaped.begin() + length, shaped.end() });

    INFO ((analytic ? "analytic" : "table") << " at bin " << bin << ": naive " << naiveDb << " dB, ADAA " << adaaDb << " dB");
    // 15 dB less means the folded power is at most about 1/32 of the naive clipper's.
    CHECK (adaaDb <= naiveDb - 15.0);
}

TEST_CASE ("ADAA lookup table requests", "[dsp][adaa]")
{
    SECTION ("invalid requests leave the analytic path in use")
    {
        struct Case { int type, points; float lower, upper; };
        // In order: an empty range, a reversed range, a single point, and table types above and
        // below the accepted ones.
        const auto c = GENERATE (Case { 2, 10001, 1.0f, 1.0f }, Case { 2, 10001, 2.0f, -2.0f }, Case { 2, 1, -2.0f, 2.0f },
                                 Case { 4, 10001, -2.0f, 2.0f }, Case { -1, 10001, -2.0f, 2.0f });

        auto shaper = makeShaper (Shape::atan);
        // A working table comes first, so the test shows that a rejected request also drops the
        // table already in place.
        shaper->initLookupTable (2, 101, -4.0f, 4.0f);
        REQUIRE (shaper->isUsingLookupTable());

        shaper->initLookupTable (c.type, c.points, c.lower, c.upper);
        REQUIRE_FALSE (shaper->isUsingLookupTable());
        REQUIRE (shaper->getLookupTable() == nullptr);

        shaper->prepare (48000.0, 64);
        auto reference = makeShaper (Shape::atan);
        reference->prepare (48000.0, 64);
        const auto input = sine (256, 0.05, 8.0);
        // Exact equality is intended: without a table, process must run the same arithmetic as the
        // analytic path of a shaper that never had one.
        REQUIRE (shape (*shaper, input) == shape (*reference, input, true));
    }

    SECTION ("thresholds: a grid step for step tables, 1e-5 otherwise")
    {
        auto shaper = makeShaper (Shape::hardClipper);
        shaper->initLookupTable (0, 10001, -2.0f, 2.0f);
        // The range of 4 over 10000 intervals gives 0.0004. The next request has a step of 2e-3 /
        // 10000 = 2e-7, which is raised to the floor of 1e-5.
        REQUIRE (shaper->getTableThreshold() == Approx (0.0004));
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
        auto out = shape (*shaper, { 0.3f });
        REQUIRE (out[0] == Approx (firstOutput).margin (1.0e-5));
    }

    SECTION ("a maximum block size of 0 and an empty block")
    {
        shaper->prepare (48000.0, 0);
        juce::AudioBuffer<float> buffer (2, 4);
        // The sub-block has two channels and no samples. Processing it on either path must leave
        // the history at zero, or the first output checked below would change.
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
        // process overwrites the buffer, so both channels are refilled for each block of 100.
        buffer.copyFrom (0, 0, left.data() + start, 100);
        buffer.copyFrom (1, 0, right.data() + start, 100);
        juce::dsp::AudioBlock<float> block (buffer);
        shaper->process (block);
        outRight.insert (outRight.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 100);
    }

    // Left and right differ in frequency and level, so history shared between channels would alter
    // the result. Exact equality also requires the history to carry over the block borders at 100
    // and 200.
    REQUIRE (outRight == shape (*mono, right));
}

TEST_CASE ("ADAA shapers do not allocate while processing", "[dsp][adaa]")
{
    const auto kind = GENERATE (Shape::hardClipper, Shape::atan);
    auto shaper = makeProductShaper (kind);

    // Buffers are created and filled before the counter starts, since their own memory would
    // otherwise be counted.
    juce::AudioBuffer<float> stereo (2, 512), mono (1, 64);
    juce::Random random (9);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            stereo.setSample (ch, i, random.nextFloat() * 6.0f - 3.0f);
    mono.clear();

    // Counting runs from here to the final check. Code added in between must not allocate, which
    // rules out shape() with its returned vector.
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
    // The clean run has to come before the bad sample is written, as both runs share one input
    // vector.
    const auto clean = shape (*reference, input, analytic);
    input[20] = bad;
    const auto output = shape (*shaper, input, analytic);

    INFO ((analytic ? "analytic" : "table") << ", bad sample " << bad);
    // An output depends on its own input and the two before it, so sample 20 can affect outputs
    // 20, 21 and 22. From 23 on nothing of it may remain.
    for (size_t n = 23; n < input.size(); ++n)
        REQUIRE (output[n] == Approx (clean[n]).margin (1.0e-6));
}

namespace
{
// The straightforward form of a cubic Hermite table and of the shaping loop: separate coefficient
// arrays, floor for the segment, the edge antiderivatives evaluated on every call, one sample at
// a time. The shapers' fast path must give exactly the same numbers.
struct ReferenceHermiteTable
{
    // Fills the table in dependent steps: node values and slopes, segment coefficients, running
    // integrals, then the two constants. `reciprocal` reads the member h, so h must stay declared
    // before it.
    ReferenceHermiteTable (const ADAAWaveshapers& shaper, int count, double lo, double hi)
        : n (count), lower (lo), upper (hi), h ((hi - lo) / (double) (count - 1)), reciprocal (1.0 / h)
    {
        for (int i = 0; i < n; ++i)
        {
            // Node positions are computed from the index instead of by repeated addition, so
            // rounding does not build up along the grid.
            y.push_back (shaper.nonlinearFunction (lower + (double) i * h));
            m.push_back (shaper.firstDerivative (lower + (double) i * h));
        }

        for (int i = 0; i + 1 < n; ++i)
        {
            // s is the mean slope of the segment; c and d make the cubic meet the value and slope
            // at its right end. With h = 1, values 0 and 1 and slopes 1 and 0, s = 1, c = 1 and d
            // = -1: the cubic ends at 1 + 1 - 1 = 1 with slope 1 + 2 - 3 = 0.
            const auto s = (y[(size_t) i + 1] - y[(size_t) i]) / h;
            a.push_back (y[(size_t) i]);
            b.push_back (m[(size_t) i]);
            c.push_back ((3.0 * s - 2.0 * m[(size_t) i] - m[(size_t) i + 1]) / h);
            d.push_back ((m[(size_t) i] + m[(size_t) i + 1] - 2.0 * s) / (h * h));
        }

        i1.assign ((size_t) n, 0.0);
        i2.assign ((size_t) n, 0.0);
        const auto h2 = h * h, h3 = h2 * h, h4 = h3 * h, h5 = h4 * h;

        for (size_t i = 0; i + 1 < (size_t) n; ++i)
        {
            // i1 and i2 hold the first and second integrals from the lower edge to each node. Both
            // start at 0 there, and each step adds the segment's exact integral.
            i1[i + 1] = i1[i] + a[i] * h + b[i] * h2 / 2.0 + c[i] * h3 / 3.0 + d[i] * h4 / 4.0;
            i2[i + 1] = i2[i] + i1[i] * h + a[i] * h2 / 2.0 + b[i] * h3 / 6.0 + c[i] * h4 / 12.0 + d[i] * h5 / 20.0;
        }

        // The running integrals are zero at the lower edge, while the shaper's antiderivatives
        // have their own constants. Matching at x = 0 fixes both, and k1 * x vanishes there, so k2
        // can be read off directly.
        k1 = shaper.firstAntiderivative (0.0) - evaluate (0.0, 1);
        k2 = shaper.secondAntiderivative (0.0) - evaluate (0.0, 2);
    }

    double inside (double x, int order) const
    {
        // At x = upper the index would be n - 1, which has no segment. The clamp picks n - 2, so
        // the last cubic is evaluated at its right end.
        const auto k = (size_t) std::clamp ((int) std::floor ((x - lower) * reciprocal), 0, n - 2);
        const auto t = x - (lower + (double) k * h);

        if (order == 0)
            return a[k] + t * (b[k] + t * (c[k] + t * d[k]));

        if (order == 1)
            return i1[k] + t * (a[k] + t * (b[k] * 0.5 + t * (c[k] * (1.0 / 3.0) + t * d[k] * 0.25)));

        // Operation order and the multiplied reciprocals are part of the expected result. A
        // mathematically equal rewrite may round differently and break the bit comparison.
        return i2[k] + t * (i1[k] + t * (a[k] * 0.5 + t * (b[k] * (1.0 / 6.0) + t * (c[k] * (1.0 / 12.0) + t * d[k] * (1.0 / 20.0)))));
    }

    double evaluate (double x, int order) const
    {
        // NaN fails both comparisons and takes the extension below, so it never reaches the
        // conversion to int in inside().
        if (x >= lower && x <= upper)
            return inside (x, order);

        const auto edge = x < lower ? lower : upper;
        const auto edgeValue = x < lower ? y.front() : y.back();

        if (order == 0)
            return edgeValue;

        // The extension integrates a constant. For the clipper at x = 3 the edge is 2 and t = 1,
        // so F1 grows by 1 * 1 and F2 by F1(2) * 1 + 1 / 2.
        const auto t = x - edge;

        if (order == 1)
            return inside (edge, 1) + edgeValue * t;

        return inside (edge, 2) + inside (edge, 1) * t + edgeValue * t * t / 2.0;
    }

    double first (double x) const  { return evaluate (x, 1) + k1; }
    // Adding k1 to the first integral adds k1 * x to the second, so both must be applied for
    // second() to remain the antiderivative of first().
    double second (double x) const { return evaluate (x, 2) + k1 * x + k2; }

    int n;
    double lower, upper, h, reciprocal, k1 = 0.0, k2 = 0.0;
    std::vector<double> y, m, a, b, c, d, i1, i2;
};

// Second-order antiderivative shaping for one channel. The caller must set d1Previous to F1(0)
// before the first call, because that is the quotient a history of zeros would have left behind.
struct ReferenceShaperChannel
{
    std::vector<float> process (const ReferenceHermiteTable& table, const std::vector<float>& input)
    {
        const double eps = 1.0e-5;
        std::vector<float> output;

        for (const auto sample : input)
        {
            const auto x = (double) sample;
            // Below eps the quotient would divide two tiny differences and lose its digits, so F1
            // at the midpoint stands in for it.
            const auto d1 = std::abs (x - x1) < eps ? table.first ((x + x1) * 0.5)
                                                    : (table.second (x) - table.second (x1)) / (x - x1);
            double y;

            if (std::abs (x - x2) >= eps)
            {
                y = 2.0 * (d1 - d1Previous) / (x - x2);
            }
            else
            {
                // Used when the input returns to its value of two samples ago. For f = x with x =
                // x2 = 0.3 and x1 = 0, d = 0.3 and the result is (2 / 0.3) * (0.045 - 0.0045 /
                // 0.3) = 0.2, again the mean of the three inputs. If x1 is close too, f itself is
                // evaluated.
                const auto mid = (x + x2) * 0.5;
                const auto d = mid - x1;
                y = std::abs (d) < eps ? table.evaluate ((mid + x1) * 0.5, 0)
                                       : (2.0 / d) * (table.first (mid) + (table.second (x1) - table.second (mid)) / d);
            }

            // x2 must take the old x1 before x1 is overwritten. d1 is stored on both branches,
            // since the next sample may need it even if this one did not.
            x2 = x1;
            x1 = x;
            d1Previous = d1;
            output.push_back ((float) y);
        }

        return output;
    }

    double x1 = 0.0, x2 = 0.0, d1Previous = 0.0;
};
} // namespace

TEST_CASE ("ADAA table path gives the step-by-step result bit for bit", "[dsp][adaa]")
{
    // The local name hides the shape() helper, so this test calls process on blocks directly.
    const auto shape = GENERATE (Shape::hardClipper, Shape::atan);
    const auto numChannels = GENERATE (1, 2);
    const auto range = shape == Shape::hardClipper ? 2.0 : 40.0;
    auto shaper = makeProductShaper (shape);
    const ReferenceHermiteTable table (*shaper, 10001, -range, range);

    SECTION ("table values and antiderivatives, inside and past the grid")
    {
        const auto* fast = shaper->getLookupTable();
        REQUIRE (fast != nullptr);
        juce::Random random (5);
        size_t mismatches = 0;

        for (int i = 0; i < 20000; ++i)
        {
            // Grid points themselves as well as arbitrary positions.
            const auto x = i % 4 == 0 ? -range + (double) (i / 4) * (2.0 * range / 10000.0) * 2.0
                                      : (random.nextDouble() * 2.0 - 1.0) * range * 1.5;

            for (int order = 0; order < 3; ++order)
            {
                const auto expected = table.evaluate (x, order), actual = fast->evaluate (x, order);
                // Comparing bytes is stricter than ==: it also tells 0.0 from -0.0.
                mismatches += std::memcmp (&expected, &actual, sizeof (double)) != 0 ? 1 : 0;
            }

            const double firsts[] = { table.first (x), fast->first (x) }, seconds[] = { table.second (x), fast->second (x) };
            mismatches += std::memcmp (&firsts[0], &firsts[1], sizeof (double)) != 0 ? 1 : 0;
            mismatches += std::memcmp (&seconds[0], &seconds[1], sizeof (double)) != 0 ? 1 : 0;
        }

        CHECK (mismatches == 0);

        // The block form, with odd lengths and values past the grid among the pairs.
        std::vector<double> xs, results;

        for (int i = 0; i < 4001; ++i)
            xs.push_back ((random.nextDouble() * 2.0 - 1.0) * range * (i % 7 == 0 ? 1.2 : (i % 5 == 0 ? 3.0 : 1.0)));

        // Both ends of the grid exactly and just past them, and values no grid holds, in both
        // lanes of a pair and beside ordinary values.
        const auto inf = std::numeric_limits<double>::infinity();
        const auto nan = std::numeric_limits<double>::quiet_NaN();

        // The nextafter values are the closest doubles outside the grid, which pins down on which
        // side of each edge the extension begins.
        for (const auto special : { -range, range, std::nextafter (-range, -inf), std::nextafter (range, inf),
                                    inf, -inf, nan, 1.0e300, -1.0e300 })
            for (const auto other : { 0.5, special, -range * 1.1 })
                xs.insert (xs.end(), { special, other, other, special });

        // Every block path this processor can take (four lanes only where it has AVX2), at
        // offsets that leave a remainder for the narrower path.
        using Path = juce::tavo::AntiderivativeLookupTable::BlockPath;
        INFO ("this processor's block path: " << (juce::tavo::AntiderivativeLookupTable::getBlockPath() == Path::quads ? "quads" : "pairs"));

        for (const auto path : { Path::pairs, Path::quads })
        {
            // There are 4001 + 9 * 3 * 4 = 4109 values, so the offsets leave 4109, 4108 and 4106:
            // remainders 1, 0 and 2 for groups of four.
            for (const size_t offset : { 0, 1, 3 })
            {
                // Cleared for each run so that results from the previous path or offset cannot
                // hide an element that was not written.
                results.assign (xs.size(), 0.0);
                fast->second (xs.data() + offset, results.data() + offset, xs.size() - offset, path);
                size_t blockMismatches = 0;

                for (size_t i = offset; i < xs.size(); ++i)
                {
                    const auto expected = table.second (xs[i]);

                    // The bits of a NaN can depend on the instructions used, so only its presence
                    // is compared.
                    if (std::isnan (expected))
                        blockMismatches += std::isnan (results[i]) ? 0 : 1;
                    else
                        blockMismatches += std::memcmp (&expected, &results[i], sizeof (double)) != 0 ? 1 : 0;
                }

                CHECK (blockMismatches == 0);
            }
        }
    }

    // Noise past the table's ends, a slow sine, held values and values that return to the one
    // two samples earlier (both fallbacks), in blocks of uneven lengths across the chunk size.
    std::vector<std::vector<float>> input ((size_t) numChannels);
    juce::Random random (77);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < 3000; ++i)
        {
            float x;

            // Held values last 37 samples and make all three inputs equal. In the last part even
            // samples are always 0.3 while odd ones vary, so x equals x2 but usually not x1, which
            // selects the midpoint formula.
            if (i < 1000)
                x = (float) ((random.nextDouble() * 2.0 - 1.0) * range * 1.3);
            else if (i < 2000)
                x = (float) (0.9 * range * std::sin (0.003 * i + ch));
            else if (i < 2500)
                x = (float) ((i / 37) % 3 - 1) * 0.7f;
            else
                x = i % 2 == 0 ? 0.3f : (float) (random.nextDouble() - 0.5);

            input[(size_t) ch].push_back (x);
        }
    }

    // Pairs, and four lanes where this processor has AVX2.
    const auto path = GENERATE (juce::tavo::AntiderivativeLookupTable::BlockPath::pairs,
                                juce::tavo::AntiderivativeLookupTable::BlockPath::quads);
    shaper->setBlockPath (path);

    std::vector<std::vector<float>> output = input;
    size_t position = 0;

    // The lengths add up to 3000. They fall just below, on and above 256, and the last two exceed
    // the 512 given to prepare.
    for (const auto length : { 1, 255, 256, 257, 700, 1531 })
    {
        std::vector<float*> pointers;

        for (auto& channel : output)
            pointers.push_back (channel.data() + position);

        juce::dsp::AudioBlock<float> block (pointers.data(), (size_t) numChannels, (size_t) length);
        shaper->process (block);
        position += (size_t) length;
    }

    // If the lengths no longer covered the input, the tail would still hold unprocessed samples,
    // so this is checked before comparing.
    REQUIRE (position == 3000);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        ReferenceShaperChannel reference;
        // Matches the state of a freshly prepared shaper: zero inputs and the analytic F1(0), not
        // the table's value.
        reference.d1Previous = shaper->firstAntiderivative (0.0);
        const auto expected = reference.process (table, input[ch]);
        size_t mismatches = 0;

        for (size_t i = 0; i < expected.size(); ++i)
            if (std::memcmp (&expected[i], &output[ch][i], sizeof (float)) != 0)
                ++mismatches;

        CHECK (mismatches == 0);
    }
}
