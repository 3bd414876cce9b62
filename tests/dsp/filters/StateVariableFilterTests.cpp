/*
 * Tests the six responses of the state-variable filter against their analogue prototypes and
 * against each other. An impulse response supplies the measured values, and the prototype helper
 * supplies the expected ones at a frequency normalised to the cut-off. Further tests cover
 * cut-offs beyond Nyquist, changes of rate and settings, odd block sizes and allocation. The last
 * test compares stereo block processing with processSample bit for bit, using two filters that get
 * the same settings at the same points in the signal.
 */
#include "dsp/filters/StateVariableFilter.h"

#include "FilterTestSupport.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstring>

using juce::tavo::StateVariableFilter;
using zendro::test::Complex;

namespace
{
using Type = StateVariableFilter::Type;

constexpr double rate = 48000.0;
constexpr double cutoff = 1000.0;

const Type allTypes[] = { Type::lowPass, Type::bandPass, Type::normalisedBandPass, Type::highPass, Type::allPass, Type::notch };

/** The analogue prototype of each response at the normalised frequency s (cut-off 1). */
Complex prototype (Type type, double q, Complex s)
{
    // At the cut-off s = j, so d shrinks to j * r. The low-pass, band-pass and high-pass then have
    // magnitude 1 / r = q, the normalised band-pass and the all-pass 1, and the notch 0.
    const auto r = 1.0 / q;
    const auto d = s * s + r * s + 1.0;

    switch (type)
    {
        case Type::lowPass:            return 1.0 / d;
        case Type::bandPass:           return s / d;
        case Type::normalisedBandPass: return r * s / d;
        case Type::highPass:           return s * s / d;
        case Type::allPass:            return (s * s - r * s + 1.0) / d;
        case Type::notch:              return (s * s + 1.0) / d;
    }

    return {};
}

StateVariableFilter makeFilter (Type type, float cutoffHz, float q, double sampleRate, int channels)
{
    StateVariableFilter filter;
    filter.setType (type);
    filter.setCutoffFrequency (cutoffHz);
    filter.setQ (q);
    filter.prepare (sampleRate, 512, channels);
    return filter;
}

// The last block takes what is left: 8000 samples in blocks of 512 give fifteen full blocks and
// one of 320. The block size must be above zero, or start would never advance.
void processInBlocks (StateVariableFilter& filter, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::dsp::AudioBlock<float> whole (buffer);

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        filter.process (whole.getSubBlock ((size_t) start, (size_t) std::min (blockSize, buffer.getNumSamples() - start)));
}
} // namespace

TEST_CASE ("State-variable filter responses match their analogue prototypes at DC, cut-off and Nyquist", "[dsp][filters]")
{
    struct Case
    {
        Type type;
        double dc, atCutoff, nyquist; // expected magnitudes for Q = 1/sqrt(2); at the cut-off they scale with Q where noted
        bool cutoffScalesWithQ;
    };

    const auto c = GENERATE (Case { Type::lowPass, 1.0, 1.0, 0.0, true },
                             Case { Type::bandPass, 0.0, 1.0, 0.0, true },
                             Case { Type::normalisedBandPass, 0.0, 1.0, 0.0, false },
                             Case { Type::highPass, 0.0, 1.0, 1.0, true },
                             Case { Type::allPass, 1.0, 1.0, 1.0, false },
                             Case { Type::notch, 1.0, 0.0, 1.0, false });
    const auto q = GENERATE (0.5f, 0.70710677f, 4.0f);

    CAPTURE ((int) c.type, q);

    auto filter = makeFilter (c.type, (float) cutoff, q, rate, 1);
    const auto ir = zendro::test::impulseResponse (16384, [&] (auto& block) { filter.process (block); });

    // A table entry of 1 becomes Q itself for the responses that scale: 4 at Q = 4 and 0.5 at Q =
    // 0.5. The normalised band-pass stays at 1 for every Q.
    const auto expectedAtCutoff = c.cutoffScalesWithQ ? c.atCutoff * q : c.atCutoff;
    CHECK (std::abs (zendro::test::responseAt (ir, 0.0, rate)) == Approx (c.dc).margin (1.0e-4));
    CHECK (std::abs (zendro::test::responseAt (ir, cutoff, rate)) == Approx (expectedAtCutoff).margin (1.0e-4));
    // Nyquist maps to infinite s, which the prototype cannot take, so it is checked here from the
    // table and left out of the frequency list below.
    CHECK (std::abs (zendro::test::responseAt (ir, rate / 2.0, rate)) == Approx (c.nyquist).margin (1.0e-4));

    for (const auto f : { 0.0, 50.0, 300.0, 1000.0, 2500.0, 9000.0, 20000.0 })
    {
        CAPTURE (f);
        const auto expected = prototype (c.type, q, zendro::test::prototypeFrequency (f, cutoff, rate));
        const auto measured = zendro::test::responseAt (ir, f, rate);
        // The complex difference catches errors of phase as well as of magnitude.
        CHECK (std::abs (measured - expected) < 1.0e-4);
    }

    SECTION ("the per-sample step gives the same response as the block")
    {
        // The filter still holds state from the impulse measurement. Clearing it while keeping the
        // settings lets the second impulse start from rest, as the first did.
        filter.reset();
        for (size_t n = 0; n < ir.size(); ++n)
            REQUIRE (filter.processSample (0, n == 0 ? 1.0f : 0.0f) == Approx (ir[n]).margin (1.0e-7));
    }
}

