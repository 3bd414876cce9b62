/*
 * Holds the current ADAA evaluation to bit-for-bit agreement with a reference, on input chosen to
 * reach its special cases. The first test compares a lookup table's block functions with its
 * scalar ones, value by value. The second runs a shaper and the previous processing side by side
 * over the same sequence of block lengths, with a table or analytically. Both go through the pair
 * and the quad block path, and both count mismatches so that a failure reports once instead of
 * once per sample.
 */
#include "dsp/saturation/ADAAWaveshapers.h"
#include "dsp/saturation/PreviousADAAWaveshapers.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using juce::tavo::ADAAAtan;
using juce::tavo::ADAAHardClipper;
using juce::tavo::ADAAWaveshapers;
using juce::tavo::AntiderivativeLookupTable;
using Path = AntiderivativeLookupTable::BlockPath;

namespace
{
// Equal bit for bit; any NaN equals any NaN (the payload is not part of the result).
template <typename T>
bool sameValue (T a, T b)
{
    // Comparing bytes tells 0.0 from -0.0, which == would not. NaNs need the separate test because
    // their bytes may differ.
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (T)) == 0;
}

// A negative tableType leaves the shaper without a lookup table. A table is installed before
// prepare() is called.
std::unique_ptr<ADAAWaveshapers> makeShaper (bool atan, int tableType)
{
    std::unique_ptr<ADAAWaveshapers> shaper;

    if (atan)
        shaper = std::make_unique<ADAAAtan>();
    else
        shaper = std::make_unique<ADAAHardClipper>();

    // With 10001 points there are 10000 intervals, so an even grid steps by 80 / 10000 = 0.008 for
    // atan and 4 / 10000 = 0.0004 for the clipper.
    const auto range = atan ? 40.0f : 2.0f;

    // Step tables hold their grid steps below the shapers' base threshold only with many points.
    if (tableType >= 0)
        shaper->initLookupTable (tableType, 10001, -range, range);

    shaper->prepare (48000.0, 512);
    return shaper;
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Quiet signals, where most samples take the midpoint fallbacks: silence, noise at -100 and
// -140 dBFS, DC, a decaying tail, and regular and degenerate samples in turn, with non-finite
// samples and loud noise between them.
std::vector<float> quietSignal (int channel)
{
    std::vector<float> x;
    // Each channel has its own seed, so in stereo runs the two channels carry different noise.
    juce::Random random (31 + channel);
    const auto noise = [&random] (double amplitude) { return (float) (amplitude * (random.nextDouble() * 2.0 - 1.0)); };

    for (int i = 0; i < 600; ++i)
        x.push_back (0.0f);

    for (int i = 0; i < 700; ++i)
        x.push_back (noise (1.0e-5));

    for (int i = 0; i < 700; ++i)
        x.push_back (noise (1.0e-7));

    for (int i = 0; i < 300; ++i)
        x.push_back (channel == 0 ? 0.25f : -1.5f);

    // The envelope falls from 0.8 to about 0.0001 over the 900 samples, passing gradually from
    // loud to quiet.
    for (int i = 0; i < 900; ++i)
        x.push_back ((float) (0.8 * std::exp (-0.01 * i) * std::sin (0.05 * i + channel)));

    // Neighbours a threshold apart, held pairs, values coming back to the one two before.
    for (int i = 0; i < 600; ++i)
    {
        // Each pattern lasts three samples and the channel shifts the cycle by one pattern, so two
        // channels are in different patterns at the same sample. In pattern 3 the value
        // alternates, so its third sample equals its first.
        const auto pattern = (i / 3 + channel) % 5;
        x.push_back (pattern == 0 ? noise (0.5) : pattern == 1 ? 0.3f : pattern == 2 ? noise (2.0e-5) : pattern == 3 ? (i % 2 == 0 ? 0.1f : 0.10001f) : 0.0f);
    }

    for (const auto special : { nan, inf, -inf })
    {
        // A single non-finite sample with quiet noise on both sides.
        for (int i = 0; i < 8; ++i)
            x.push_back (i == 3 ? special : noise (1.0e-6));

        // Two non-finite samples in a row, then zeros, a loud sample and another non-finite one,
        // so that they meet different neighbours.
        x.insert (x.end(), { special, special, 0.0f, 0.0f, 0.0f, 0.0f, noise (0.5), special, 0.0f, 0.0f });
    }

    // Every second sample is loud, up to 3 in magnitude, which passes the clipper's table range of
    // 2 but not atan's 40.
    for (int i = 0; i < 400; ++i)
        x.push_back (i % 2 == 0 ? noise (3.0) : noise (1.0e-5));

    return x;
}
} // namespace

