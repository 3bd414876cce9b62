/*
 * Tests the dry/wet mixer by giving the two sides constant or random signals and working back from
 * the output to the gains. For each block the dry samples are pushed first and the wet block is
 * then mixed in place, so the mixer must keep its own copy of the dry side. Changes of proportion
 * glide over 2400 samples at 48 kHz, and reset makes them take effect at once, which is why cases
 * about settled gains call it first. The last case compares the dry path bit by bit with a delay
 * line.
 */
#include "dsp/mixing/DryWetMixer.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstring>

using juce::tavo::DryWetMixer;

namespace
{
/** Dry block of 1s, wet block of 10s: the output is dry gain + 10 x wet gain per sample. */
struct MixerFixture
{
    MixerFixture()
    {
        mixer.prepare (48000.0, 512);
    }

    // Uses one buffer for both sides: filling it with 10s overwrites the dry 1s after the push.
    // Afterwards the buffer holds the mixed output for the test to read.
    void runBlock (int numSamples)
    {
        buffer.setSize (2, numSamples, false, false, true);
        juce::dsp::AudioBlock<float> block (buffer);
        block.fill (1.0f);
        mixer.pushDrySamples (block);
        block.fill (10.0f);
        mixer.mixWetSamples (block);
    }

    DryWetMixer mixer;
    juce::AudioBuffer<float> buffer;
};
} // namespace

TEST_CASE ("DryWetMixer rules give their gains", "[dsp][drywet]")
{
    struct Case { int rule; float proportion, dry, wet; };
    const auto sin45 = std::sin (juce::MathConstants<double>::pi / 4.0);
    // The copying form of the generator is needed because the cases use the local sin45. Traced
    // examples: balanced at 0.2 gives a wet gain of 2 x 0.2 = 0.4 with dry held at 1, and
    // squareRoot4p5dB at 0.25 gives 0.75^0.75 and 0.25^0.75. For rules 8 and -1, dry is 1 -
    // proportion and wet stays at 0.5; the proportion of 0.8 tells this from linear, which would
    // give 0.2 and 0.8.
    const auto c = GENERATE_COPY (
        Case { DryWetMixer::linear, 0.5f, 0.5f, 0.5f },
        Case { DryWetMixer::linear, 0.25f, 0.75f, 0.25f },
        Case { DryWetMixer::balanced, 0.5f, 1.0f, 1.0f },
        Case { DryWetMixer::balanced, 0.2f, 1.0f, 0.4f },
        Case { DryWetMixer::sin3dB, 0.5f, 0.70710677f, 0.70710677f },
        Case { DryWetMixer::sin4p5dB, 0.5f, (float) std::pow (sin45, 1.5), (float) std::pow (sin45, 1.5) },
        Case { DryWetMixer::sin6dB, 0.5f, 0.5f, 0.5f },
        Case { DryWetMixer::squareRoot3dB, 0.25f, (float) std::sqrt (0.75), 0.5f },
        Case { DryWetMixer::squareRoot4p5dB, 0.25f, (float) std::pow (0.75, 0.75), (float) std::pow (0.25, 0.75) },
        Case { DryWetMixer::sinPower1p2, 0.5f, 0.659754f, 0.659754f },
        Case { 8, 0.5f, 0.5f, 0.5f },
        Case { -1, 0.8f, 0.2f, 0.5f });
    CAPTURE (c.rule, c.proportion);

    const auto [dry, wet] = DryWetMixer::computeGains (c.rule, c.proportion);
    REQUIRE (dry == Approx (c.dry).epsilon (1.0e-5));
    REQUIRE (wet == Approx (c.wet).epsilon (1.0e-5));

    // The mixer carries the same gains once it has settled.
    DryWetMixer mixer;
    mixer.prepare (48000.0, 64);
    mixer.setMixingRule (c.rule);
    mixer.setWetMixProportion (c.proportion);
    // Without the reset, the 64 samples below would still be inside the 2400-sample glide.
    mixer.reset();

    juce::AudioBuffer<float> buffer (2, 64);
    juce::dsp::AudioBlock<float> block (buffer);
    block.fill (1.0f);
    mixer.pushDrySamples (block);
    block.fill (10.0f);
    mixer.mixWetSamples (block);
    REQUIRE (buffer.getSample (1, 63) == Approx (dry + 10.0f * wet).epsilon (1.0e-5));
}