TEST_CASE ("State-variable low-pass, normalised band-pass and high-pass outputs sum to the input", "[dsp][filters]")
{
    const auto q = GENERATE (0.3f, 0.70710677f, 6.0f);
    const auto cutoffHz = GENERATE (40.0f, 1000.0f, 15000.0f);

    auto lp = makeFilter (Type::lowPass, cutoffHz, q, rate, 1);
    // The normalised form is needed: the three numerators 1, r * s and s * s then add up to the
    // shared denominator, giving exactly 1. The plain band-pass would add s instead and miss the
    // input unless Q were 1.
    auto bp = makeFilter (Type::normalisedBandPass, cutoffHz, q, rate, 1);
    auto hp = makeFilter (Type::highPass, cutoffHz, q, rate, 1);

    juce::Random random (7);

    for (int i = 0; i < 20000; ++i)
    {
        const auto x = random.nextFloat() * 2.0f - 1.0f;
        const auto sum = lp.processSample (0, x) + bp.processSample (0, x) + hp.processSample (0, x);
        REQUIRE (sum == Approx (x).margin (1.0e-5));
    }
}

TEST_CASE ("State-variable filters stay finite with cut-offs at and above the Nyquist frequency", "[dsp][filters][nyquist]")
{
    const auto type = GENERATE (from_range (std::begin (allTypes), std::end (allTypes)));
    const auto sampleRate = GENERATE (8000.0, 22050.0, 32000.0, 44100.0);
    const auto cutoffHz = GENERATE (as<float> {}, 0.5f, 1.0f, 1.5f, 22000.0f, 1.0e6f); // values < 2 are fractions of the rate

    // Fractions are scaled by the rate, so 0.5 at 8000 Hz means 4000 Hz, exactly Nyquist, while
    // larger entries are used as plain frequencies.
    const auto f = cutoffHz < 2.0f ? cutoffHz * (float) sampleRate : cutoffHz;
    CAPTURE ((int) type, sampleRate, f);

    auto filter = makeFilter (type, f, 0.70710677f, sampleRate, 2);

    juce::AudioBuffer<float> buffer (2, (int) sampleRate);
    zendro::test::fillWithNoise (buffer, 11);
    processInBlocks (filter, buffer, 512);

    // Checked before the peak, because a magnitude means little once the buffer holds NaN or
    // infinity.
    REQUIRE (zendro::test::allFinite (buffer));
    CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) < 10.0f);
}

TEST_CASE ("A state-variable cut-off above the Nyquist frequency acts as one just below it", "[dsp][filters][nyquist]")
{
    const auto type = GENERATE (from_range (std::begin (allTypes), std::end (allTypes)));
    constexpr double lowRate = 32000.0;

    auto above = makeFilter (type, 22000.0f, 0.70710677f, lowRate, 1);
    // 0.499 * 32000 is 15968 Hz, just under the 16000 Hz Nyquist limit.
    auto below = makeFilter (type, (float) (0.499 * lowRate), 0.70710677f, lowRate, 1);

    const auto a = zendro::test::impulseResponse (4096, [&] (auto& block) { above.process (block); });
    const auto b = zendro::test::impulseResponse (4096, [&] (auto& block) { below.process (block); });

    // Exact equality ties the filter to a limit of 0.499 times the rate. Moving that limit, even
    // slightly, changes the coefficients and fails here.
    for (size_t n = 0; n < a.size(); ++n)
        REQUIRE (a[n] == b[n]);

    // Of the six types, the low-pass gets an extra check that it still passes DC at full level
    // when its cut-off is limited. The reset removes the tail of the impulse run.
    if (type == Type::lowPass)
    {
        above.reset();
        float y = 0.0f;
        for (int i = 0; i < 4096; ++i)
            y = above.processSample (0, 1.0f);

        CHECK (y == Approx (1.0f).margin (1.0e-5));
    }
}

