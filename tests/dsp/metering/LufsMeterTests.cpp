/*
 * Compares the loudness meter with libebur128 and with levels worked out by hand. Synthetic
 * signals from makeSignal go through measure, which feeds the meter in blocks, and through
 * measureReference, which feeds the library in pieces as long as the meter's sub-block so that
 * both are read at the same positions. Other cases drive the meter directly to check peaks,
 * gating, block sizes, timing and allocations. A meter must be prepared before it measures, and
 * -300 is its reading for a level that was not measured.
 */
#include "dsp/metering/LufsMeter.h"

#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>
#include <ebur128.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using juce::tavo::LufsMeter;

namespace
{
enum class Signal
{
    sine,
    whiteNoise,
    pinkNoise
};

// Each channel gets its own noise (decorrelated) or the same sine.
juce::AudioBuffer<float> makeSignal (Signal kind, double sampleRate, double seconds, int numChannels,
                                     double frequencyHz = 1000.0, float amplitude = 0.25f, juce::int64 seed = 1234)
{
    // Rounding keeps a product that lands just under a whole number, as fractional seconds can
    // give, from losing a sample.
    const auto numSamples = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Fixed seeds make each run produce the same noise, and the offset per channel gives each
        // channel its own sequence. The generator and the filter state below start afresh for each
        // channel.
        juce::Random random (seed + 7919 * ch);
        auto* data = buffer.getWritePointer (ch);
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            if (kind == Signal::sine)
            {
                // The phase comes from the sample index rather than a running sum, so no phase
                // error builds up over long signals.
                data[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / sampleRate);
                continue;
            }

            const auto white = 2.0 * random.nextFloat() - 1.0;

            if (kind == Signal::whiteNoise)
            {
                data[i] = amplitude * (float) white;
                continue;
            }

            // Paul Kellet's refined pink filter (within 0.05 dB of -3 dB/octave above 9 Hz).
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            // b6 still holds the previous sample's white value here. It is updated after the sum,
            // which gives that term its delay of one sample.
            data[i] = amplitude * 0.2f * (float) (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362);
            b6 = white * 0.115926;
        }
    }

    return buffer;
}

/** Runs libebur128 over the buffer in pieces of one sub-block and tracks the maxima. */
struct ReferenceResult
{
    // Minus infinity is the neutral start for a maximum and is also what libebur128 reports for
    // silence, so a silent piece cannot raise the result.
    double maxMomentary = -HUGE_VAL, maxShortTerm = -HUGE_VAL, integrated = -HUGE_VAL, range = 0.0;
    std::vector<double> momentaryPerPiece;
};

// Feeds the whole buffer to a fresh libebur128 state and reads the current levels after each
// piece. The maxima therefore depend on pieceLength: with the meter's own sub-block length both
// sides look at the same window positions. The gated results are read once, after the last piece.
ReferenceResult measureReference (const juce::AudioBuffer<float>& buffer, double sampleRate, int pieceLength)
{
    using StatePtr = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;
    // The short-term mode includes the momentary one. ebur128_destroy takes the address of a state
    // pointer, so the deleter passes the address of its own parameter.
    StatePtr state (ebur128_init ((unsigned) buffer.getNumChannels(), (unsigned long) sampleRate,
                                  EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA),
                    [] (ebur128_state* s) { ebur128_destroy (&s); });
    REQUIRE (state != nullptr);

    ReferenceResult result;
    std::vector<float> interleaved;

    for (int start = 0; start < buffer.getNumSamples(); start += pieceLength)
    {
        // The last piece may be shorter than the others.
        const auto n = std::min (pieceLength, buffer.getNumSamples() - start);
        // libebur128 expects frames, with the channels of one sample side by side: sample i of
        // channel ch goes to i x channels + ch.
        interleaved.resize ((size_t) (n * buffer.getNumChannels()));

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                interleaved[(size_t) (i * buffer.getNumChannels() + ch)] = buffer.getSample (ch, start + i);

        REQUIRE (ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) n) == EBUR128_SUCCESS);

        double momentary = -HUGE_VAL, shortTerm = -HUGE_VAL;
        ebur128_loudness_momentary (state.get(), &momentary);
        ebur128_loudness_shortterm (state.get(), &shortTerm);
        result.momentaryPerPiece.push_back (momentary);
        result.maxMomentary = std::max (result.maxMomentary, momentary);

        // The reference reads a partly filled 3 s window as if the missing audio were silence,
        // as this meter does, so every position compares.
        result.maxShortTerm = std::max (result.maxShortTerm, shortTerm);
    }

    ebur128_loudness_global (state.get(), &result.integrated);
    ebur128_loudness_range (state.get(), &result.range);
    return result;
}

