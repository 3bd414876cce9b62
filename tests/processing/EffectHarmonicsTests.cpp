/*
 * Measures the saturation of Effect through complete chains, from known test signals to
 * distortion, peak level and loudness. A Chain applies its settings, prepares and switches on the
 * effect and passes one silent block through it; run then sends a signal through in blocks and
 * returns the processed copy. The effect keeps state between blocks, so settings are compared on
 * separate Chains instead of reconfiguring one.
 */
#include "processing/Effect.h"
#include "dsp/metering/LufsMeter.h"

#include "support/BareProcessor.h"
#include "support/ChainTestSignals.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstring>

namespace
{
using namespace zendro::test;

struct Chain
{
    // The setters come before prepare, so it already sees the wanted quality. The switch-on is
    // immediate, which keeps a crossfade out of the measured audio.
    Chain (double sampleRate, int quality, int type, float harmonics)
    {
        effect.setInputGainDecibels (0.0f);
        effect.setOutputGainDecibels (0.0f);
        effect.setFocus (0.5f);
        effect.setPush (0.0f);
        effect.setHarmonics (harmonics);
        effect.setDimension (0.0f);
        effect.setHarmonicsType (type);
        effect.setCeiling (-0.1f);
        effect.setLinearPhase (false);
        effect.setDither (0);
        effect.setQuality (quality);
        effect.setStereo (true);
        effect.setStereoLink (true);
        effect.prepare (sampleRate, 2, blockSize);
        effect.setEnabled (true, true);

        // A silent block lets the effect take up what the setters left pending; reset then drops
        // the history of that block.
        Buffer silence (2, blockSize);
        silence.clear();
        effect.process (silence.getArrayOfWritePointers(), 2, blockSize);
        effect.reset();
    }

    Buffer run (const Buffer& input)
    {
        Buffer output (input);

        // The effect works in place on pointers into the copy. One second at 48 kHz makes 93
        // blocks of 512 and a last one of 384, which std::min keeps inside the buffer.
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            float* channels[] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
            effect.process (channels, 2, std::min (blockSize, output.getNumSamples() - start));
        }

        return output;
    }

    static constexpr int blockSize = 512;
    // Must stay above effect, which is constructed from it: members are built in this order and
    // destroyed in reverse.
    BareProcessor owner;
    Effect effect { owner };
};

/** A 1 kHz sine at an RMS level on both channels. */
Buffer sine (int numSamples, double sampleRate, float rmsDb)
{
    // -20 dB RMS is a gain of 0.1, and a sine peaks at sqrt (2) times its RMS, so the amplitude
    // becomes about 0.141.
    return sineTone (2, numSamples, 1000.0, sampleRate, juce::Decibels::decibelsToGain (rmsDb) * std::sqrt (2.0f));
}

/** Harmonics 2 to 10 of a 1 kHz tone against its fundamental, over the second half of channel 0. */
double totalHarmonicDistortion (const Buffer& buffer, double sampleRate)
{
    // The first half is skipped to leave out latency and settling. Of 48000 samples the last 24000
    // are read, which is 500 whole periods of 48 samples.
    const auto length = buffer.getNumSamples() / 2;
    return zendro::test::totalHarmonicDistortion (buffer, buffer.getNumSamples() - length, length, 1000.0, sampleRate);
}

// Indexed by the value passed to setHarmonicsType.
const char* const typeNames[] = { "GRIT", "PURE", "WARM" };
} // namespace

TEST_CASE ("Effect at full Harmonics distorts a 1 kHz sine with each character, and stays clean without", "[processing][effect][harmonics]")
{
    struct Row
    {
        int quality;
        int type;
        float harmonics;
        bool distorts;
    };

    // 48 kHz host; -20 dBFS RMS, where the chain's own clippers and dynamics stay clean at Push 0.
    const auto row = GENERATE (Row { 1, 0, 1.0f, true }, Row { 1, 1, 1.0f, true }, Row { 1, 2, 1.0f, true },
                               Row { 0, 0, 1.0f, true }, Row { 0, 1, 1.0f, true }, Row { 0, 2, 1.0f, true },
                               Row { 1, 0, 0.0f, false }, Row { 1, 1, 0.0f, false }, Row { 1, 2, 0.0f, false });
    constexpr double rate = 48000.0;
    INFO (typeNames[row.type] << ", quality " << row.quality << ", harmonics " << row.harmonics);

    Chain chain (rate, row.quality, row.type, row.harmonics);
    const auto output = chain.run (sine ((int) rate, rate, -20.0f));
    const auto thd = totalHarmonicDistortion (output, rate);
    CAPTURE (thd);

    // The bounds of 1 % and 0.2 % leave a gap, so a result between them fails either way.
    if (row.distorts)
        CHECK (thd > 0.01);
    else
        CHECK (thd < 0.002);

    CHECK (samplePeak (output) <= juce::Decibels::decibelsToGain (-0.1f));
}

TEST_CASE ("Effect at Harmonics 0 mixes the saturation out entirely", "[processing][effect][harmonics]")
{
    // GRIT and WARM share the filter figure at Harmonics 0 but drive their stages by 6.3 and
    // 15.8 dB: with the wet share at 0 neither stage reaches the output.
    constexpr double rate = 48000.0;
    const auto input = pinkNoise (2, (int) rate, 0.25f, 9);

    Chain grit (rate, 1, 0, 0.0f), warm (rate, 1, 2, 0.0f);
    const auto a = grit.run (input);
    const auto b = warm.run (input);

    // Compares bits, without a tolerance, so even a trace of either stage in the output would
    // fail.
    for (int c = 0; c < 2; ++c)
        REQUIRE (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) == 0);

    // Two silent outputs would match as well, so the level is checked too.
    REQUIRE (samplePeak (a) > 0.1f);
}

TEST_CASE ("Effect keeps the loudness of pink noise at -20 dBFS RMS from Harmonics 0 to 100 % with each character", "[processing][effect][harmonics][loudness]")
{
    // Push 0, Dimension 0; the default quality and a 48 kHz host. Harmonics 0 is the dry chain.
    constexpr double rate = 48000.0;
    const auto input = pinkNoise (2, 4 * (int) rate, juce::Decibels::decibelsToGain (-20.0f), 5);
    const auto type = GENERATE (0, 1, 2);
    INFO (typeNames[type]);

    // Builds a new chain and meter per call, so no setting inherits filter, dynamics or gating
    // history from the one before.
    auto integratedLoudness = [&] (float harmonics)
    {
        Chain chain (rate, 1, type, harmonics);
        const auto output = chain.run (input);
        juce::tavo::LufsMeter meter;
        meter.prepare (rate, output.getNumSamples(), 2);
        meter.process (juce::dsp::AudioBlock<const float> (output));
        return meter.getIntegratedLoudness();
    };

    const auto dry = integratedLoudness (0.0f);
    // A nearly silent dry chain would make the differences below meaningless.
    REQUIRE (dry > -30.0f);

    for (const auto harmonics : { 0.1f, 0.2f, 0.25f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f })
    {
        const auto change = integratedLoudness (harmonics) - dry;
        INFO ("harmonics " << harmonics << ": " << change << " LU");
        CHECK (std::abs (change) < 1.0f);
    }
}
