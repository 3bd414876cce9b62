/*
 * Checks a triode saturation stage from construction through preparation, choice of type and block
 * processing. The rest state is looked up when setType() runs, from the type and the rate held at
 * that moment, so the order of setType() and prepare() matters and the tests use both orders on
 * purpose. Audio goes through in place, mostly by way of a helper that cuts it into short blocks.
 * GENERATE reruns a test case for each value, so every run starts with stages of its own and no
 * state passes between runs.
 */
#include "dsp/saturation/TriodeStage.h"
#include "support/AllocationCounter.h"
#include "support/ChainTestSignals.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
using juce::tavo::TriodeStage;

// The phase is worked out in double from the sample index, so no error builds up over long
// buffers; only the result is rounded to float. All channels get the same signal, and tests that
// need different channels scale them afterwards.
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));

    return buffer;
}

// Feeds the buffer in slices of at most 256 samples, which keeps within the 256 or 512 the callers
// prepare for and makes the stage carry its state across blocks. The last slice takes what is
// left: 6000 samples give 23 slices of 256 and one of 112.
void process (TriodeStage& stage, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);

    for (size_t start = 0; start < block.getNumSamples(); start += 256)
        stage.process (block.getSubBlock (start, std::min<size_t> (256, block.getNumSamples() - start)));
}

// Checked apart from the magnitude, because a scan for minimum and maximum can pass over a NaN.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

} // namespace

TEST_CASE ("The rest state follows the type and the rate stored when the type is set", "[dsp][triode]")
{
    struct Row
    {
        int type;
        double rate;
        // Expected values of getRestCouplingState(), getRestPlateTerm() and getRestPlateVoltage(),
        // in that order.
        float X0, I0, V0;
    };

    // Within float rounding, V0 is 300 - 100000 * I0 in these rows: the first gives 300 -
    // 122.71276 = 177.28724. A new row can be checked the same way.
    const auto row = GENERATE (Row { 0, 44100.0, 1.2273903f, 0.0012271276f, 177.28723f },
                               Row { 0, 22050.0, 1.2273903f, 0.0012271276f, 177.28723f },
                               Row { 0, 48000.0, 1.2274057f, 0.0012271197f, 177.28802f },
                               Row { 0, 96000.0, 1.2275635f, 0.0012270381f, 177.29619f },
                               Row { 1, 44100.0, 1.0956166f, 0.0010953539f, 190.46461f },
                               Row { 1, 48000.0, 1.0956315f, 0.0010953456f, 190.46544f },
                               Row { 1, 88200.0, 1.0957854f, 0.0010952598f, 190.47401f },
                               Row { 2, 60000.0, 1.1655107f, 0.0011655081f, 183.44919f },
                               Row { 3, 32000.0, 1.0942782f, 0.0010923059f, 190.76941f },
                               Row { 3, 48000.0, 1.0943593f, 0.0010922604f, 190.77396f },
                               Row { 3, 88200.0, 1.0949498f, 0.0010919286f, 190.80714f },
                               Row { 3, 96000.0, 1.0950019f, 0.0010918992f, 190.81007f },
                               Row { 3, 192000.0, 1.0952973f, 0.0010917332f, 190.82668f });
    CAPTURE (row.type, row.rate);

    // prepare() has to come first here: it stores the rate that setType() then uses to pick the
    // row. The comparisons are exact, so the values must match to the last bit of a float.
    TriodeStage stage;
    stage.prepare (row.rate, 512, 2);
    stage.setType (row.type);

    CHECK (stage.getRestCouplingState() == row.X0);
    CHECK (stage.getRestPlateTerm() == row.I0);
    CHECK (stage.getRestPlateVoltage() == row.V0);
}

TEST_CASE ("A rate without a row keeps the previous rest state", "[dsp][triode]")
{
    struct Case
    {
        int type;
        double rate;
    };

    // No rest state exists for these pairs, and none is borrowed from a neighbouring rate: type 0
    // has one at 48000 and at 96000, but 60000 takes neither.
    const auto c = GENERATE (Case { 0, 60000.0 }, Case { 1, 50000.0 }, Case { 3, 60000.0 }, Case { 3, 120000.0 });
    CAPTURE (c.type, c.rate);

    TriodeStage stage; // type 2 rest state
    stage.prepare (c.rate, 512, 1);
    stage.setType (c.type);

    CHECK (stage.getRestCouplingState() == 1.1655107f);
    CHECK (stage.getRestPlateVoltage() == 183.44919f);

    stage.setType (9); // outside the table: nothing changes
    CHECK (stage.getRestCouplingState() == 1.1655107f);
}

TEST_CASE ("Preparing later keeps the rest state chosen at construction", "[dsp][triode]")
{
    TriodeStage stage;
    // The rate in force at this point is the one from construction, so type 0 gets the values
    // listed for 44100, not the 1.2275635 that 96000 would give.
    stage.setType (0); // before preparation: no states yet, so no reset
    stage.prepare (96000.0, 512, 2);

    CHECK (stage.getRestCouplingState() == 1.2273903f);
    CHECK (stage.getRestPlateVoltage() == 177.28723f);
    // The time step does follow the later prepare(): 10000 / 96000 is about 0.104. The reciprocal
    // is cast to float before the multiplication, since another order of rounding could break the
    // exact comparison.
    CHECK (stage.getTimeStep() == 10000.0f * (float) (1.0 / 96000.0));
}

