/*
 * Drives the saturation stage with noise, sines, DC and silence in three characters, and checks
 * its loudness, distortion, level, shared compensation curves, allocations and bounds. Helpers
 * turn a harmonics setting into a drive gain, make repeatable noise and feed a buffer through the
 * stage in place, block by block. The tests prepare a stage before using it, and where they choose
 * a drive for a measurement they set it before the reset, so that no state of an earlier signal
 * enters the result. The compensation curves are shared between instances, so the test that
 * compares them clears them first.
 */
#include "processing/SaturationProcessing.h"

#include "dsp/metering/LufsMeter.h"
#include "support/AllocationCounter.h"
#include "support/ChainTestSignals.h"

#include <catch2/catch.hpp>

#include <cmath>

using zendro::test::amplitudeAt;
using zendro::test::sineTone;
using zendro::test::totalHarmonicDistortion;

namespace
{

// One row of the test table: the mode given to the stage's constructor, the label shown when a
// check fails, and the line that maps harmonics to drive.
struct Character
{
    int mode;
    const char* name;
    float slope, offset, driveScale; // the chain's drive: driveScale x (offset + slope x harmonics) dB
};

// From harmonics 0 to 1 the drive runs from 6.336 to 31.68 dB for GRIT, from 11.88 to 25.2 dB for
// PURE and from 15.84 to 31.68 dB for WARM.
const Character characters[] = { { SaturationProcessing::grit, "GRIT", 0.528f, 0.132f, 48.0f },
                                 { SaturationProcessing::pure, "PURE", 0.37f, 0.33f, 36.0f },
                                 { SaturationProcessing::warm, "WARM", 0.33f, 0.33f, 48.0f } };

float driveFor (const Character& character, float harmonics)
{
    // The mapping is linear in dB, and the result is a linear gain. GRIT at 0.5 gives 48 x (0.132
    // + 0.264) = 19.008 dB, a gain of about 8.9.
    return juce::Decibels::decibelsToGain (character.driveScale * (character.offset + character.slope * harmonics));
}

/** Pink noise (Kellet's filter over seeded white noise) scaled to an RMS level per channel. */
juce::AudioBuffer<float> pinkNoise (int numChannels, int numSamples, float rmsDb)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // A fixed seed per channel makes each run repeatable, while the different seeds keep the
        // channels from being identical.
        juce::Random random (1000 + ch);
        double b[7] {};
        auto* x = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto white = 2.0 * random.nextDouble() - 1.0;
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            x[i] = (float) (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362);
            // Stored after the output is formed, so the sum above uses the white value of the
            // previous sample. Moving this line up would change the noise spectrum.
            b[6] = white * 0.115926;
        }

        double sum = 0.0;

        for (int i = 0; i < numSamples; ++i)
            sum += (double) x[i] * x[i];

        // The gain is the target RMS over the measured one: at -20 dB (0.1) and a measured RMS of
        // 2 it is 0.05. The buffer must hold at least one sample, or the division has no valid
        // result.
        buffer.applyGain (ch, 0, numSamples, juce::Decibels::decibelsToGain (rmsDb) / (float) std::sqrt (sum / numSamples));
    }

    return buffer;
}

void processInBlocks (SaturationProcessing& stage, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::dsp::AudioBlock<float> whole (buffer);

    // The sub-blocks refer to the buffer's own samples, so the output replaces the input. The last
    // block may be shorter: 96000 samples in blocks of 512 give 187 full blocks and one of 256.
    // The block size must be positive for the loop to advance.
    for (int i = 0; i < buffer.getNumSamples(); i += blockSize)
        stage.process (whole.getSubBlock ((size_t) i, (size_t) std::min (blockSize, buffer.getNumSamples() - i)));
}

float maxMomentaryLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // A new meter per call keeps the maximum of an earlier signal out of the result. It is
    // prepared for the whole buffer as a single block.
    juce::tavo::LufsMeter meter;
    meter.prepare (sampleRate, buffer.getNumSamples(), buffer.getNumChannels());
    meter.process (juce::dsp::AudioBlock<const float> (buffer));
    return meter.getMaxMomentaryLoudness();
}

bool allFiniteWithin (const juce::AudioBuffer<float>& buffer, float limit)
{
    // The negated comparison also rejects NaN, for which every ordered comparison is false; the
    // plain form "greater than limit" would let it through.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! (std::abs (buffer.getSample (ch, i)) <= limit))
                return false;

    return true;
}
} // namespace

