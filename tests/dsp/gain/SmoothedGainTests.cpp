/*
 * Pins down the linear gain ramp: its length, its steps, its jumps and how its channels keep or
 * lose their targets. The cases call reset with rate, seconds and channel count before setting a
 * target, because that call fixes the ramp length. The block test runs a second smoother sample by
 * sample as the expected sequence, so process has to carry its state from block to block exactly
 * as getNextValue does.
 */
#include "dsp/gain/SmoothedGain.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <vector>

using juce::tavo::SmoothedGain;

namespace
{
juce::AudioBuffer<float> makeOnes (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, numSamples);

    return buffer;
}
} // namespace

TEST_CASE ("SmoothedGain ramps last floor(rate x seconds) samples", "[dsp][smoothers]")
{
    struct Case { double rate, seconds; int expected; };
    // The product is cut, not rounded: 44100 x 0.0000226 is about 0.997 and gives 0 samples. A
    // rate of 0 also gives a ramp of 0.
    const auto c = GENERATE (Case { 48000.0, 0.05, 2400 }, Case { 44100.0, 0.05, 2205 },
                             Case { 96000.0, 0.0, 0 }, Case { 44100.0, 0.0000226, 0 }, Case { 0.0, 0.05, 0 });

    SmoothedGain gain;
    gain.reset (c.rate, c.seconds, 2);
    REQUIRE (gain.getRampLengthInSamples() == c.expected);
}

TEST_CASE ("SmoothedGain glides linearly and then returns the exact target", "[dsp][smoothers]")
{
    SmoothedGain gain;
    gain.reset (48000.0, 0.05, 1);
    gain.setTargetValue (1.0f);

    for (int i = 1; i <= 2400; ++i)
        REQUIRE (gain.getNextValue (0) == Approx (i / 2400.0f).margin (2.0e-4)); // float accumulation

    REQUIRE_FALSE (gain.isSmoothing());
    REQUIRE (gain.getNextValue (0) == 1.0f);

    SECTION ("a new target glides from where the value stands")
    {
        const auto start = gain.getCurrentValue();
        gain.setTargetValue (0.5f);
        REQUIRE (gain.getNextValue (0) == Approx (start + (0.5f - start) / 2400.0f).margin (1.0e-6));
    }

    SECTION ("setting the current target again does not restart the glide")
    {
        gain.setTargetValue (0.0f);

        // After 100 steps the value is near 0.9583. A restarted glide would then step by 0.9583 /
        // 2400, about 0.000399, instead of 1 / 2400, about 0.000417, and the margin of 1.0e-6
        // tells the two apart.
        for (int i = 0; i < 100; ++i)
            gain.getNextValue (0);

        const auto before = gain.getCurrentValue();
        gain.setTargetValue (0.0f);
        REQUIRE (gain.getNextValue (0) == Approx (before - 1.0f / 2400.0f).margin (1.0e-6));
    }
}

TEST_CASE ("SmoothedGain with a ramp of 0 samples jumps", "[dsp][smoothers]")
{
    SmoothedGain gain;
    gain.reset (48000.0, 0.0, 2);
    gain.setTargetValue (0.25f);
    REQUIRE_FALSE (gain.isSmoothing (1));
    REQUIRE (gain.getCurrentValue (1) == 0.25f);
    REQUIRE (gain.getNextValue (1) == 0.25f);
}

TEST_CASE ("SmoothedGain keeps channel 0's target when the channel count changes", "[dsp][smoothers]")
{
    SmoothedGain gain;
    gain.reset (48000.0, 0.05, 1);
    gain.setTargetValue (0.7f);
    gain.reset (48000.0, 0.05, 3);

    for (int ch = 0; ch < 3; ++ch)
    {
        REQUIRE (gain.getTargetValue (ch) == 0.7f);
        REQUIRE (gain.getCurrentValue (ch) == 0.7f);
        REQUIRE_FALSE (gain.isSmoothing (ch));
    }

    // With 0 channels there is no channel 0 to hold a target, so 0.7 is dropped, the 0.1 set in
    // between is not kept, and the channel added afterwards starts at 0.
    gain.reset (48000.0, 0.05, 0);
    gain.setTargetValue (0.1f);
    gain.reset (48000.0, 0.05, 1);
    REQUIRE (gain.getTargetValue() == 0.0f);
}

TEST_CASE ("SmoothedGain process matches the per-sample ramp across block boundaries", "[dsp][smoothers]")
{
    // The sizes place the end of the 2400-sample ramp differently: six blocks of 64 stop inside
    // it, 2400 ends it on a block boundary and 5000 ends it within the first block.
    const auto blockSize = GENERATE (0, 1, 7, 64, 2400, 5000);
    const auto numRamps = GENERATE (1, 2);
    const auto numBlockChannels = GENERATE (3, 20);
    CAPTURE (blockSize, numRamps, numBlockChannels);

    SmoothedGain gain, reference;
    gain.reset (48000.0, 0.05, numRamps);
    reference.reset (48000.0, 0.05, numRamps);
    gain.setTargetValue (2.0f);
    reference.setTargetValue (2.0f);

    for (int block = 0; block < 6; ++block)
    {
        auto buffer = makeOnes (numBlockChannels, blockSize);
        gain.process (juce::dsp::AudioBlock<float> (buffer));

        for (int i = 0; i < blockSize; ++i)
        {
            if (numRamps == 1)
            {
                // One ramp drives every channel with the same sequence.
                const auto expected = reference.getNextValue (0);

                for (int c = 0; c < numBlockChannels; ++c)
                    REQUIRE (buffer.getSample (c, i) == expected);
            }
            else
            {
                // With two ramps, channel c follows ramp c, so the reference must advance both
                // once per sample to stay in step.
                REQUIRE (buffer.getSample (0, i) == reference.getNextValue (0));
                REQUIRE (buffer.getSample (1, i) == reference.getNextValue (1));

                // Channels beyond the smoother's own are left unchanged.
                for (int c = 2; c < numBlockChannels; ++c)
                    REQUIRE (buffer.getSample (c, i) == 1.0f);
            }
        }
    }
}

TEST_CASE ("SmoothedGain process does not allocate", "[dsp][smoothers][realtime]")
{
    SmoothedGain gain;
    gain.reset (48000.0, 0.05, 1);
    auto buffer = makeOnes (2, 512);
    juce::dsp::AudioBlock<float> block (buffer);

    // Counting starts once the buffers exist, so setTargetValue and process are what it covers.
    // Ten blocks of 512 run through the 2400-sample ramp and on into the steady state.
    zendro::test::ScopedAllocationCounter counter;
    gain.setTargetValue (0.5f);

    for (int i = 0; i < 10; ++i)
        gain.process (block);

    REQUIRE (counter.getCount() == 0);
}
