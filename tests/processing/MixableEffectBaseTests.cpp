/*
 * Checks how a wet/dry effect stage calls its hooks and blends their results, and that it does not
 * allocate once running. RecordingEffect logs the hook calls, so a test can tell a full-wet block
 * ("pwo") from a blended one ("pwdo") and an inactive one ("pd"). Fixture feeds blocks of ones and
 * turns the output back into wet gains, which the ramp tests compare with expectedRampGain, a
 * separate model of the ramp. Settings are changed first and blocks run afterwards, since a ramp
 * advances with the samples processed. The last case puts a JUCE gain in the wet path instead.
 */
#include "processing/MixableEffectBase.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <array>
#include <cmath>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr int rampLength = 1680; // floor (0.035 x 48000)

/** Wet path doubles the signal, the dry copy passes; every hook call is logged as one letter
    (p = preProcess, w = processWet, d = processDry, o = postProcess) in fixed storage, so logging
    never allocates. */
class RecordingEffect : public tolvan::MixableEffectBase
{
public:
    juce::dsp::ProcessSpec lastSpec {};
    std::array<char, 256> calls {};
    size_t numCalls = 0;

    // Returns the letters logged since the last call and empties the log by resetting the count.
    // The string may allocate, so the allocation test does not call this.
    std::string takeCalls()
    {
        std::string s (calls.data(), numCalls);
        numCalls = 0;
        return s;
    }

protected:
    void prepareEffect (const juce::dsp::ProcessSpec& spec) override    { lastSpec = spec; }
    void preProcess (juce::AudioBuffer<float>&) override                { log ('p'); }
    void processDry (juce::AudioBuffer<float>&) override                { log ('d'); }
    void postProcess (juce::AudioBuffer<float>&) override               { log ('o'); }

    void processWet (juce::AudioBuffer<float>& buffer) override
    {
        log ('w');

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), 2.0f, buffer.getNumSamples());
    }

private:
    void log (char c) noexcept
    {
        // Letters past the 256th are dropped. The longest log read back is that of the switch-off
        // test at block size 64: 27 blocks of four letters, 108 in all.
        if (numCalls < calls.size())
            calls[numCalls++] = c;
    }
};

struct Fixture
{
    Fixture()
    {
        // Announces at most 512 samples per block; the switch-off test also runs blocks of 1000
        // and 1680.
        effect.prepare (rate, 2, 512);
        effect.takeCalls();
    }

    /** Runs one block of ones through the effect and returns the wet gain of each sample, read
        back from out = 2 g + (1 - g). Both channels must agree. */
    std::vector<float> runBlock (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, numSamples);

        effect.process (buffer.getArrayOfWritePointers(), 2, numSamples);

        std::vector<float> gains ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            REQUIRE (buffer.getSample (0, i) == buffer.getSample (1, i));
            // An input of one leaves as 2 g + 1 - g = 1 + g, so subtracting one gives g: 2.0 is
            // full wet, 1.5 a gain of 0.5 and 1.0 off.
            gains[(size_t) i] = buffer.getSample (0, i) - 1.0f;
        }

        return gains;
    }

    /** Wet gains of the next numSamples samples, in blocks of blockSize. */
    std::vector<float> runSamples (int numSamples, int blockSize)
    {
        std::vector<float> all;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            const auto gains = runBlock (std::min (blockSize, numSamples - done));
            all.insert (all.end(), gains.begin(), gains.end());
        }

        return all;
    }

    RecordingEffect effect;
};

// Models a ramp that takes 1680 samples whatever its distance in dB. The + 1 means the first
// sample has already moved one step: from 0 to -100 dB, index 0 is at -0.06 dB and index 1679 at
// -100 dB. That level counts as silence, so the result there is 0 and not 0.00001.
float expectedRampGain (double fromDb, double toDb, int sampleIndex)
{
    const auto level = fromDb + (toDb - fromDb) * (sampleIndex + 1) / rampLength;
    return level > -100.0 ? (float) std::pow (10.0, level / 20.0) : 0.0f;
}
} // namespace

TEST_CASE_METHOD (Fixture, "MixableEffectBase passes its spec on and stores the sample rate", "[processing][mixable]")
{
    effect.prepare (44100.0, 1, 333);
    REQUIRE (effect.getSampleRate() == 44100.0);
    REQUIRE (effect.lastSpec.sampleRate == 44100.0);
    REQUIRE (effect.lastSpec.maximumBlockSize == 333);
    REQUIRE (effect.lastSpec.numChannels == 1);
}

TEST_CASE_METHOD (Fixture, "MixableEffectBase at full wet runs only the wet path", "[processing][mixable]")
{
    const auto gains = runBlock (256);

    // An exact comparison works because the dry path does not run here: the output is the doubled
    // input, with no blending arithmetic.
    for (auto g : gains)
        REQUIRE (g == 1.0f);

    REQUIRE (effect.takeCalls() == "pwo");
}