TEST_CASE ("ADAA table block forms give the scalar values bit for bit", "[dsp][adaa]")
{
    const auto atan = GENERATE (false, true);
    const auto tableType = GENERATE (0, 1, 2, 3);
    const auto shaper = makeShaper (atan, tableType);
    const auto* table = shaper->getLookupTable();
    REQUIRE (table != nullptr);
    // Must match the range makeShaper() gives the table, since the edge values below are built
    // from it.
    const auto range = atan ? 40.0 : 2.0;

    std::vector<double> xs;
    juce::Random random (11);

    // The first matching divisor wins: i = 35 is scaled by 1.2, not 3. Those two scales reach past
    // the table's ends, 1.0e-6 crowds values around 0, and the rest stay inside.
    for (int i = 0; i < 3001; ++i)
        xs.push_back ((random.nextDouble() * 2.0 - 1.0) * range * (i % 7 == 0 ? 1.2 : (i % 5 == 0 ? 3.0 : (i % 3 == 0 ? 1.0e-6 : 1.0))));

    const auto dinf = std::numeric_limits<double>::infinity(), dnan = std::numeric_limits<double>::quiet_NaN();

    // Covers both ends of the table, the nearest doubles outside them, signed zeros, non-finite
    // and huge values. Groups of five are out of step with even vector widths, so a special value
    // lands in different vector positions.
    for (const auto special : { -range, range, std::nextafter (-range, -dinf), std::nextafter (range, dinf), 0.0, -0.0,
                                dinf, -dinf, dnan, 1.0e300, -1.0e300 })
        for (const auto other : { 0.5, special, -range * 1.1 })
            xs.insert (xs.end(), { special, other, other, special, other });

    CAPTURE (atan, tableType, AntiderivativeLookupTable::getBlockPath() == Path::quads);

    for (const auto path : { Path::pairs, Path::quads })
    {
        // The 3166 values leave 2, 1 and 3 over after groups of four at these offsets, so the
        // remainder handling is exercised along with shifted starts.
        for (const size_t offset : { 0, 1, 3 })
        {
            const auto n = xs.size() - offset;
            std::vector<double> values (n), firsts (n), seconds (n);
            table->function (xs.data() + offset, values.data(), n, path);
            table->first (xs.data() + offset, firsts.data(), n, path);
            table->second (xs.data() + offset, seconds.data(), n, path);
            size_t mismatches = 0;

            for (size_t i = 0; i < n; ++i)
            {
                const auto x = xs[i + offset];
                // A mismatch in any of the three functions adds to the same count.
                mismatches += sameValue (values[i], table->evaluate<0> (x)) ? 0 : 1;
                mismatches += sameValue (firsts[i], table->first (x)) ? 0 : 1;
                mismatches += sameValue (seconds[i], table->second (x)) ? 0 : 1;
            }

            CHECK (mismatches == 0);
        }
    }
}

TEST_CASE ("ADAA shapers give the previous evaluation's output bit for bit on quiet signals", "[dsp][adaa]")
{
    const auto atan = GENERATE (false, true);
    const auto tableType = GENERATE (-1, 0, 1, 2, 3); // -1: the analytic path
    const auto numChannels = GENERATE (1, 2);
    const auto path = GENERATE (Path::pairs, Path::quads);
    CAPTURE (atan, tableType, numChannels, path == Path::quads);

    auto shaper = makeShaper (atan, tableType);
    shaper->setBlockPath (path);
    // Built from the same shaper before any audio has run, and given the same path, so both sides
    // start level.
    zendro::test::PreviousADAAProcessing previous (*shaper, path);

    std::vector<std::vector<float>> input;

    for (int channel = 0; channel < numChannels; ++channel)
        input.push_back (quietSignal (channel));

    // Both sides work in place on their own copy of the input.
    auto output = input, expected = input;
    const auto total = input.front().size();
    size_t position = 0;

    // Lengths on both sides of the chunk size and odd ones, so that chunks and vectors start
    // on both sides of each kind of sample.
    for (size_t b = 0; position < total; ++b)
    {
        const size_t lengths[] = { 1, 2, 3, 255, 256, 257, 511, 700, 4 };
        // The nine lengths add up to 1989 and repeat until the signal's 4254 samples are used; the
        // last block is cut from 256 to the 15 that remain.
        const auto length = std::min (lengths[b % std::size (lengths)], total - position);
        std::vector<float*> now, before;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            now.push_back (output[(size_t) channel].data() + position);
            before.push_back (expected[(size_t) channel].data() + position);
        }

        juce::dsp::AudioBlock<float> nowBlock (now.data(), (size_t) numChannels, length), beforeBlock (before.data(), (size_t) numChannels, length);

        if (tableType < 0)
            shaper->processAnalytic (nowBlock);
        else
            shaper->process (nowBlock);

        // The flag selects the analytic form under the same condition as the branch above, so both
        // sides evaluate the same way.
        previous.process (beforeBlock, tableType < 0);
        position += length;
    }

    for (size_t channel = 0; channel < (size_t) numChannels; ++channel)
    {
        // A firstMismatch equal to total means that no sample differed.
        size_t mismatches = 0, firstMismatch = total;

        for (size_t i = 0; i < total; ++i)
        {
            if (! sameValue (output[channel][i], expected[channel][i]))
            {
                firstMismatch = std::min (firstMismatch, i);
                ++mismatches;
            }
        }

        CAPTURE (channel, firstMismatch);
        CHECK (mismatches == 0);
    }
}