TEST_CASE ("State-variable filters give clean output on silence, DC, noise and rate changes", "[dsp][filters]")
{
    const auto type = GENERATE (from_range (std::begin (allTypes), std::end (allTypes)));
    CAPTURE ((int) type);

    // Built anew for each section, since Catch enters the test case again from the top for every
    // one.
    auto filter = makeFilter (type, 1000.0f, 0.70710677f, 44100.0, 2);
    juce::AudioBuffer<float> buffer (2, 44100);

    SECTION ("silence stays silent")
    {
        buffer.clear();
        processInBlocks (filter, buffer, 512);
        // Exact zero is expected, as a filter at rest fed with zeros has nothing to round.
        CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) == 0.0f);
    }

    SECTION ("DC settles at the response at DC")
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());

        processInBlocks (filter, buffer, 512);

        // At s = 0 the low-pass, all-pass and notch give 1 and the other three give 0. One second
        // of constant input is long enough for a 1000 Hz filter to settle on that value.
        const auto expected = std::abs (prototype (type, 0.70710677, { 0.0, 0.0 }));
        CHECK (buffer.getSample (0, buffer.getNumSamples() - 1) == Approx (expected).margin (1.0e-4));
        CHECK (buffer.getSample (1, buffer.getNumSamples() - 1) == Approx (expected).margin (1.0e-4));
    }

    SECTION ("full-scale noise across rate and cut-off changes stays finite")
    {
        for (const auto newRate : { 44100.0, 8000.0, 192000.0, 32000.0 })
        {
            // Given before prepare, so it must be limited again for the new rate: 22000 Hz lies
            // above Nyquist at 8000 and 32000 Hz but not at 192000 Hz.
            filter.setCutoffFrequency (22000.0f);
            filter.prepare (newRate, 512, 2);

            for (int round = 0; round < 8; ++round)
            {
                zendro::test::fillWithNoise (buffer, 3 + round);
                filter.setCutoffFrequency (round % 2 == 0 ? 20.0f : 30000.0f);
                // Block sizes grow from 64 to 764. From round 5 on, at 564 samples, they exceed
                // the 512 given to prepare, so the filter has to cope with longer blocks.
                processInBlocks (filter, buffer, 64 + 100 * round);
                REQUIRE (zendro::test::allFinite (buffer));
            }
        }
    }
}

TEST_CASE ("State-variable filters do not allocate while processing or changing settings", "[dsp][filters][allocation]")
{
    auto filter = makeFilter (Type::lowPass, 1000.0f, 0.70710677f, 48000.0, 2);
    juce::AudioBuffer<float> buffer (2, 512);
    zendro::test::fillWithNoise (buffer, 5);
    juce::dsp::AudioBlock<float> block (buffer);

    // Starts after everything that may allocate during setup, so the count covers the setters,
    // both processing forms and the reset.
    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
    {
        // Cycling through the types while cut-off and Q also move means that any type change that
        // needed new storage would be counted.
        filter.setType (allTypes[i % 6]);
        filter.setCutoffFrequency (100.0f + 50.0f * (float) i);
        filter.setQ (0.5f + 0.01f * (float) i);
        filter.process (block);
        filter.processSample (1, 0.5f);
    }

    filter.reset();
    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("A state-variable filter prepared with a maximum block size of 0 still processes", "[dsp][filters]")
{
    StateVariableFilter filter;
    filter.prepare (48000.0, 0, 2);

    juce::AudioBuffer<float> buffer (2, 16);
    zendro::test::fillWithNoise (buffer, 1);
    juce::dsp::AudioBlock<float> block (buffer);

    // An empty block must be accepted and must not disturb the full block that follows.
    filter.process (block.getSubBlock (0, 0));
    filter.process (block);
    CHECK (zendro::test::allFinite (buffer));
}

TEST_CASE ("A stereo state-variable block gives each channel's sample-by-sample result bit for bit", "[dsp][filters]")
{
    // The two channels of a stereo block run side by side in one vector; processSample runs the
    // plain step of one channel at a time.
    for (const auto type : allTypes)
    {
        INFO ("type " << (int) type);
        auto block = makeFilter (type, 2500.0f, 3.0f, rate, 2);
        auto reference = makeFilter (type, 2500.0f, 3.0f, rate, 2);

        juce::AudioBuffer<float> buffer (2, 3000);
        juce::Random random (11);

        // Noise on one channel and a sine on the other make any leak between the two vector lanes
        // visible.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, ch == 0 ? random.nextFloat() * 2.0f - 1.0f : 0.8f * std::sin (0.01f * (float) i));

        // Starts as a copy of the input and is overwritten sample by sample with the reference
        // output.
        auto expected = buffer;
        int start = 0;

        for (const auto length : { 1, 511, 512, 700, 1276 })
        {
            // A new cut-off between blocks reaches both forms alike.
            if (start == 1024)
            {
                // Reached before the fourth block, after 1 + 511 + 512 = 1024 samples. Both
                // filters must change at this same sample, or every later value would differ.
                block.setCutoffFrequency (9000.0f);
                reference.setCutoffFrequency (9000.0f);
            }

            juce::dsp::AudioBlock<float> whole (buffer);
            block.process (whole.getSubBlock ((size_t) start, (size_t) length));

            // The reference alternates between channels on every sample, so it also depends on
            // each channel having its own state.
            for (int i = start; i < start + length; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    expected.setSample (ch, i, reference.processSample (ch, expected.getSample (ch, i)));

            start += length;
        }

        REQUIRE (start == buffer.getNumSamples());
        int mismatches = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                mismatches += std::memcmp (buffer.getReadPointer (ch) + i, expected.getReadPointer (ch) + i, sizeof (float)) != 0 ? 1 : 0;

        // CHECK lets the loop go on, so one run reports every type that differs.
        CHECK (mismatches == 0);
    }
}