TEST_CASE_METHOD (Fixture, "MixableEffectBase switches off over 1680 samples, linearly in dB", "[processing][mixable]")
{
    // Catch2 reruns the test with a fresh fixture for each size. Sizes 64, 512 and 1000 end the
    // ramp inside a block, 1680 exactly at a block's end.
    const auto blockSize = GENERATE (64, 512, 1000, 1680);
    CAPTURE (blockSize);

    effect.setEnabled (false, false);
    REQUIRE (effect.isActive());

    const auto blocksInRamp = (rampLength + blockSize - 1) / blockSize;
    const auto gains = runSamples (blocksInRamp * blockSize, blockSize);

    for (int i = 0; i < (int) gains.size(); ++i)
    {
        const auto expected = expectedRampGain (0.0, -100.0, std::min (i, rampLength - 1));
        // Approx passes when either tolerance holds. Near the end the gain is about 0.00001, while
        // floats just above 1 are about 0.00000012 apart, so reading the gain back as output minus
        // one loses more than the relative tolerance allows; the absolute margin covers that.
        REQUIRE (gains[(size_t) i] == Approx (expected).margin (2.0e-6).epsilon (1.0e-3));
    }

    // The last ramp sample is silence, and so is every later sample of that block.
    REQUIRE (gains[rampLength - 1] == 0.0f);
    // One step before the end the level is -99.94 dB, so a ramp that arrived a sample early would
    // fail here.
    REQUIRE (gains[rampLength - 2] > 0.0f);

    std::string expectedCalls;

    for (int b = 0; b < blocksInRamp; ++b)
        expectedCalls += "pwdo";

    REQUIRE (effect.takeCalls() == expectedCalls);

    // The first block after the ramp is inactive: the input passes untouched.
    for (auto g : runBlock (blockSize))
        REQUIRE (g == 0.0f);

    REQUIRE_FALSE (effect.isActive());
    REQUIRE (effect.takeCalls() == "pd");
}

TEST_CASE_METHOD (Fixture, "MixableEffectBase switches on from silence and returns to the shortcut", "[processing][mixable]")
{
    effect.setEnabled (false, true);
    runBlock (64);
    REQUIRE (effect.takeCalls() == "pd");

    effect.setEnabled (true, false);
    const auto gains = runSamples (rampLength, 256);
    REQUIRE (effect.takeCalls().find ("pwdo") == 0);

    REQUIRE (gains[0] < 1.0e-4f);

    for (int i = 0; i < rampLength; ++i)
        REQUIRE (gains[(size_t) i] == Approx (expectedRampGain (-100.0, 0.0, i)).margin (2.0e-6).epsilon (1.0e-3));

    REQUIRE (gains[rampLength - 1] == 1.0f);

    runBlock (64);
    REQUIRE (effect.takeCalls() == "pwo");
}

TEST_CASE_METHOD (Fixture, "MixableEffectBase switched immediately changes at the next block", "[processing][mixable]")
{
    effect.setEnabled (false, true);
    REQUIRE_FALSE (effect.isActive());
    REQUIRE (runBlock (32)[0] == 0.0f);
    REQUIRE (effect.takeCalls() == "pd");

    effect.setEnabled (true, true);
    REQUIRE (runBlock (32)[0] == 1.0f);
    REQUIRE (effect.takeCalls() == "pwo");
}

TEST_CASE_METHOD (Fixture, "MixableEffectBase blends at a partial mix and ramps it off", "[processing][mixable]")
{
    effect.setMix (50.0, true);

    for (auto g : runBlock (128))
        REQUIRE (g == Approx (0.5f).epsilon (1.0e-6));

    REQUIRE (effect.takeCalls() == "pwdo");

    // Catch2 runs the test from the top for each section, so each one starts at a settled mix of
    // 50 with an empty log.
    SECTION ("setting the same mix again does not restart its ramp")
    {
        effect.setMix (25.0, false);
        const auto first = runSamples (1000, 100);
        effect.setMix (25.0, false);
        // 1000 + 680 samples is exactly one ramp. Had the second setMix started a new ramp from
        // the level reached, about -9.6 dB, the last sample here would be near 0.295 and not 0.25.
        const auto rest = runSamples (680, 100);

        const auto startDb = 20.0 * std::log10 (0.5), endDb = 20.0 * std::log10 (0.25);
        REQUIRE (first[999] == Approx (expectedRampGain (startDb, endDb, 999)).epsilon (1.0e-4));
        REQUIRE (rest[679] == Approx (0.25f).epsilon (1.0e-5));
        REQUIRE (runBlock (16)[0] == Approx (0.25f).epsilon (1.0e-5));
    }

    SECTION ("switching off ramps from the mix level to silence")
    {
        effect.setEnabled (false, false);
        const auto gains = runSamples (rampLength, 512);
        REQUIRE (gains[0] == Approx (expectedRampGain (20.0 * std::log10 (0.5), -100.0, 0)).epsilon (1.0e-4));
        REQUIRE (gains[rampLength - 1] == 0.0f);
        effect.takeCalls();
        runBlock (16);
        REQUIRE (effect.takeCalls() == "pd");
    }

    SECTION ("a mix of 0 makes the stage inactive once it has arrived")
    {
        effect.setMix (0.0, false);
        runSamples (rampLength, 512);
        effect.takeCalls();
        REQUIRE (runBlock (16)[0] == 0.0f);
        REQUIRE (effect.takeCalls() == "pd");
    }
}

