/*
 * Checks the curved gain ramp through its return values, one sample at a time. Each case calls
 * reset with a rate and a length, then sets a target, and getNextValue or applyGain advances the
 * glide. The expected figures come from one curve: after n of N samples the glide has covered
 * 10^(4n/N - 4) of the distance.
 */
#include "dsp/gain/CurvedSmoothedGain.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>

using juce::tavo::CurvedSmoothedGain;

TEST_CASE ("CurvedSmoothedGain covers 1 % of the way at half the ramp and lands on the target", "[dsp][smoothers]")
{
    CurvedSmoothedGain gain;
    gain.reset (44100.0, 0.05);
    REQUIRE (gain.getRampLengthInSamples() == 2205);
    gain.setTargetValue (1.0f);

    std::vector<float> values;

    for (int i = 0; i < 2205; ++i)
        values.push_back (gain.getNextValue());

    // Index 1101 holds sample n = 1102, so the progress is 10^(4 x 1102 / 2205 - 4), about
    // 0.00998.
    REQUIRE (values[1101] == Approx (0.01).epsilon (0.01));
    REQUIRE (values[2204] == 1.0f);
    REQUIRE (gain.getNextValue() == 1.0f);

    // Progress is linear in dB from -80 dB: every quarter of the ramp adds 20 dB.
    REQUIRE (20.0 * std::log10 (values[0]) == Approx (-80.0).margin (0.05));
    REQUIRE (20.0 * std::log10 (values[551 - 1]) == Approx (-60.0).margin (0.1));
    REQUIRE (20.0 * std::log10 (values[1653 - 1]) == Approx (-20.0).margin (0.1));

    for (size_t i = 1; i < values.size(); ++i)
        REQUIRE (values[i] > values[i - 1]);
}

TEST_CASE ("CurvedSmoothedGain glides down from its current value", "[dsp][smoothers]")
{
    CurvedSmoothedGain gain;
    gain.reset (48000.0, 0.01);
    gain.setTargetValue (1.0f);

    for (int i = 0; i < 480; ++i)
        gain.getNextValue();

    gain.setTargetValue (0.5f);
    // The curve scales the distance, not the gain itself: the first step down covers about 0.0001
    // of the 0.5 between 1.0 and 0.5.
    REQUIRE (gain.getNextValue() == Approx (1.0f - 0.5f * 1.0e-4f * std::pow (10.0f, 4.0f / 480.0f)).epsilon (1.0e-5));

    for (int i = 1; i < 480; ++i)
        gain.getNextValue();

    REQUIRE (gain.getCurrentValue() == 0.5f);
}

TEST_CASE ("CurvedSmoothedGain resets to its target and jumps without a ramp", "[dsp][smoothers]")
{
    CurvedSmoothedGain gain;
    gain.reset (48000.0, 0.05);
    gain.setTargetValue (0.8f);
    gain.getNextValue();
    REQUIRE (gain.isSmoothing());

    gain.reset (48000.0, 0.05);
    REQUIRE_FALSE (gain.isSmoothing());
    REQUIRE (gain.getCurrentValue() == 0.8f);

    // With no ramp the new target is current at once, before a sample is drawn.
    gain.reset (48000.0, 0.0);
    gain.setTargetValue (0.3f);
    REQUIRE_FALSE (gain.isSmoothing());
    REQUIRE (gain.getNextValue() == 0.3f);

    // One-sample ramps are legal and land at once.
    gain.reset (1000.0, 0.0015);
    gain.setTargetValue (0.9f);
    REQUIRE (gain.getNextValue() == 0.9f);
}

TEST_CASE ("CurvedSmoothedGain applyGain drives every channel with the ramp and does not allocate", "[dsp][smoothers][realtime]")
{
    CurvedSmoothedGain gain, reference;
    gain.reset (48000.0, 0.01);
    reference.reset (48000.0, 0.01);
    gain.setTargetValue (1.0f);
    reference.setTargetValue (1.0f);

    juce::AudioBuffer<float> buffer (2, 300);
    juce::dsp::AudioBlock<float> block (buffer);

    // The ramp lasts 480 samples, so it fills the first block, ends 180 samples into the second
    // and leaves the third at the target.
    for (int b = 0; b < 3; ++b)
    {
        block.fill (1.0f);

        {
            zendro::test::ScopedAllocationCounter counter;
            gain.applyGain (block);
            REQUIRE (counter.getCount() == 0);
        }

        for (int i = 0; i < 300; ++i)
        {
            const auto expected = reference.getNextValue();
            REQUIRE (buffer.getSample (0, i) == expected);
            REQUIRE (buffer.getSample (1, i) == expected);
        }
    }
}