TEST_CASE ("A settled triode stage keeps silence near silence", "[dsp][triode]")
{
    const auto type = GENERATE (0, 1, 2, 3);
    const auto rate = GENERATE (44100.0, 48000.0, 96000.0);
    CAPTURE (type, rate);

    TriodeStage stage;
    stage.setType (type);
    stage.prepare (rate, 512, 2);

    // One second at the given rate, zero input throughout. Whatever comes out is therefore the
    // stage's own drift from its settled state, and it must stay below 1.0e-4, which is -80 dB.
    juce::AudioBuffer<float> buffer (2, (int) rate);
    buffer.clear();
    process (stage, buffer);

    CHECK (allFinite (buffer));

    for (int channel = 0; channel < 2; ++channel)
        CHECK (buffer.getMagnitude (channel, 0, buffer.getNumSamples()) < 1.0e-4f);
}

// Two stages get identical calls and differ only in how far their input goes past the limit. If
// the clamp works, 8 and 1000 are the same input and the outputs agree exactly.
TEST_CASE ("Inputs beyond 8 are clamped and outputs stay within 12", "[dsp][triode]")
{
    const auto type = GENERATE (0, 1, 2, 3);
    CAPTURE (type);

    TriodeStage clamped, extreme;
    clamped.setType (type);
    extreme.setType (type);
    clamped.prepare (48000.0, 512, 1);
    extreme.prepare (48000.0, 512, 1);

    auto atLimit = makeSine (1, 9600, 48000.0, 50.0, 1.0f);
    auto beyond = atLimit;

    for (int i = 0; i < atLimit.getNumSamples(); ++i)
    {
        // Only the sign of the sine is kept, which turns it into a 50 Hz square wave of 960
        // samples per cycle. A zero sample, such as the first, counts as positive.
        const auto sign = atLimit.getSample (0, i) >= 0.0f ? 1.0f : -1.0f;
        atLimit.setSample (0, i, 8.0f * sign);
        beyond.setSample (0, i, 1000.0f * sign);
    }

    process (clamped, atLimit);
    process (extreme, beyond);

    for (int i = 0; i < atLimit.getNumSamples(); ++i)
        REQUIRE (atLimit.getSample (0, i) == beyond.getSample (0, i));

    CHECK (beyond.getMagnitude (0, 0, beyond.getNumSamples()) <= 12.0f);
    CHECK (allFinite (beyond));
}

TEST_CASE ("Setting the type after preparation resets and settles the states", "[dsp][triode]")
{
    const auto type = GENERATE (0, 1, 3);

    TriodeStage used, fresh;
    used.prepare (48000.0, 512, 2);
    used.setType (type);
    fresh.prepare (48000.0, 512, 2);
    fresh.setType (type);

    auto loud = makeSine (2, 4800, 48000.0, 100.0, 4.0f);
    process (used, loud);

    // Setting the type it already has must still clear what the loud signal left behind; if it
    // were skipped as no change, the first samples below would differ from the fresh stage.
    used.setType (type);

    auto a = makeSine (2, 2400, 48000.0, 440.0, 0.5f);
    auto b = a;
    process (used, a);
    process (fresh, b);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            REQUIRE (a.getSample (channel, i) == b.getSample (channel, i));
}

TEST_CASE ("The plate high-pass removes a DC input", "[dsp][triode]")
{
    const auto type = GENERATE (0, 1, 2, 3);
    CAPTURE (type);

    TriodeStage stage;
    stage.setType (type);
    stage.prepare (48000.0, 512, 1);

    juce::AudioBuffer<float> buffer (1, 96000);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, buffer.getNumSamples());
    process (stage, buffer);

    // The peak of the first 0.1 s shows that the step does get through. After two seconds the last
    // sample must have fallen below 1 % of that peak.
    const auto peak = buffer.getMagnitude (0, 0, 4800);
    CHECK (peak > 1.0e-3f);
    CHECK (std::abs (buffer.getSample (0, buffer.getNumSamples() - 1)) < 0.01f * peak);
}

TEST_CASE ("The triode's asymmetry adds a second harmonic", "[dsp][triode]")
{
    struct Case
    {
        int type;
        float level;
    };

    const auto c = GENERATE (Case { 0, 1.0f }, Case { 1, 0.5f }, Case { 3, 0.5f });
    CAPTURE (c.type);

    TriodeStage stage;
    stage.setType (c.type);
    stage.prepare (48000.0, 512, 1);

    auto buffer = makeSine (1, 48000, 48000.0, 1000.0, c.level);
    process (stage, buffer);

    // The first half second is skipped so that the start-up transient does not count. The
    // remaining 24000 samples hold 500 whole cycles of 1000 Hz and 1000 of 2000 Hz, so neither
    // tone leaks into the other's measurement.
    const auto* tail = buffer.getReadPointer (0, 24000);
    const auto fundamental = zendro::test::amplitudeAt (tail, 24000, 1000.0, 48000.0);
    const auto second = zendro::test::amplitudeAt (tail, 24000, 2000.0, 48000.0);

    CHECK (fundamental > 1.0e-3);
    CHECK (second > 1.0e-3 * fundamental);
    CHECK (second < fundamental);
}