// Runs a new meter over the whole buffer and returns it for reading. It is prepared for the
// buffer's own channel count, which decides how the channels are weighted, and the last block may
// be shorter than blockSize.
LufsMeter measure (const juce::AudioBuffer<float>& buffer, double sampleRate, int blockSize = 512)
{
    LufsMeter meter;
    meter.prepare (sampleRate, blockSize, buffer.getNumChannels());

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, buffer.getNumSamples() - start);
        meter.process (juce::dsp::AudioBlock<const float> (buffer).getSubBlock ((size_t) start, (size_t) n));
    }

    return meter;
}
} // namespace

TEST_CASE ("The loudness meter agrees with libebur128 on tones and noise", "[dsp][loudness]")
{
    struct Case
    {
        Signal kind;
        double frequencyHz;
        const char* name;
    };

    const Case cases[] = {
        { Signal::sine, 100.0, "100 Hz sine" },
        { Signal::sine, 440.0, "440 Hz sine" },
        { Signal::sine, 1000.0, "1 kHz sine" },
        { Signal::sine, 2000.0, "2 kHz sine" },
        { Signal::sine, 5000.0, "5 kHz sine" },
        { Signal::sine, 10000.0, "10 kHz sine" },
        { Signal::whiteNoise, 0.0, "white noise" },
        { Signal::pinkNoise, 0.0, "pink noise" },
    };

    const auto sampleRate = GENERATE (44100.0, 48000.0);

    for (const auto& c : cases)
    {
        DYNAMIC_SECTION (c.name << " at " << sampleRate << " Hz")
        {
            // The signal is built inside the section, so a pass computes only the case it runs.
            // Five seconds is long enough to fill the 3 s window and move it on for another 2 s.
            const auto buffer = makeSignal (c.kind, sampleRate, 5.0, 2, c.frequencyHz);
            const auto meter = measure (buffer, sampleRate);
            const auto reference = measureReference (buffer, sampleRate, meter.getSubBlockLength());

            CHECK (meter.getMaxMomentaryLoudness() == Approx (reference.maxMomentary).margin (0.06));
            CHECK (meter.getMaxShortTermLoudness() == Approx (reference.maxShortTerm).margin (0.06));
            // The integrated level is read from histogram bins of 0.1 LU.
            CHECK (meter.getIntegratedLoudness() == Approx (reference.integrated).margin (0.1));
        }
    }
}

TEST_CASE ("A stereo 1 kHz sine at -23 dBFS reads -23 LUFS", "[dsp][loudness]")
{
    const auto sampleRate = 48000.0;
    // A sine of amplitude A has a mean square of A² / 2, and two equal channels add up to A². The
    // level is therefore -23 + 0.656 - 0.691 = -23.035, which the 0.1 LU bins turn into -23.0 for
    // the integrated result.
    const auto buffer = makeSignal (Signal::sine, sampleRate, 10.0, 2, 1000.0, juce::Decibels::decibelsToGain (-23.0f));
    const auto meter = measure (buffer, sampleRate, 480);

    // The K-weighting lifts 1 kHz by 0.656 dB here, 0.035 dB short of the 0.691 dB offset.
    for (auto level : { meter.getMomentaryLoudness(), meter.getShortTermLoudness(),
                        meter.getMaxMomentaryLoudness(), meter.getMaxShortTermLoudness() })
    {
        CHECK (level == Approx (-23.03).margin (0.01));
    }

    // The integrated level comes from 0.1 LU histogram bins.
    CHECK (meter.getIntegratedLoudness() == Approx (-23.0).margin (0.001));

    // This holds only if the partly filled 3 s windows at the start stay out of the range: one
    // second of tone in such a window reads 10 log10 (1/3), or 4.8 LU, too low.
    CHECK (meter.getLoudnessRange() == Approx (0.0).margin (1.0e-6));
    // At 48 kHz a 1 kHz period is 48 samples long, so sample 12 falls on the crest and the sample
    // peak equals the amplitude.
    CHECK (meter.getOverallPeak() == Approx (juce::Decibels::decibelsToGain (-23.0f)).epsilon (1.0e-4));
}

