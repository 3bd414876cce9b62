/*
 * Checks the one-pole filter against closed-form results: transfer functions, the coefficient
 * formula, the low-pass plus high-pass sum and behaviour at extreme settings. Small helpers build
 * a prepared filter, give the expected complex response and run a buffer through processSample.
 * The response test measures an impulse response and compares it with the prototype, while the
 * last test holds the run functions to the per-sample path byte for byte. A filter carries state
 * from call to call, so tests that compare two paths build one instance for each.
 */
#include "dsp/filters/OnePoleFilter.h"

#include "FilterTestSupport.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cstring>

using juce::tavo::OnePoleFilter;
using zendro::test::Complex;

namespace
{
using Type = OnePoleFilter::Type;

const Type allTypes[] = { Type::lowPass, Type::highPass, Type::allPass };

// Takes s normalised so that the cut-off lies at s = j. There the low-pass gives 1 / (1 + j), a
// magnitude of 0.7071, and the all-pass gives (1 - j) / (1 + j) = -j, a magnitude of 1.
Complex prototype (Type type, Complex s)
{
    switch (type)
    {
        case Type::lowPass:  return 1.0 / (s + 1.0);
        case Type::highPass: return s / (s + 1.0);
        case Type::allPass:  return (1.0 - s) / (1.0 + s);
    }

    return {};
}

OnePoleFilter makeFilter (Type type, float cutoffHz, double sampleRate, int channels)
{
    OnePoleFilter filter;
    filter.setType (type);
    filter.setCutoffFrequency (cutoffHz);
    filter.prepare (sampleRate, 512, channels);
    return filter;
}

// Finishes one channel before starting the next, so the results are right only if the filter keeps
// separate state for each channel.
void processPerSample (OnePoleFilter& filter, juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, filter.processSample (ch, buffer.getSample (ch, i)));
}
} // namespace

TEST_CASE ("One-pole responses match their analogue prototypes at DC, cut-off and Nyquist", "[dsp][filters]")
{
    struct Case
    {
        Type type;
        double dc, atCutoff, nyquist;
    };

    const auto c = GENERATE (Case { Type::lowPass, 1.0, 0.70710678, 0.0 },
                             Case { Type::highPass, 0.0, 0.70710678, 1.0 },
                             Case { Type::allPass, 1.0, 1.0, 1.0 });
    const auto cutoffHz = GENERATE (100.0, 1000.0, 12000.0);
    constexpr double rate = 48000.0;

    CAPTURE ((int) c.type, cutoffHz);

    auto filter = makeFilter (c.type, (float) cutoffHz, rate, 1);
    // The response must have died away by the end of the capture. The slowest case, 100 Hz at 48
    // kHz, has a time constant of about 76 samples, far below 32768.
    const auto ir = zendro::test::impulseResponse (32768, [&] (auto& block) { filter.process (block); });

    CHECK (std::abs (zendro::test::responseAt (ir, 0.0, rate)) == Approx (c.dc).margin (1.0e-4));
    CHECK (std::abs (zendro::test::responseAt (ir, cutoffHz, rate)) == Approx (c.atCutoff).margin (1.0e-4));
    // The bilinear transform sends Nyquist to infinite s, where the prototype formula cannot be
    // evaluated, so this point relies on the limits in the table.
    CHECK (std::abs (zendro::test::responseAt (ir, rate / 2.0, rate)) == Approx (c.nyquist).margin (1.0e-4));

    for (const auto f : { 20.0, 300.0, 5000.0, 20000.0 })
    {
        CAPTURE (f);
        const auto expected = prototype (c.type, zendro::test::prototypeFrequency (f, cutoffHz, rate));
        // The difference is taken between complex values, so a phase error fails here even when
        // the magnitude is right.
        CHECK (std::abs (zendro::test::responseAt (ir, f, rate) - expected) < 1.0e-4);
    }
}

TEST_CASE ("One-pole coefficient is t / (1 + t) of the warped cut-off", "[dsp][filters]")
{
    OnePoleFilter defaults;
    // A filter that was never prepared must already act as if set to 1000 Hz at 44100 Hz: t is
    // about 0.07136 and the coefficient about 0.0666.
    const auto t = std::tan (juce::MathConstants<double>::pi * 1000.0 / 44100.0);
    CHECK (defaults.getCoefficient() == Approx (t / (1.0 + t)).epsilon (1.0e-6));

    defaults.setCutoffFrequency (100.0f);
    defaults.prepare (48000.0, 512, 2);
    const auto t2 = std::tan (juce::MathConstants<double>::pi * 100.0 / 48000.0);
    CHECK (defaults.getCoefficient() == Approx (t2 / (1.0 + t2)).epsilon (1.0e-6));
}

TEST_CASE ("One-pole low-pass plus high-pass at 1000 Hz reproduces the input", "[dsp][filters]")
{
    auto lp = makeFilter (Type::lowPass, 1000.0f, 44100.0, 1);
    auto hp = makeFilter (Type::highPass, 1000.0f, 44100.0, 1);
    juce::Random random (3);

    for (int i = 0; i < 20000; ++i)
    {
        const auto x = random.nextFloat() * 2.0f - 1.0f;
        // The prototypes add up to 1 / (s + 1) + s / (s + 1) = 1, so the sum holds for every
        // sample, not just in the steady state. Each filter must see x exactly once per step.
        REQUIRE (lp.processSample (0, x) + hp.processSample (0, x) == Approx (x).margin (1.0e-6));
    }
}