TEST_CASE_METHOD (MixerFixture, "DryWetMixer at full wet or full dry passes one side only", "[dsp][drywet]")
{
    juce::Random random (7);
    juce::AudioBuffer<float> dry (2, 256), wet (2, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
        {
            dry.setSample (c, i, random.nextFloat() - 0.5f);
            wet.setSample (c, i, random.nextFloat() - 0.5f);
        }

    const auto proportion = GENERATE (0.0f, 1.0f);
    mixer.setWetMixProportion (proportion);
    mixer.reset();

    // Mixing overwrites its block, so it works on a copy and wet stays intact for the comparison.
    juce::AudioBuffer<float> out (wet);
    auto dryCopy = dry;
    mixer.pushDrySamples (juce::dsp::AudioBlock<float> (dryCopy));
    mixer.mixWetSamples (juce::dsp::AudioBlock<float> (out));

    // The dry path runs at delay 0: the dry block comes out aligned and unchanged.
    const auto& expected = proportion == 1.0f ? wet : dry;

    // Exact equality is possible because the gains are exactly 0 and 1 here.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            REQUIRE (out.getSample (c, i) == expected.getSample (c, i));
}

TEST_CASE_METHOD (MixerFixture, "DryWetMixer glides a new proportion over 2400 samples at 48 kHz", "[dsp][drywet]")
{
    mixer.setWetMixProportion (0.0f);
    mixer.reset();

    mixer.setWetMixProportion (1.0f);
    std::vector<float> outputs;

    // Five blocks make 2560 samples: the whole ramp and 160 settled ones.
    for (int b = 0; b < 5; ++b)
    {
        runBlock (512);

        for (int i = 0; i < 512; ++i)
        {
            REQUIRE (buffer.getSample (0, i) == buffer.getSample (1, i));
            outputs.push_back (buffer.getSample (0, i));
        }
    }

    // dry = 1 - n/2400 and wet = n/2400, so out = 1 + 9 n/2400.
    for (int n = 1; n <= 2400; ++n)
        REQUIRE (outputs[(size_t) n - 1] == Approx (1.0f + 9.0f * n / 2400.0f).margin (2.0e-3));

    // Index 2398 is sample 2399, where the output is 10 - 9 / 2400 = 9.99625, so the glide must
    // not end a sample early.
    REQUIRE (outputs[2398] < 10.0f - 1.0e-3f);

    for (size_t n = 2400; n < outputs.size(); ++n)
        REQUIRE (outputs[n] == 10.0f);
}

TEST_CASE_METHOD (MixerFixture, "DryWetMixer reset snaps the ramps to their targets", "[dsp][drywet]")
{
    mixer.setWetMixProportion (0.0f);
    mixer.reset();
    mixer.setWetMixProportion (0.5f);
    runBlock (16);
    // 16 samples into the glide, wet is 0.5 x 16 / 2400 = 0.0033 and the output only about 1.03.
    // The settled value is 0.5 + 10 x 0.5 = 5.5.
    REQUIRE (buffer.getSample (0, 15) != Approx (5.5f));

    mixer.reset();
    runBlock (16);
    REQUIRE (buffer.getSample (0, 0) == Approx (5.5f));
}

TEST_CASE_METHOD (MixerFixture, "DryWetMixer scales the dry path by the push gain", "[dsp][drywet]")
{
    mixer.setWetMixProportion (0.0f);
    mixer.reset();

    buffer.setSize (1, 32);
    juce::dsp::AudioBlock<float> block (buffer);
    block.fill (1.0f);
    mixer.pushDrySamples (block, 0.25f);
    block.fill (10.0f);
    mixer.mixWetSamples (block);
    // The dry gain is 1 and the wet gain 0, so only the pushed 1 x 0.25 is left. The mixer also
    // accepts fewer channels than the fixture's usual two.
    REQUIRE (buffer.getSample (0, 31) == 0.25f);
}

TEST_CASE_METHOD (MixerFixture, "DryWetMixer follows the curved ramps when switched to them", "[dsp][drywet]")
{
    // The ramp type is chosen before the reset, so the glide to 1.0 starts from a settled 0.0 on
    // the curved ramps.
    mixer.setCurvedRamps (true);
    mixer.setWetMixProportion (0.0f);
    mixer.reset();
    mixer.setWetMixProportion (1.0f);

    std::vector<float> outputs;

    for (int b = 0; b < 5; ++b)
    {
        runBlock (512);

        for (int i = 0; i < 512; ++i)
            outputs.push_back (buffer.getSample (0, i));
    }

    // Half-way the curved glide has covered about 1 % of the way: out = 1 + 9 x progress.
    REQUIRE (outputs[1199] == Approx (1.0f + 9.0f * 0.01f).epsilon (2.0e-3));
    REQUIRE (outputs[2399] == 10.0f);
}

TEST_CASE ("DryWetMixer copes with a maximum block size of 0 and empty blocks", "[dsp][drywet]")
{
    DryWetMixer mixer;
    // A block with 0 samples and one with 0 channels both have to pass through. There is no output
    // to compare, so the test succeeds if the calls return.
    mixer.prepare (48000.0, 0);

    juce::AudioBuffer<float> empty (2, 0);
    mixer.pushDrySamples (juce::dsp::AudioBlock<float> (empty));
    mixer.mixWetSamples (juce::dsp::AudioBlock<float> (empty));

    juce::AudioBuffer<float> none (0, 16);
    mixer.pushDrySamples (juce::dsp::AudioBlock<float> (none));
    mixer.mixWetSamples (juce::dsp::AudioBlock<float> (none));
    SUCCEED();
}

TEST_CASE_METHOD (MixerFixture, "DryWetMixer does not allocate per block", "[dsp][drywet][realtime]")
{
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::dsp::AudioBlock<float> audio (block);

    zendro::test::ScopedAllocationCounter counter;

    for (int b = 0; b < 8; ++b)
    {
        // Each block gets a new proportion and a different rule from 0 to 7 while the 2400-sample
        // glide is still running, so changes in mid-ramp are counted too.
        mixer.setWetMixProportion (b % 2 == 0 ? 0.3f : 0.9f);
        mixer.setMixingRule (b % 8);
        mixer.update();
        mixer.pushDrySamples (audio);
        mixer.mixWetSamples (audio);
    }

    mixer.reset();
    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("DryWetMixer dry path equals a Thiran line at delay 0 bit for bit", "[dsp][drywet]")
{
    // The reference runs every sample through the line, as the dry path is defined; the mixer
    // may take the shortcut only because the result is identical.
    DryWetMixer mixer;
    // Set before prepare, so that the mixer starts out fully dry. A glide still running would
    // scale the first samples and break the bit comparison.
    mixer.setWetMixProportion (0.0f);
    mixer.prepare (48000.0, 512);

    juce::tavo::DelayLine<float, juce::tavo::DelayLineInterpolationTypes::Thiran> reference { 0 };
    reference.prepare (48000.0, 512, 2);

    juce::Random random (31);
    juce::AudioBuffer<float> buffer (2, 512);
    size_t mismatches = 0;

    // The lengths run from 1 to the prepared maximum of 512, with short blocks also following long
    // ones. Both sides keep their state between blocks, so a difference left behind by one block
    // would show in a later one.
    for (const auto length : { 1, 2, 3, 4, 5, 7, 8, 511, 512, 6, 1, 333 })
    {
        buffer.setSize (2, length, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, (float) (random.nextDouble() * 2.0 - 1.0));

        // Copied before the mixer overwrites the buffer; the reference output then replaces this
        // copy sample by sample.
        juce::AudioBuffer<float> expected (buffer);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < length; ++i)
            {
                // Each sample is pushed before it is popped, so at delay 0 the line can return the
                // sample it has just received.
                reference.pushSample (ch, expected.getSample (ch, i), -1, true);
                expected.setSample (ch, i, reference.popSample (ch, -1.0f, true));
            }
        }

        juce::dsp::AudioBlock<float> block (buffer);
        mixer.pushDrySamples (block);
        // The wet gain is 0, so this value must leave no trace in the output.
        block.fill (0.25f);
        mixer.mixWetSamples (block);

        // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal. Mismatches are
        // counted and checked once at the end rather than asserted per sample.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                if (std::memcmp (expected.getReadPointer (ch) + i, buffer.getReadPointer (ch) + i, sizeof (float)) != 0)
                    ++mismatches;
    }

    CHECK (mismatches == 0);
}