TEST_CASE ("Silence and signals below the absolute gate leave the gated results unmeasured", "[dsp][loudness]")
{
    const auto sampleRate = 44100.0;

    SECTION ("digital silence")
    {
        // The cast applies to the rate before the multiplication: 44100 x 5 = 220500 samples.
        juce::AudioBuffer<float> buffer (2, (int) sampleRate * 5);
        buffer.clear();
        const auto meter = measure (buffer, sampleRate);

        // Levels fall back to -300, while the range and the linear peak fall back to 0.
        CHECK (meter.getMomentaryLoudness() == -300.0f);
        CHECK (meter.getMaxMomentaryLoudness() == -300.0f);
        CHECK (meter.getShortTermLoudness() == -300.0f);
        CHECK (meter.getMaxShortTermLoudness() == -300.0f);
        CHECK (meter.getIntegratedLoudness() == -300.0f);
        CHECK (meter.getLoudnessRange() == 0.0f);
        CHECK (meter.getOverallPeak() == 0.0f);
    }

    SECTION ("a tone at -80 LUFS")
    {
        const auto buffer = makeSignal (Signal::sine, sampleRate, 5.0, 2, 1000.0, juce::Decibels::decibelsToGain (-80.0f));
        const auto meter = measure (buffer, sampleRate);

        // The momentary level is not gated and still shows the tone. The absolute gate at -70 LUFS
        // shuts it out of the integrated level and the range.
        CHECK (meter.getMomentaryLoudness() == Approx (-80.03).margin (0.02));
        CHECK (meter.getIntegratedLoudness() == -300.0f);
        CHECK (meter.getLoudnessRange() == 0.0f);
    }

    SECTION ("an unprepared meter ignores blocks")
    {
        const auto buffer = makeSignal (Signal::whiteNoise, sampleRate, 1.0, 2);
        // prepare is deliberately left out. The block must be ignored, and the maximum stays at
        // its starting value.
        LufsMeter meter;
        meter.process (juce::dsp::AudioBlock<const float> (buffer));
        CHECK (meter.getMaxMomentaryLoudness() == -300.0f);
    }
}

TEST_CASE ("The integrated level gates complete 400 ms windows only", "[dsp][loudness]")
{
    // Partly filled windows at the start of a measurement read low; letting them through the
    // gates pulls a short item's integrated level down (a 0.5 s tone by 1.5 LU).
    const auto sampleRate = 48000.0;
    // The shortest length, 0.45 s, is 21600 samples or 13.5 sub-blocks of 1600. A window needs 12
    // of them, so even this tone completes one.
    const auto seconds = GENERATE (0.45, 0.5, 0.7, 1.0, 2.0);

    DYNAMIC_SECTION (seconds << " s tone")
    {
        const auto buffer = makeSignal (Signal::sine, sampleRate, seconds, 2, 1000.0, 0.1f);
        const auto meter = measure (buffer, sampleRate);
        const auto reference = measureReference (buffer, sampleRate, meter.getSubBlockLength());

        // A steady tone has the same level in each complete window, so gating must not move the
        // result by more than the bins do.
        CHECK (meter.getIntegratedLoudness() == Approx (meter.getMomentaryLoudness()).margin (0.05));
        CHECK (meter.getIntegratedLoudness() == Approx (reference.integrated).margin (0.1));
    }

    SECTION ("shorter than one window")
    {
        // 0.39 s is 18720 samples, or 11.7 sub-blocks, so no window of 12 is ever complete. The
        // momentary maximum still reads the part that is filled, but the integrated level has
        // nothing to gate.
        const auto buffer = makeSignal (Signal::sine, sampleRate, 0.39, 2, 1000.0, 0.1f);
        const auto meter = measure (buffer, sampleRate);

        CHECK (meter.getMaxMomentaryLoudness() > -40.0f);
        CHECK (meter.getIntegratedLoudness() == -300.0f);
    }
}