TEST_CASE ("Each character keeps the loudness of noise at the matched level from no harmonics to full harmonics", "[processing][saturation]")
{
    // The compensation is measured with one channel of band-limited pink noise at a maximum
    // momentary loudness of -17.25 LUFS; here a different pink noise at that level runs through
    // the stage. 96 kHz is the stage's rate in the chain at the default quality and a 48 kHz host.
    constexpr double rate = 96000.0;
    constexpr float matchedLufs = -17.25f;
    const auto& character = GENERATE (from_range (std::begin (characters), std::end (characters)));
    INFO (character.name);

    auto input = pinkNoise (1, (int) rate * 2, -20.0f);
    // Loudness follows gain dB for dB, so one correction is enough: noise measured at -20 LUFS is
    // raised by 2.75 dB to reach -17.25.
    input.applyGain (juce::Decibels::decibelsToGain (matchedLufs - maxMomentaryLoudness (input, rate)));

    SaturationProcessing stage (character.mode);
    stage.prepare (rate, 512, 1);

    for (const auto harmonics : { 0.0f, 0.1f, 0.25f, 0.4f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f })
    {
        INFO ("harmonics " << harmonics);
        // One stage serves all the harmonics settings, so the reset comes after each new drive and
        // before its signal. The input is copied because processing overwrites it, and each
        // setting must start from the same noise.
        stage.setInputGain (driveFor (character, harmonics));
        stage.reset();

        auto output = input;
        processInBlocks (stage, output, 512);
        // A margin is absolute in Catch2, so results from -18.25 to -16.25 LUFS pass.
        CHECK (maxMomentaryLoudness (output, rate) == Approx (matchedLufs).margin (1.0f));
    }
}

TEST_CASE ("Each character at full harmonics distorts a 1 kHz sine by more than one percent", "[processing][saturation]")
{
    constexpr double rate = 96000.0;
    const auto& character = GENERATE (from_range (std::begin (characters), std::end (characters)));
    INFO (character.name);

    SaturationProcessing stage (character.mode);
    stage.prepare (rate, 512, 2);
    stage.setInputGain (driveFor (character, 1.0f));
    stage.reset();

    // The factor of root two turns an RMS level into a peak: 0.1 becomes about 0.141, so the sine
    // has an RMS of -20 dB.
    auto signal = sineTone (2, (int) rate, 1000.0, rate, juce::Decibels::decibelsToGain (-20.0f) * std::sqrt (2.0f));
    processInBlocks (stage, signal, 512);

    // The last half second: 500 whole periods, well after the triodes' coupling has settled.
    const auto thd = totalHarmonicDistortion (signal, (int) rate / 2, (int) rate / 2, 1000.0, rate);
    CHECK (thd > 0.01);
    CHECK (allFiniteWithin (signal, 16.0f));
}


TEST_CASE ("At a drive of 0 dB the diode works nearly linearly on a quiet signal", "[processing][saturation]")
{
    constexpr double rate = 48000.0;
    SaturationProcessing stage (SaturationProcessing::grit);
    stage.prepare (rate, 512, 2);
    // With the compensation on, its gain would be part of the measured amplitude and hide the
    // diode's own small loss.
    stage.setCompensationEnabled (false);

    const auto input = sineTone (2, (int) rate / 2, 1000.0, rate, 0.01f);
    auto output = input;
    processInBlocks (stage, output, 512);

    // The quarter-scale input and the times-4 restore cancel. What remains is the diodes'
    // small-signal conductance across the capacitor (2 Is / n Vt against R: about -0.13 dB) and
    // the 20 kHz RC corner (about -0.001 dB at 1 kHz).
    const auto start = (int) rate / 4, length = (int) rate / 4;
    const auto* x = output.getReadPointer (1);
    // The epsilon is relative: 0.00975 to 0.01025 passes. A loss of 0.13 dB leaves about 0.00985,
    // inside that range.
    CHECK (amplitudeAt (x + start, length, 1000.0, rate) == Approx (0.01).epsilon (0.025));
    CHECK (totalHarmonicDistortion (output, start, length, 1000.0, rate) < 1.0e-4);
}