TEST_CASE ("Silence, DC and full-scale noise give finite triode output", "[dsp][triode]")
{
    struct Case
    {
        const char* name;
        float dc, noise;
    };

    const auto signal = GENERATE (Case { "silence", 0.0f, 0.0f }, Case { "DC +1", 1.0f, 0.0f }, Case { "DC -1", -1.0f, 0.0f },
                                  Case { "full-scale noise", 0.0f, 1.0f }, Case { "noise driven +60 dB", 0.0f, 1000.0f });
    const auto type = GENERATE (0, 1, 2, 3);
    const auto rate = GENERATE (22050.0, 48000.0, 192000.0);
    CAPTURE (signal.name, type, rate);

    TriodeStage stage;
    stage.setType (type);
    stage.prepare (rate, 512, 2);

    // The fixed seed repeats the same noise in every run, so a failure can be reproduced. At a
    // noise level of 1000 the samples reach far past the input limit of 8.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, 8192);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, signal.dc + signal.noise * noise (random));

    process (stage, buffer);
    CHECK (allFinite (buffer));
    CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) <= 12.0f);
}

TEST_CASE ("Triode processing and reset do not allocate", "[dsp][triode]")
{
    TriodeStage stage;
    stage.setType (1);
    stage.prepare (48000.0, 512, 2);

    auto buffer = makeSine (2, 512, 48000.0, 440.0, 0.5f);
    juce::dsp::AudioBlock<float> block (buffer);

    // Counting starts after the stage and the buffer are built, as those may allocate. The last
    // process() call covers the first block after a reset.
    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 8; ++i)
        stage.process (block);

    stage.reset();
    stage.process (block);

    CHECK (counter.getCount() == 0);
}

TEST_CASE ("A prepare with no channels or no block size is harmless", "[dsp][triode]")
{
    TriodeStage stage;
    // With zero channels prepared, both channels of the block lie beyond the prepared count. They
    // must stay exactly zero, not merely quiet.
    stage.prepare (48000.0, 0, 0);
    stage.setType (0);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (block);

    CHECK (buffer.getMagnitude (0, 64) == 0.0f);
}

TEST_CASE ("Channels beyond the prepared count are left untouched by the triode", "[dsp][triode]")
{
    TriodeStage stage;
    stage.setType (0);
    stage.prepare (48000.0, 512, 1);

    auto buffer = makeSine (2, 256, 48000.0, 440.0, 0.5f);
    const auto original = buffer;
    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (block);

    for (int i = 0; i < 256; ++i)
        REQUIRE (buffer.getSample (1, i) == original.getSample (1, i));

    // Shows that the prepared channel was processed; without this, a stage that did nothing at all
    // would pass.
    CHECK (buffer.getMagnitude (0, 0, 256) != original.getMagnitude (0, 0, 256));
}

TEST_CASE ("Every channel of a triode stage comes out exactly as a one-channel stage would leave it", "[dsp][triode]")
{
    // Channels run side by side, two or four at a time; the gain compensation measures several
    // drive steps per pass on the channels of one stage and relies on this.
    const auto type = GENERATE (0, 1, 2, 3);
    // The odd counts leave a channel over after pairs or fours, so the paths for full groups and
    // for the remainder are both covered.
    const auto numChannels = GENERATE (2, 3, 4, 5);
    INFO ("type " << type << ", " << numChannels << " channels");
    constexpr double rate = 48000.0;
    // One level per channel, up to the largest count of five. The 20 goes past the input limit
    // right beside the quiet 0.05, so any influence between neighbouring channels would show.
    const float amplitudes[] = { 0.05f, 20.0f, 1.0f, 4.0f, 0.3f };

    auto together = makeSine (numChannels, 6000, rate, 440.0, 1.0f);

    for (int channel = 0; channel < numChannels; ++channel)
        together.applyGain (channel, 0, together.getNumSamples(), amplitudes[channel]);

    // Copied before processing, which overwrites the buffer in place; the single stages below need
    // the untouched input.
    const auto input = together;
    TriodeStage all;
    all.setType (type);
    all.prepare (rate, 256, numChannels);
    process (all, together);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        INFO ("channel " << channel);
        juce::AudioBuffer<float> single (1, input.getNumSamples());
        single.copyFrom (0, 0, input, channel, 0, input.getNumSamples());
        TriodeStage alone;
        alone.setType (type);
        alone.prepare (rate, 256, 1);
        process (alone, single);

        // Compares bits rather than values, so even 0.0 against -0.0 counts as a difference.
        CHECK (std::memcmp (single.getReadPointer (0), together.getReadPointer (channel), sizeof (float) * (size_t) single.getNumSamples()) == 0);
    }
}