TEST_CASE ("The maximum momentary level of half a second of noise comes from its complete windows", "[dsp][loudness]")
{
    const auto sampleRate = 44100.0;
    const auto buffer = makeSignal (Signal::whiteNoise, sampleRate, 0.5, 1, 0.0, 0.5f);

    LufsMeter meter;
    meter.prepare (sampleRate, buffer.getNumSamples(), 1);
    const auto subBlock = meter.getSubBlockLength();
    std::vector<float> momentary;

    // One sub-block per call lets the test see each momentary value as it appears. Larger blocks
    // would hide the ones in between.
    for (int start = 0; start + subBlock <= buffer.getNumSamples(); start += subBlock)
    {
        meter.process (juce::dsp::AudioBlock<const float> (buffer).getSubBlock ((size_t) start, (size_t) subBlock));
        momentary.push_back (meter.getMomentaryLoudness());
    }

    // 22050 samples / 1470 = 15 sub-blocks.
    REQUIRE (momentary.size() == 15);
    // Index 11 is the reading after 12 sub-blocks, 12 x 1470 = 17640 samples or 0.4 s, and so the
    // first one with a full window.
    const auto completeMaximum = *std::max_element (momentary.begin() + 11, momentary.end());
    CHECK (meter.getMaxMomentaryLoudness() == completeMaximum);

    // Even the fullest partial window, 11 of 12 sub-blocks, reads about 10 log10 (11/12) = -0.38
    // dB lower than a full one at the same power, which leaves room for the 0.3 margin.
    for (size_t i = 0; i < 11; ++i)
        CHECK (momentary[i] < completeMaximum - 0.3f);

    const auto reference = measureReference (buffer, sampleRate, subBlock);
    CHECK (completeMaximum == Approx (reference.maxMomentary).margin (0.06));
}

TEST_CASE ("Channels 3 and 4 of five count with weight 1.41", "[dsp][loudness]")
{
    const auto sampleRate = 48000.0;
    const auto noise = makeSignal (Signal::pinkNoise, sampleRate, 4.0, 1);

    // Puts the same mono noise on one of five channels and leaves the others silent, so that two
    // calls can differ only through the channel's weight. The 4 s of noise fill the 3 s window.
    auto levelWithNoiseOn = [&] (int channel)
    {
        juce::AudioBuffer<float> buffer (5, noise.getNumSamples());
        buffer.clear();
        buffer.copyFrom (channel, 0, noise, 0, 0, noise.getNumSamples());
        return measure (buffer, sampleRate).getMaxShortTermLoudness();
    };

    const auto front = levelWithNoiseOn (0);

    for (int ch : { 1, 2 })
        CHECK (levelWithNoiseOn (ch) == Approx (front).margin (1.0e-4));

    // The weight multiplies power, so 1.41 raises the level by 10 log10 (1.41), about 1.49 LU.
    for (int ch : { 3, 4 })
        CHECK (levelWithNoiseOn (ch) - front == Approx (10.0 * std::log10 (1.41)).margin (1.0e-4));

    // Independent noise on all five channels checks the weighted sum as well, against libebur128's
    // default layout for five channels.
    const auto all = makeSignal (Signal::pinkNoise, sampleRate, 4.0, 5);
    const auto meter = measure (all, sampleRate);
    const auto reference = measureReference (all, sampleRate, meter.getSubBlockLength());
    CHECK (meter.getMaxShortTermLoudness() == Approx (reference.maxShortTerm).margin (0.06));
}

TEST_CASE ("The loudness range follows the spread of short-term levels", "[dsp][loudness]")
{
    const auto sampleRate = 44100.0;
    // The range is gated 20 LU below the mean level, so even the 12 dB step keeps its quiet half
    // in the statistics. A step of 0 leaves the noise unchanged.
    const auto stepDb = GENERATE (0.0f, 6.0f, 12.0f);

    DYNAMIC_SECTION ("a " << stepDb << " dB step in pink noise")
    {
        auto buffer = makeSignal (Signal::pinkNoise, sampleRate, 20.0, 2);
        const auto half = buffer.getNumSamples() / 2;
        // Only the second half is turned down, which gives 10 s at each level, well beyond the 3 s
        // window.
        buffer.applyGain (half, buffer.getNumSamples() - half, juce::Decibels::decibelsToGain (-stepDb));

        const auto meter = measure (buffer, sampleRate);
        const auto reference = measureReference (buffer, sampleRate, meter.getSubBlockLength());

        // The reference takes its short-term values once a second, this meter every 100 ms, so
        // the percentiles agree only roughly.
        CHECK (meter.getLoudnessRange() == Approx (reference.range).margin (0.5));
        CHECK (meter.getLoudnessRange() >= 0.0f);
    }
}