TEST_CASE_METHOD (Fixture, "MixableEffectBase tells its owner once when a switch-off has arrived", "[processing][mixable]")
{
    int notifications = 0;
    double notifiedMix = -1.0;
    bool notifiedEnabled = true;
    effect.onStateChanged = [&] (double mix, bool isOn)
    {
        ++notifications;
        notifiedMix = mix;
        notifiedEnabled = isOn;
    };

    effect.setEnabled (false, false);
    runSamples (rampLength, 512);
    // The ramp's last sample falls at the end of the fourth block, and the owner is told only when
    // a later block runs.
    REQUIRE (notifications == 0);

    runBlock (64);
    runBlock (64);
    REQUIRE (notifications == 1);
    REQUIRE (notifiedMix == 100.0);
    REQUIRE_FALSE (notifiedEnabled);
}

TEST_CASE ("MixableEffectBase switched off before its first prepare starts off", "[processing][mixable]")
{
    RecordingEffect effect;
    // No audio has run yet, so there is nothing to fade: prepare starts in the off state although
    // a ramp was asked for.
    effect.setEnabled (false, false);
    effect.prepare (rate, 2, 64);
    REQUIRE_FALSE (effect.isActive());

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    effect.process (buffer.getArrayOfWritePointers(), 2, 64);
    REQUIRE (buffer.getSample (0, 0) == 1.0f);
    REQUIRE (effect.takeCalls() == "pd");
}

TEST_CASE ("MixableEffectBase survives empty layouts and a maximum block size of 0", "[processing][mixable]")
{
    RecordingEffect effect;
    effect.prepare (rate, 0, 0);
    effect.process (nullptr, 0, 0);
    // The hooks run even with no channels and no samples, so they must cope with an empty buffer.
    REQUIRE (effect.takeCalls() == "pwo");

    effect.prepare (rate, 2, 0);
    juce::AudioBuffer<float> buffer (2, 300);
    buffer.clear();

    effect.setMix (50.0, false);
    effect.process (buffer.getArrayOfWritePointers(), 2, 0);
    REQUIRE (effect.takeCalls() == "pwdo");

    // Blocks larger than the announced maximum are still processed (the buffers grow once).
    effect.process (buffer.getArrayOfWritePointers(), 2, 300);
    REQUIRE (effect.takeCalls() == "pwdo");
}

TEST_CASE_METHOD (Fixture, "MixableEffectBase does not allocate in steady processing", "[processing][mixable][realtime]")
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    const auto processBlocks = [&] (int numBlocks)
    {
        zendro::test::ScopedAllocationCounter counter;

        // Alternates 512 and 77 samples, so eight blocks make 2356 samples. That is longer than
        // one ramp, so the calls below count the ramp, its end and the settled blocks after it.
        for (int b = 0; b < numBlocks; ++b)
            effect.process (buffer.getArrayOfWritePointers(), 2, b % 2 == 0 ? 512 : 77);

        return counter.getCount();
    };

    REQUIRE (processBlocks (4) == 0);

    effect.setMix (50.0, false);
    REQUIRE (processBlocks (8) == 0);

    effect.setEnabled (false, false);
    REQUIRE (processBlocks (8) == 0);
    REQUIRE_FALSE (effect.isActive());
    REQUIRE (processBlocks (4) == 0);
}

TEST_CASE ("MixableProcessorWrapper runs a JUCE gain as its wet path", "[processing][mixable]")
{
    tolvan::MixableProcessorWrapper<juce::dsp::Gain<float>> stage;
    stage.prepare (rate, 2, 512);

    const auto numSamples = GENERATE (64, 70000);
    juce::AudioBuffer<float> buffer (2, numSamples);

    const auto runOnes = [&]
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, numSamples);

        stage.process (buffer.getArrayOfWritePointers(), 2, numSamples);
    };

    // JUCE's gain starts at 0: silence until the owner sets a value.
    runOnes();
    REQUIRE (buffer.getMagnitude (0, numSamples) == 0.0f);

    // With JUCE's default ramp time of 0 the new gain, about 0.501, applies from the first sample.
    stage.processor.setGainDecibels (-6.0f);
    runOnes();
    const auto expected = juce::Decibels::decibelsToGain (-6.0f);
    REQUIRE (buffer.getSample (0, 0) == Approx (expected));
    REQUIRE (buffer.getSample (1, numSamples - 1) == Approx (expected));

    stage.setEnabled (false, true);
    runOnes();
    REQUIRE (buffer.getSample (1, numSamples - 1) == 1.0f);
}