TEST_CASE ("One-pole filters stay finite with cut-offs at and above the Nyquist frequency", "[dsp][filters][nyquist]")
{
    const auto type = GENERATE (from_range (std::begin (allTypes), std::end (allTypes)));
    const auto sampleRate = GENERATE (8000.0, 22050.0, 32000.0, 44100.0);
    const auto cutoffHz = GENERATE (as<float> {}, 0.5f, 1.0f, 1.5f, 22000.0f, 1.0e6f); // values < 2 are fractions of the rate

    const auto f = cutoffHz < 2.0f ? cutoffHz * (float) sampleRate : cutoffHz;
    CAPTURE ((int) type, sampleRate, f);

    auto filter = makeFilter (type, f, sampleRate, 2);
    // The warped tangent leaves its useful range at Nyquist: a cut-off equal to the rate would
    // give tan (pi), about 0, and a coefficient near 0 if used as it is. Staying strictly between
    // 0 and 1 shows that the cut-off was limited first.
    CHECK (filter.getCoefficient() > 0.0f);
    CHECK (filter.getCoefficient() < 1.0f);

    juce::AudioBuffer<float> buffer (2, (int) sampleRate);
    zendro::test::fillWithNoise (buffer, 11);
    processPerSample (filter, buffer);

    REQUIRE (zendro::test::allFinite (buffer));
    CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) < 4.0f);
}

TEST_CASE ("One-pole filters give clean output on silence, DC, noise and rate changes", "[dsp][filters]")
{
    const auto type = GENERATE (from_range (std::begin (allTypes), std::end (allTypes)));
    CAPTURE ((int) type);

    // Catch runs the test case again for each section, so every section starts with a fresh filter
    // and buffer.
    auto filter = makeFilter (type, 100.0f, 48000.0, 2);
    juce::AudioBuffer<float> buffer (2, 48000);

    SECTION ("silence stays silent")
    {
        buffer.clear();
        processPerSample (filter, buffer);
        CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) == 0.0f);
    }

    SECTION ("DC settles at the response at DC")
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());

        // Passes 48000 samples in one call although makeFilter prepared for 512; process has to
        // accept blocks longer than the prepared maximum.
        filter.process (juce::dsp::AudioBlock<float> (buffer));

        const auto expected = std::abs (prototype (type, { 0.0, 0.0 }));
        CHECK (buffer.getSample (0, buffer.getNumSamples() - 1) == Approx (expected).margin (1.0e-5));
        CHECK (buffer.getSample (1, buffer.getNumSamples() - 1) == Approx (expected).margin (1.0e-5));
    }

    SECTION ("full-scale noise across rate and cut-off changes stays finite")
    {
        for (const auto newRate : { 44100.0, 8000.0, 192000.0, 32000.0 })
        {
            // Set before prepare, so the value must be held and applied at the new rate. 22000 Hz
            // is above Nyquist for 8000 and 32000 Hz.
            filter.setCutoffFrequency (22000.0f);
            filter.prepare (newRate, 0, 2);

            for (int round = 0; round < 4; ++round)
            {
                zendro::test::fillWithNoise (buffer, 3 + round);
                // Jumps between 5 Hz and 40000 Hz with no reset, so state built up at one extreme
                // feeds the other.
                filter.setCutoffFrequency (round % 2 == 0 ? 5.0f : 40000.0f);
                processPerSample (filter, buffer);
                REQUIRE (zendro::test::allFinite (buffer));
            }
        }
    }
}

TEST_CASE ("One-pole filters do not allocate while processing or changing settings", "[dsp][filters][allocation]")
{
    auto filter = makeFilter (Type::lowPass, 1000.0f, 48000.0, 2);
    juce::AudioBuffer<float> buffer (2, 512);
    zendro::test::fillWithNoise (buffer, 5);
    juce::dsp::AudioBlock<float> block (buffer);

    // Counting starts after the filter and buffer exist, since their setup may allocate.
    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
    {
        filter.setType (allTypes[i % 3]);
        filter.setCutoffFrequency (100.0f + 50.0f * (float) i);
        filter.process (block);
        filter.processSample (1, 0.5f);
    }

    filter.reset();
    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("One-pole runs of a channel pair give the per-sample values to the bit", "[dsp][filters]")
{
    const auto type = GENERATE (Type::lowPass, Type::highPass, Type::allPass);

    // Three channels let one instance cover both entry points: channels 1 and 2 go through
    // processPair and channel 0 through processRun.
    auto pairWise = makeFilter (type, 700.0f, 48000.0, 3);
    auto sampleWise = makeFilter (type, 700.0f, 48000.0, 3);

    juce::AudioBuffer<float> input (3, 1000);
    juce::Random random (5);

    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    auto expected = input;
    processPerSample (sampleWise, expected);

    // Runs of every remainder of four, on channels 1 and 2 as a pair and 0 alone.
    auto actual = input;
    int start = 0;

    for (const auto length : { 1, 2, 3, 4, 7, 64, 255, 664 })
    {
        // Both pointers advance by start, and the filter is not reset between runs, so its state
        // has to carry over from one run to the next.
        pairWise.processPair (1, actual.getWritePointer (1) + start, actual.getWritePointer (2) + start, length);
        pairWise.processRun (0, actual.getWritePointer (0) + start, length);
        start += length;
    }

    // The lengths must add up to 1000, or the tail of the buffer would stay unfiltered and the
    // comparison below would fail for the wrong reason.
    REQUIRE (start == input.getNumSamples());
    for (int ch = 0; ch < 3; ++ch)
        CHECK (std::memcmp (expected.getReadPointer (ch), actual.getReadPointer (ch), sizeof (float) * 1000) == 0);
}