TEST_CASE ("Sample peaks cover the last 400 ms, the last 3 s and the whole measurement", "[dsp][loudness]")
{
    const auto sampleRate = 48000.0;
    juce::AudioBuffer<float> buffer (2, (int) sampleRate * 5);
    buffer.clear();
    // A single negative sample at 0.1 s, on the second channel only: the peaks must use the
    // magnitude and look at both channels.
    buffer.setSample (1, 4800, -0.75f);

    LufsMeter meter;
    meter.prepare (sampleRate, 480, 2);

    struct Reading
    {
        double atSeconds;
        float momentary, shortTerm;
    };

    // The sample at 0.1 s is still inside the 400 ms window at 0.45 s, which reaches back to 0.05
    // s, but not at 0.6 s, which reaches back to 0.2 s. In the same way the 3 s window holds it at
    // 2.9 s and has lost it at 3.2 s. The times must rise, since each block runs from the previous
    // end to the new one.
    const Reading readings[] = { { 0.2, 0.75f, 0.75f }, { 0.45, 0.75f, 0.75f }, { 0.6, 0.0f, 0.75f },
                                 { 2.9, 0.0f, 0.75f }, { 3.2, 0.0f, 0.0f } };
    int position = 0;

    for (const auto& r : readings)
    {
        const auto end = (int) (r.atSeconds * sampleRate);
        meter.process (juce::dsp::AudioBlock<const float> (buffer).getSubBlock ((size_t) position, (size_t) (end - position)));
        // Carrying on from the truncated end means that no sample is skipped or fed twice.
        position = end;

        INFO ("at " << r.atSeconds << " s");
        CHECK (meter.getMomentaryPeak() == r.momentary);
        CHECK (meter.getShortTermPeak() == r.shortTerm);
        CHECK (meter.getOverallPeak() == 0.75f);
    }
}

TEST_CASE ("The meter reads the same whatever the block sizes", "[dsp][loudness]")
{
    const auto sampleRate = 96000.0;
    const auto buffer = makeSignal (Signal::pinkNoise, sampleRate, 4.0, 2);
    const auto whole = measure (buffer, sampleRate, buffer.getNumSamples());

    // Sub-blocks are 3200 samples long at 96 kHz. 17 and 1601 do not divide that, so sub-blocks
    // end in the middle of a block, and 4096 is longer than one sub-block.
    const auto blockSize = GENERATE (1, 17, 64, 1601, 4096);

    DYNAMIC_SECTION ("blocks of " << blockSize)
    {
        const auto meter = measure (buffer, sampleRate, blockSize);
        CHECK (meter.getMaxMomentaryLoudness() == Approx (whole.getMaxMomentaryLoudness()).margin (1.0e-4));
        CHECK (meter.getMaxShortTermLoudness() == Approx (whole.getMaxShortTermLoudness()).margin (1.0e-4));
        CHECK (meter.getIntegratedLoudness() == Approx (whole.getIntegratedLoudness()).margin (1.0e-4));
        CHECK (meter.getLoudnessRange() == Approx (whole.getLoudnessRange()).margin (1.0e-4));
    }

    SECTION ("blocks longer than prepared are measured in pieces")
    {
        LufsMeter meter;
        meter.prepare (sampleRate, 300, 2);
        meter.process (juce::dsp::AudioBlock<const float> (buffer));
        CHECK (meter.getMaxShortTermLoudness() == Approx (whole.getMaxShortTermLoudness()).margin (1.0e-4));
    }

    SECTION ("a maximum block size of 0 still measures")
    {
        LufsMeter meter;
        meter.prepare (sampleRate, 0, 2);
        // 48000 samples are 0.5 s, enough to complete a 400 ms window. The check only asks for a
        // plausible level, not an exact one.
        meter.process (juce::dsp::AudioBlock<const float> (buffer).getSubBlock (0, 9600 * 5));
        CHECK (meter.getMaxMomentaryLoudness() > -40.0f);
    }

    SECTION ("with fewer channels than prepared only those are measured")
    {
        LufsMeter meter;
        meter.prepare (sampleRate, 512, 2);
        // The meter is prepared for two channels but receives one. It must read the same as a
        // meter prepared for one channel with the same audio.
        const auto left = juce::dsp::AudioBlock<const float> (buffer).getSingleChannelBlock (0);

        for (size_t start = 0; start < left.getNumSamples(); start += 512)
            meter.process (left.getSubBlock (start, std::min<size_t> (512, left.getNumSamples() - start)));

        const auto leftOnly = measure ([&] { juce::AudioBuffer<float> b (1, buffer.getNumSamples()); b.copyFrom (0, 0, buffer, 0, 0, buffer.getNumSamples()); return b; }(), sampleRate);
        CHECK (meter.getMaxShortTermLoudness() == Approx (leftOnly.getMaxShortTermLoudness()).margin (1.0e-4));
    }
}