TEST_CASE ("The compensation curve is measured once per rate and kept apart per character", "[processing][saturation]")
{
    // Curves outlive the stages that measured them, so those left by other tests are dropped
    // first. Catch2 runs this setup again for each section.
    juce::tavo::GainCompensatedProcessor::clearSharedCurves();

    SaturationProcessing grit (SaturationProcessing::grit), pure (SaturationProcessing::pure), warm (SaturationProcessing::warm);
    std::vector<juce::tavo::CompensatedGain::Point> curves[3];
    SaturationProcessing* stages[] = { &grit, &pure, &warm };

    for (int i = 0; i < 3; ++i)
    {
        stages[i]->prepare (44100.0, 256, 2);
        curves[i] = stages[i]->getCompensatedGain().getPoints();
        CHECK (curves[i].size() == 25);
    }

    const auto same = [] (const auto& a, const auto& b)
    {
        // The sizes are compared first because this form of std::equal would read past the end of
        // a shorter second list. Exact equality is intended: it tells a reused curve from a new
        // measurement that merely comes close.
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (auto p, auto q) { return p.x == q.x && p.y == q.y; });
    };

    SECTION ("each character has a curve of its own")
    {
        CHECK_FALSE (same (curves[0], curves[1]));
        CHECK_FALSE (same (curves[0], curves[2]));
        CHECK_FALSE (same (curves[1], curves[2]));
    }

    SECTION ("preparing again at the same rate measures nothing")
    {
        // With the shared curves forgotten, a new measurement would draw new noise and give a
        // slightly different curve.
        juce::tavo::GainCompensatedProcessor::clearSharedCurves();

        for (int i = 0; i < 3; ++i)
        {
            // The block size and channel count differ from the first call while the rate stays, so
            // the curve may depend on the rate alone.
            stages[i]->prepare (44100.0, 1024, 1);
            CHECK (same (stages[i]->getCompensatedGain().getPoints(), curves[i]));
        }
    }

    SECTION ("another instance at a measured rate takes the shared curve")
    {
        SaturationProcessing other (SaturationProcessing::warm);
        other.prepare (44100.0, 512, 2);
        CHECK (same (other.getCompensatedGain().getPoints(), curves[2]));
    }

    SECTION ("a new rate measures a new curve")
    {
        grit.prepare (48000.0, 256, 2);
        CHECK (grit.getLastMeasuredSampleRate() == 48000.0);
        CHECK_FALSE (same (grit.getCompensatedGain().getPoints(), curves[0]));
    }
}

TEST_CASE ("Processing allocates nothing, also while the drive glides", "[processing][saturation]")
{
    const auto& character = GENERATE (from_range (std::begin (characters), std::end (characters)));
    INFO (character.name);

    SaturationProcessing stage (character.mode);
    stage.prepare (48000.0, 512, 2);
    auto buffer = pinkNoise (2, 512, -20.0f);
    juce::dsp::AudioBlock<float> block (buffer);

    // Counting starts only after the stage, the noise and the block exist, so their own
    // allocations are left out.
    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        // The drive changes at blocks 0, 5, 10 and 15, to harmonics of 0, 0.2, 0.4 and 0.6, so
        // later blocks run during and after a change.
        if (i % 5 == 0)
            stage.setInputGain (driveFor (character, 0.2f * (float) i / 5.0f));

        stage.process (block);
    }

    stage.reset();
    stage.process (block.getSubBlock (0, 100));

    CHECK (counter.getCount() == 0);
}

TEST_CASE ("Each character stays finite and bounded on silence, DC and full-scale noise at any drive", "[processing][saturation]")
{
    constexpr double rate = 44100.0;
    const auto& character = GENERATE (from_range (std::begin (characters), std::end (characters)));
    // As linear gains these are 0.001, 1 and 1000. Together with the three characters and two
    // sections they make 18 runs.
    const auto driveDb = GENERATE (-60.0f, 0.0f, 60.0f);
    INFO (character.name << ", drive " << driveDb << " dB");

    SaturationProcessing stage (character.mode);
    stage.prepare (rate, 512, 2);
    stage.setInputGain (juce::Decibels::decibelsToGain (driveDb));
    stage.reset();

    SECTION ("silence")
    {
        juce::AudioBuffer<float> buffer (2, (int) rate);
        buffer.clear();
        processInBlocks (stage, buffer, 512);
        CHECK (allFiniteWithin (buffer, 1.0e-3f));
    }

    SECTION ("DC and full-scale noise")
    {
        juce::AudioBuffer<float> buffer (2, (int) rate);
        juce::Random random (5);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // DC goes to the first channel and noise between -1 and 1 to the second, so one pass
            // covers both signals.
            buffer.setSample (0, i, 1.0f);
            buffer.setSample (1, i, 2.0f * random.nextFloat() - 1.0f);
        }

        processInBlocks (stage, buffer, 512);
        CHECK (allFiniteWithin (buffer, 24.0f));
    }
}

TEST_CASE ("A stage prepared without block size or channels processes nothing and does not fail", "[processing][saturation]")
{
    const auto& character = GENERATE (from_range (std::begin (characters), std::end (characters)));
    INFO (character.name);

    SaturationProcessing stage (character.mode);
    stage.prepare (44100.0, 0, 0);
    stage.setInputGain (2.0f);
    stage.reset();

    juce::AudioBuffer<float> buffer (2, 64);
    // A new JUCE buffer has undefined contents, and a stage that processes nothing leaves them in
    // place, so the check below needs them cleared.
    buffer.clear();
    stage.process (juce::dsp::AudioBlock<float> (buffer));
    CHECK (allFiniteWithin (buffer, 24.0f));
}