TEST_CASE ("The sub-block timing divides the rate", "[dsp][loudness]")
{
    struct Case
    {
        double sampleRate;
        int perSecond, length;
    };

    // 30 per second is used where it divides the rate: 48000 / 30 = 1600. 44000 is not divisible
    // by 30 but is by 40, giving 1100, and 22050.5 counts as 22050. Neither 30 nor 40 divides
    // 11025, so it gets 10 per second and 1102.5 is cut to 1102. With these counts 100 ms is a
    // whole number of sub-blocks: 3, 4 or 1.
    const Case cases[] = { { 44100.0, 30, 1470 }, { 48000.0, 30, 1600 }, { 384000.0, 30, 12800 },
                           { 44000.0, 40, 1100 }, { 22050.5, 30, 735 }, { 11025.0, 10, 1102 } };

    for (const auto& c : cases)
    {
        LufsMeter meter;
        meter.prepare (c.sampleRate, 64, 1);
        INFO (c.sampleRate << " Hz");
        CHECK (meter.getSubBlocksPerSecond() == c.perSecond);
        CHECK (meter.getSubBlockLength() == c.length);
    }
}

TEST_CASE ("Measuring and resetting the meter do not allocate", "[dsp][loudness]")
{
    const auto sampleRate = 48000.0;
    // 35 s carries the measurement past the 30 s rebuild of the window sums, so that path is
    // counted too.
    const auto buffer = makeSignal (Signal::pinkNoise, sampleRate, 35.0, 2);
    LufsMeter meter;
    meter.prepare (sampleRate, 512, 2);

    zendro::test::ScopedAllocationCounter counter;

    for (int start = 0; start + 512 <= buffer.getNumSamples(); start += 512)
        meter.process (juce::dsp::AudioBlock<const float> (buffer).getSubBlock ((size_t) start, 512));

    // The reset happens while the counter is still running.
    meter.reset();
    REQUIRE (counter.getCount() == 0);
    CHECK (meter.getMaxMomentaryLoudness() == -300.0f);
}

TEST_CASE ("Long measurements stay in step with the reference across resynchronisations", "[dsp][loudness]")
{
    // The running window sums are rebuilt from the ring every 30 s; a wrong rebuild shows as a
    // jump of the current levels against the reference.
    const auto sampleRate = 44100.0;
    // 65 s takes in the rebuilds at 30 s and 60 s. It is also exactly 1950 sub-blocks of 1470, so
    // the fixed-length blocks below never run past the end.
    auto buffer = makeSignal (Signal::pinkNoise, sampleRate, 65.0, 2);

    // A slow level change keeps every window different from its neighbours.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, buffer.getSample (ch, i) * (float) (0.6 + 0.4 * std::sin (i / sampleRate)));

    LufsMeter meter;
    meter.prepare (sampleRate, 1470, 2);
    const auto reference = measureReference (buffer, sampleRate, 1470);
    std::vector<float> momentary;

    for (int start = 0; start < buffer.getNumSamples(); start += 1470)
    {
        meter.process (juce::dsp::AudioBlock<const float> (buffer).getSubBlock ((size_t) start, 1470));
        momentary.push_back (meter.getMomentaryLoudness());
    }

    REQUIRE (momentary.size() == reference.momentaryPerPiece.size());

    // Index 12 is past the first full window. A step of 11 with windows of 12 sub-blocks makes
    // neighbouring checks overlap by one, so no stretch between them goes unchecked.
    for (size_t i = 12; i < momentary.size(); i += 11)
    {
        INFO ("sub-block " << i);
        CHECK (momentary[i] == Approx (reference.momentaryPerPiece[i]).margin (0.06));
    }

    CHECK (meter.getMaxShortTermLoudness() == Approx (reference.maxShortTerm).margin (0.06));
    CHECK (meter.getIntegratedLoudness() == Approx (reference.integrated).margin (0.1));
}
