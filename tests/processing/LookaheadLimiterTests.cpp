/*
 * Checks the two stages of LookaheadLimiter: the main one run by process and the true-peak one run
 * by processTruePeak, each with its own rate, delay and state. Tests prepare the stages, apply
 * settings, push synthetic signals through in place, and compare the output with the delayed
 * input, the ceiling or a gain computed separately. Where both stages are used, process comes
 * first and processTruePeak works on its result, so their latencies add. The building blocks (knee
 * curve, sliding minimum, moving average) are tested on their own as well. The last test feeds one
 * programme to this class and to PreviousLookaheadLimiter and demands equal bits.
 */
#include "processing/LookaheadLimiter.h"
#include "processing/PreviousLookaheadLimiter.h"

#include "support/AllocationCounter.h"
#include "support/ChainTestSignals.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Buffer = juce::AudioBuffer<float>;

// Takes the largest magnitude over both signs and all channels from startSample on. An empty range
// gives 0.
double samplePeak (const Buffer& buffer, int startSample = 0)
{
    double peak = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = startSample; i < buffer.getNumSamples(); ++i)
            peak = std::max (peak, (double) std::abs (buffer.getSample (ch, i)));

    return peak;
}

// A gain of 0 gives minus infinity, which still compares correctly against an upper limit in dB.
double toDecibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

/** Decorrelated noise: one generator per channel, peak `amplitude`. `lowPass` (0 to 1) tilts it
    towards program-like material with a one-pole low-pass, rescaled back to the same peak. */
Buffer makeNoise (int numChannels, int numSamples, float amplitude, float lowPass, juce::int64 seed)
{
    Buffer buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Seeds 7919 apart keep the channels different while a given seed still reproduces the
        // same buffer.
        juce::Random random (seed + 7919 * ch);
        auto* x = buffer.getWritePointer (ch);
        float state = 0.0f;
        float peak = 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto white = random.nextFloat() * 2.0f - 1.0f;
            // With lowPass at 0 the state equals the white noise; values nearer 1 follow it more
            // slowly. It has to stay below 1, where the state would never leave 0 and the
            // rescaling would divide by zero.
            state += (white - state) * (1.0f - lowPass);
            x[i] = state;
            peak = std::max (peak, std::abs (state));
        }

        // The peak is only known after the pass over the channel, so the gain follows as a second
        // step. Each channel is scaled on its own and both reach the full amplitude.
        buffer.applyGain (ch, 0, numSamples, amplitude / peak);
    }

    return buffer;
}

/** The configuration the chain gives the limiter. */
void configureAsInChain (LookaheadLimiter& limiter, float ceilingDb, float push, float link)
{
    limiter.enableAdaptiveRelease (true);
    limiter.setCeilingOffset (0.0f);
    limiter.setLookahead (5.0f);
    limiter.setCeiling (ceilingDb);
    limiter.setRelease (50.0f);
    // The first knee belongs to the main stage, the second to the true-peak stage. Several tests
    // call this again after prepareTruePeak.
    limiter.setKnee (5.0f, 0.0f);
    limiter.enableTruePeakDetection (true);
    limiter.setTruePeakScale (0.0f);
    limiter.setAdaptiveAmount (push);
    limiter.setLink (link);
}

// Computes the gain a single sample of the given level calls for, straight from the curve and
// without any time behaviour. The threshold must be given in both units, as gain and in dB, and
// update() has to follow before getGain is asked.
float singleImpulseFloor (float ceilingDb, float kneeDb, float level)
{
    LookaheadLimiter::KneeCurve curve;
    curve.thresholdGain = std::pow (10.0f, ceilingDb / 20.0f);
    curve.thresholdDb = ceilingDb;
    curve.kneeDb = kneeDb;
    curve.update();
    return curve.getGain (level);
}
} // namespace

TEST_CASE ("Knee curve: unity below the knee, ceiling above, a smooth quadratic join between",
           "[processing][limiter]")
{
    LookaheadLimiter::KneeCurve curve;
    curve.thresholdGain = std::pow (10.0f, -1.0f / 20.0f);
    curve.thresholdDb = -1.0f;
    // A 4 dB knee around -1 dB reaches from -3 to +1 dB, the two edges examined below.
    curve.kneeDb = 4.0f;
    curve.update();

    const auto outputDb = [&] (float inputDb) {
        const auto v = std::pow (10.0f, inputDb / 20.0f);
        return inputDb + 20.0f * std::log10 (curve.getGain (v));
    };

    // Exactly 1 at the lower edge, not almost 1: the bit-exact pass-through tests rely on that.
    CHECK (curve.getGain (std::pow (10.0f, -3.0f / 20.0f)) == 1.0f);
    CHECK (outputDb (-10.0f) == Approx (-10.0f).margin (1e-5));
    CHECK (outputDb (1.0f) == Approx (-1.0f).margin (1e-4));
    CHECK (outputDb (12.0f) == Approx (-1.0f).margin (1e-4));

    // The knee is continuous in value and slope at both edges.
    for (const auto edge : { -3.0f, 1.0f })
    {
        const auto h = 1.0e-2f;
        // The two points are 0.02 dB apart. Where the curve has slope 1 the outputs differ by that
        // much too, so the margin of 0.025 dB only just allows for it and catches a real jump.
        CHECK (outputDb (edge - h) == Approx (outputDb (edge + h)).margin (2.5e-2));
        // Both slopes are taken entirely on their own side of the edge. Within the knee the slope
        // falls from 1 to 0 over 4 dB, so 0.015 dB inside it is off by about 0.004, well within
        // the 0.02 allowed.
        const auto slopeBelow = (outputDb (edge - h) - outputDb (edge - 2 * h)) / h;
        const auto slopeAbove = (outputDb (edge + 2 * h) - outputDb (edge + h)) / h;
        CHECK (slopeBelow == Approx (slopeAbove).margin (0.02));
    }

    // Input that is not a number or is infinite yields a gain of 0, so the bad value does not
    // travel on into the gain smoothing.
    CHECK (curve.getGain (std::numeric_limits<float>::quiet_NaN()) == 0.0f);
    CHECK (curve.getGain (std::numeric_limits<float>::infinity()) == 0.0f);
}

TEST_CASE ("Sliding minimum and moving average hold their windows", "[processing][limiter]")
{
    SECTION ("the minimum covers exactly the last W values, whatever the pattern")
    {
        // Covers a window of one, a power of two and lengths that are not, in case the queue wraps
        // differently for them.
        const auto window = GENERATE (1, 2, 5, 64, 100);
        LookaheadLimiter::SlidingMinimum minimum;
        minimum.prepare (window);

        juce::Random random (window);
        std::vector<float> values;

        for (int i = 0; i < 2000; ++i)
        {
            // Runs of rising and falling values as well as random ones exercise both ends of the queue.
            const auto v = i < 500 ? (float) i : i < 1000 ? (float) (1000 - i) : random.nextFloat();
            values.push_back (v);
            const auto got = minimum.push (v);
            auto expected = v;

            // Searches the window afresh by brute force. Its start is clipped at 0, so before the
            // window has filled only the values pushed so far count: at i = 2 with a window of 5,
            // indices 0 to 2.
            for (int k = std::max (0, i - window + 1); k <= i; ++k)
                expected = std::min (expected, values[(size_t) k]);

            // The minimum is one of the pushed values, so it must match without tolerance.
            REQUIRE (got == expected);
        }
    }

    SECTION ("two cascaded averages spanning n + 1 samples sum a step exactly")
    {
        LookaheadLimiter::MovingAverage first, second;
        first.prepare (10);
        second.prepare (10);
        // Lengths 5 and 6 in series span 5 + 6 - 1 = 10 samples. Both start filled with 1, as a
        // limiter at unity gain would be.
        first.reset (5, 1.0f);
        second.reset (6, 1.0f);

        float out = 1.0f;

        for (int i = 0; i < 10; ++i)
        {
            out = second.push (first.push (0.0f));
            INFO ("sample " << i);
            // The first average is zero from i = 4 on, and the second holds the last six of its
            // results, i = 4 to 9 at the end. So the output stays above 0 up to i = 8 and is
            // exactly 0 at i = 9; a running sum with leftover rounding would miss that.
            REQUIRE (out > (i < 9 ? 0.0f : -1.0f));
        }

        CHECK (out == 0.0f);
    }
}

TEST_CASE ("Reported latency equals the measured delay of each stage", "[processing][limiter][latency]")
{
    const auto rate = GENERATE (44100.0, 48000.0, 96000.0, 192000.0);
    const auto lookaheadMs = GENERATE (0.0f, 1.0f, 5.0f, 10.0f);

    LookaheadLimiter limiter;
    limiter.prepare (rate, 512, 10.0);
    configureAsInChain (limiter, -1.0f, 0.5f, 1.0f);
    limiter.setLookahead (lookaheadMs);
    limiter.prepareTruePeak (rate, 512, 2.5);
    limiter.setKnee (5.0f, 0.0f);

    // The delay follows the 10 ms maximum given to prepare, not the look-ahead in use: 480 samples
    // at 48 kHz for all four settings.
    const auto expectedMain = (int) std::ceil (0.01 * rate);
    CHECK (limiter.getLatencyInSamples() == expectedMain);
    // The true-peak stage delays by its look-ahead plus 6 samples. At 48 kHz 2.5 ms give 120 + 6 =
    // 126; at 44.1 kHz 110.25 rounds to 110, making 116.
    CHECK (limiter.getTruePeakLatency() == (int) std::lround (0.0025 * rate) + 6);

    // A small impulse sits below the knee, so each stage is a pure delay.
    const auto length = expectedMain + limiter.getTruePeakLatency() + 64;
    Buffer buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 10, 0.1f);
    buffer.setSample (1, 10, -0.1f);

    juce::dsp::AudioBlock<float> block (buffer);
    limiter.process (block);

    // 0.1 is -20 dB, far below the knee's lower edge at -3.5 dB, so the gain is 1 and the sample
    // has to return unaltered, sign included.
    for (int ch = 0; ch < 2; ++ch)
        CHECK (buffer.getSample (ch, 10 + limiter.getLatencyInSamples()) == (ch == 0 ? 0.1f : -0.1f));

    CHECK (samplePeak (buffer) == Approx (0.1));

    // Works in place on the main stage's output, so at 48 kHz the impulse ends at 10 + 480 + 126 =
    // 616.
    limiter.processTruePeak (block);
    const auto total = 10 + limiter.getLatencyInSamples() + limiter.getTruePeakLatency();

    for (int ch = 0; ch < 2; ++ch)
        CHECK (buffer.getSample (ch, total) == (ch == 0 ? 0.1f : -0.1f));

    CHECK (samplePeak (buffer) == Approx (0.1));
}

TEST_CASE ("Limiter and true-peak stage keep driven noise under the ceiling",
           "[processing][limiter][truepeak]")
{
    struct Case
    {
        double hostRate;
        int mainFactor;
        float ceilingDb;
        float lowPass;
        float link;
    };

    // +12 dB over full scale, decorrelated channels, several seconds at each setting.
    const auto c = GENERATE (Case { 44100.0, 1, -1.0f, 0.0f, 1.0f },
                             Case { 48000.0, 1, -0.1f, 0.6f, 1.0f },
                             Case { 48000.0, 2, -1.0f, 0.0f, 1.0f },
                             Case { 48000.0, 2, -1.0f, 0.6f, 0.0f },
                             Case { 44100.0, 4, -3.0f, 0.3f, 1.0f },
                             Case { 96000.0, 2, -0.3f, 0.9f, 1.0f },
                             Case { 48000.0, 8, 0.0f, 0.0f, 0.0f },
                             Case { 44100.0, 1, -6.0f, 0.9f, 0.0f });

    // The main stage runs at the oversampled rate and the true-peak stage at the host rate, so
    // they are prepared with different rates and block sizes.
    const auto mainRate = c.hostRate * c.mainFactor;
    const int blockSize = 512;
    const auto numSamples = (int) (3.0 * c.hostRate);

    LookaheadLimiter limiter;
    limiter.prepare (mainRate, blockSize * c.mainFactor, 10.0);
    limiter.prepareTruePeak (c.hostRate, blockSize, c.mainFactor == 1 ? 2.5 : 1.0);
    configureAsInChain (limiter, c.ceilingDb, 0.5f, c.link);

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;

    if (c.mainFactor > 1)
    {
        // The second argument counts doublings, not the factor: 2, 4 and 8 become 1, 2 and 3.
        oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
            2, (size_t) std::log2 (c.mainFactor), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampling->initProcessing ((size_t) blockSize);
    }

    auto buffer = makeNoise (2, numSamples, 4.0f, c.lowPass, 20261226);
    juce::Random blockSizes (42);

    for (int start = 0; start < numSamples;)
    {
        // nextInt gives 0 to 511, so blocks have 1 to 512 samples. The added 1 also guarantees
        // that the loop moves on.
        const auto n = std::min (numSamples - start, 1 + blockSizes.nextInt (blockSize));
        auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, (size_t) n);

        if (oversampling != nullptr)
        {
            // The block returned here refers to the oversampler's own memory. Limiting it in place
            // is enough, as processSamplesDown then reads from there and writes back to the
            // host-rate block.
            auto up = oversampling->processSamplesUp (block);
            limiter.process (up);
            oversampling->processSamplesDown (block);
        }
        else
        {
            limiter.process (block);
        }

        // Comes after the downsampling because those filters can push peaks above the ceiling the
        // main stage has just enforced.
        limiter.processTruePeak (block);
        start += n;
    }

    const auto peak = samplePeak (buffer);
    const auto truePeakDb = toDecibels (zendro::test::truePeak (buffer, 0));

    INFO ("rate " << c.hostRate << " x" << c.mainFactor << ", ceiling " << c.ceilingDb << " dB, low-pass "
                  << c.lowPass << ", link " << c.link);
    CAPTURE (toDecibels (peak), truePeakDb);
    // The sample peak is held to the reported limit without tolerance. The true peak, an
    // interpolated estimate, is allowed 0.01 dB.
    CHECK (peak <= (double) limiter.getOutputLimit());
    CHECK (truePeakDb <= c.ceilingDb + 0.01);
    // Driven this hard, the ceiling is reached, not undershot by a wide margin.
    CHECK (truePeakDb > c.ceilingDb - 0.5);
}

TEST_CASE ("The true-peak stage alone holds driven noise under the ceiling", "[processing][limiter][truepeak]")
{
    const auto rate = GENERATE (44100.0, 48000.0);
    const auto lookaheadMs = GENERATE (1.0, 2.5);
    const auto lowPass = GENERATE (0.0f, 0.6f);

    LookaheadLimiter limiter;
    limiter.prepare (rate, 512, 10.0);
    limiter.setCeiling (-1.0f);
    limiter.enableTruePeakDetection (true);
    limiter.prepareTruePeak (rate, 512, lookaheadMs);
    limiter.setKnee (5.0f, 0.0f);

    auto buffer = makeNoise (2, (int) (3.0 * rate), 4.0f, lowPass, 99);
    // process is never called here, so the stage faces peaks 12 dB over full scale without help.
    // The whole 3 s go in as one block, although prepare was told 512.
    limiter.processTruePeak (juce::dsp::AudioBlock<float> (buffer));

    const auto truePeakDb = toDecibels (zendro::test::truePeak (buffer, 0));
    CAPTURE (rate, lookaheadMs, lowPass, truePeakDb);
    CHECK (samplePeak (buffer) <= (double) std::pow (10.0f, -1.0f / 20.0f));
    CHECK (truePeakDb <= -1.0 + 0.01);
}

TEST_CASE ("At 48 kHz with two-times oversampling the stages have the expected windows and latencies",
           "[processing][limiter][latency]")
{
    LookaheadLimiter limiter;
    limiter.prepare (96000.0, 1024, 10.0);
    limiter.setLookahead (5.0f);
    limiter.prepareTruePeak (48000.0, 512, 1.0);

    // 10 ms at 96 kHz are 960 samples and 5 ms are 480. The true-peak stage counts at 48 kHz,
    // where 1 ms gives 48, plus 6.
    CHECK (limiter.getLatencyInSamples() == 960);
    CHECK (limiter.getLookaheadSamples() == 480);
    CHECK (limiter.getTruePeakLatency() == 54);
}

TEST_CASE ("A lone full-scale sample after silence meets the gain floor exactly on its way out",
           "[processing][limiter]")
{
    const auto lookaheadMs = GENERATE (0.0f, 1.0f, 5.0f);
    const auto kneeDb = GENERATE (0.0f, 5.0f);

    const double rate = 48000.0;
    LookaheadLimiter limiter;
    // A maximum block length of 0 is accepted, and the whole buffer is then processed in one call.
    limiter.prepare (rate, 0, 10.0);
    limiter.setCeiling (-1.0f);
    limiter.setKnee (kneeDb, 0.0f);
    limiter.setRelease (50.0f);
    limiter.setLookahead (lookaheadMs);

    // A quiet carrier below the knee makes the gain ramp visible ahead of the spike.
    const float carrier = 0.01f;
    const int spikeAt = 1000;
    Buffer buffer (2, 3000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, i == spikeAt ? 1.0f : carrier);

    limiter.process (juce::dsp::AudioBlock<float> (buffer));

    const auto latency = limiter.getLatencyInSamples();
    const auto n = limiter.getLookaheadSamples();
    // Without a knee, full scale needs 1 dB of reduction. With the 5 dB knee, 0 dB lies inside it,
    // 3.5 dB above its lower edge, and a quadratic join gives 3.5^2 / 10 = 1.225 dB.
    const auto floorGain = singleImpulseFloor (-1.0f, kneeDb, 1.0f);
    const auto out = spikeAt + latency;

    CHECK (n == (int) std::lround (lookaheadMs * 0.001 * rate));
    CHECK (buffer.getSample (0, out) == Approx (floorGain).epsilon (1e-5));
    CHECK (buffer.getSample (0, out) <= limiter.getOutputLimit());

    // Untouched until the window reaches the spike, then falling steadily to the floor.
    CHECK (buffer.getSample (0, out - n - 1) == carrier);

    // With no look-ahead n is 0 and both loops are empty: the gain then drops in one step at the
    // spike itself.
    for (int k = out - n; k < out; ++k)
    {
        INFO ("sample " << k - out);
        CHECK (buffer.getSample (0, k) < carrier);
        // The ramp may approach the floor but not dip below it, beyond a rounding allowance of one
        // millionth.
        CHECK (buffer.getSample (0, k) / carrier > floorGain - 1.0e-6f);
    }

    for (int k = out - n + 1; k < out; ++k)
        CHECK (buffer.getSample (0, k) <= buffer.getSample (0, k - 1));

    // The release starts from the floor after the spike.
    CHECK (buffer.getSample (0, out + 1) / carrier == Approx (floorGain).margin (0.01));
}

TEST_CASE ("True-peak stage: a lone sample at full scale stays under a -1 dB ceiling, interpolated peaks included",
           "[processing][limiter][truepeak]")
{
    const auto rate = GENERATE (44100.0, 48000.0);
    const auto lookaheadMs = GENERATE (0.0, 1.0, 2.5);

    LookaheadLimiter limiter;
    limiter.prepare (rate, 0, 10.0);
    limiter.setCeiling (-1.0f);
    limiter.setKnee (5.0f, 0.0f);
    limiter.enableTruePeakDetection (true);
    limiter.prepareTruePeak (rate, 0, lookaheadMs);
    limiter.setKnee (5.0f, 0.0f);

    // Alternating signs around the spike make its inter-sample peaks larger than the sample.
    Buffer buffer (2, 2000);
    buffer.clear();
    // Left holds the alternating pair, right a lone sample 300 later. With the default link left
    // untouched, either channel may lower the other's gain, but both have to stay under the
    // ceiling.
    buffer.setSample (0, 500, 1.0f);
    buffer.setSample (0, 501, -1.0f);
    buffer.setSample (1, 800, 1.0f);

    limiter.processTruePeak (juce::dsp::AudioBlock<float> (buffer));

    const auto ceiling = std::pow (10.0, -1.0 / 20.0);
    CHECK (samplePeak (buffer) <= ceiling + 1.0e-7);
    CHECK (toDecibels (zendro::test::truePeak (buffer, 0)) <= -1.0 + 0.01);
}

TEST_CASE ("Link 0 limits each channel by its own peaks, link 1 by the louder channel",
           "[processing][limiter]")
{
    const auto link = GENERATE (0.0f, 1.0f);

    LookaheadLimiter limiter;
    limiter.prepare (48000.0, 0, 10.0);
    limiter.setCeiling (-6.0f);
    limiter.setKnee (0.0f, 0.0f);
    limiter.setLookahead (5.0f);
    limiter.setLink (link);

    // Left far over the ceiling, right a quiet tone below it.
    Buffer buffer (2, 9600);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // 2.0 is +6 dB against a ceiling of -6 dB, so the left channel needs about 12 dB of
        // reduction.
        buffer.setSample (0, i, 2.0f * std::sin (0.05f * (float) i));
        buffer.setSample (1, i, 0.1f * std::sin (0.031f * (float) i));
    }

    // A copy is kept because process overwrites the buffer, and the gain is found later by
    // dividing output by input.
    Buffer input (buffer);
    limiter.process (juce::dsp::AudioBlock<float> (buffer));

    const auto latency = limiter.getLatencyInSamples();
    double rightGainSum = 0.0;
    int count = 0;

    // Starts at 100 ms, past the 480 samples of delay and the first attack. It must not start
    // below the latency, or the index into input turns negative.
    for (int i = 4800; i < buffer.getNumSamples(); ++i)
    {
        const auto x = input.getSample (1, i - latency);

        // Skips the neighbourhood of zero crossings, where the quotient would divide by zero or
        // magnify rounding.
        if (std::abs (x) > 0.05f)
        {
            rightGainSum += buffer.getSample (1, i) / x;
            ++count;
        }
    }

    const auto rightGainDb = toDecibels (rightGainSum / count);
    CHECK (samplePeak (buffer) <= limiter.getOutputLimit());

    // Unlinked, the quiet channel must come through at 0 dB, although both channels share one
    // limiter and one delay.
    if (link == 0.0f)
        CHECK (rightGainDb == Approx (0.0).margin (1.0e-4));
    else
        CHECK (rightGainDb < -10.0); // follows the left channel's 12 dB of reduction
}

TEST_CASE ("A sustained level below the knee passes unchanged apart from the delay", "[processing][limiter]")
{
    LookaheadLimiter limiter;
    limiter.prepare (44100.0, 256, 10.0);
    configureAsInChain (limiter, -1.0f, 1.0f, 1.0f);
    limiter.prepareTruePeak (44100.0, 256, 2.5);
    limiter.setKnee (5.0f, 0.0f);

    // The knee's lower edge is -3.5 dB; -4 dB peaks stay clear of it.
    Buffer buffer (2, 8192);
    const auto amplitude = std::pow (10.0f, -4.0f / 20.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * std::sin (0.01f * (float) i + (float) ch));

    Buffer input (buffer);
    juce::dsp::AudioBlock<float> block (buffer);
    limiter.process (block);

    const auto latency = limiter.getLatencyInSamples();

    // Compared bit for bit: below the knee the gain has to be exactly 1, even with the adaptive
    // amount at its full value of 1.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < buffer.getNumSamples(); ++i)
            REQUIRE (buffer.getSample (ch, i) == input.getSample (ch, i - latency));
}

TEST_CASE ("Changing the look-ahead keeps the latency and does not click", "[processing][limiter]")
{
    LookaheadLimiter limiter;
    limiter.prepare (48000.0, 512, 10.0);
    configureAsInChain (limiter, -1.0f, 0.0f, 1.0f);

    const auto latency = limiter.getLatencyInSamples();
    const auto amplitude = 2.0f;
    Buffer buffer (2, 48000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 100.0f * (float) i / 48000.0f));

    Buffer input (buffer);
    // At 48 kHz these are 240, 96, 384, 0 and 240 samples, each held for 9600 samples. The delay
    // stays at 480 throughout, so the audio does not shift when the window changes.
    const float settings[] = { 5.0f, 2.0f, 8.0f, 0.0f, 5.0f };

    for (int part = 0; part < 5; ++part)
    {
        limiter.setLookahead (settings[part]);
        CHECK (limiter.getLatencyInSamples() == latency);
        limiter.process (juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) part * 9600, 9600));
    }

    // The applied gain (output over the delayed input) moves smoothly across every switch.
    float previousGain = -1.0f;
    float largestStepDb = 0.0f;

    for (int i = 4800; i < buffer.getNumSamples(); ++i)
    {
        const auto x = input.getSample (0, i - latency);

        // Leaves out about 39 samples around each zero crossing of the sine, where the quotient is
        // unreliable. The next comparison spans that gap.
        if (std::abs (x) < 0.5f)
            continue;

        const auto gain = buffer.getSample (0, i) / x;

        if (previousGain > 0.0f)
            largestStepDb = std::max (largestStepDb, std::abs (20.0f * std::log10 (gain / previousGain)));

        previousGain = gain;
    }

    CAPTURE (largestStepDb);
    CHECK (largestStepDb < 0.5f);
    CHECK (samplePeak (buffer) <= limiter.getOutputLimit());
}

TEST_CASE ("Limiter stages stay finite and under the ceiling on hostile input", "[processing][limiter][robustness]")
{
    enum class Signal { silence, dc, fullScaleNoise, nanBurst, infinities, denormals };
    const auto signal = GENERATE (Signal::silence, Signal::dc, Signal::fullScaleNoise, Signal::nanBurst,
                                  Signal::infinities, Signal::denormals);

    LookaheadLimiter limiter;
    limiter.prepare (96000.0, 1024, 10.0);
    limiter.prepareTruePeak (48000.0, 512, 1.0);
    configureAsInChain (limiter, -1.0f, 0.7f, 1.0f);

    juce::Random random (7);
    const int numSamples = 48000;
    Buffer buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float x = 0.0f;

            switch (signal)
            {
                case Signal::silence: break;
                case Signal::dc: x = ch == 0 ? 1.5f : -0.5f; break;
                case Signal::fullScaleNoise: x = random.nextFloat() * 2.0f - 1.0f; break;
                // Nine bad samples, 1001 to 1009, inside a steady 0.5 that lies below the knee.
                // Any lasting loss of level afterwards is therefore due to the burst.
                case Signal::nanBurst: x = (i > 1000 && i < 1010) ? std::numeric_limits<float>::quiet_NaN() : 0.5f; break;
                // Infinity arrives at the very first sample and then every 3000, with opposite
                // signs on the two channels.
                case Signal::infinities: x = (i % 3000 == 0) ? std::numeric_limits<float>::infinity() * (ch == 0 ? 1.0f : -1.0f) : 0.3f; break;
                // 1.0e-40 is below the smallest normal float, about 1.18e-38.
                case Signal::denormals: x = 1.0e-40f * (i % 2 == 0 ? 1.0f : -1.0f); break;
            }

            buffer.setSample (ch, i, x);
        }
    }

    for (int start = 0; start < numSamples; start += 480)
    {
        auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, 480);
        limiter.process (block);
        limiter.processTruePeak (block);
    }

    const auto limit = limiter.getOutputLimit();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = buffer.getSample (ch, i);
            // Checked apart from the limit so that a failure tells a non-number from mere
            // overshoot.
            REQUIRE (std::isfinite (y));
            REQUIRE (std::abs (y) <= limit);
        }

    // After the bad stretch the gain recovers: the end of the signal is not muted.
    if (signal == Signal::nanBurst)
        CHECK (std::abs (buffer.getSample (0, numSamples - 1)) == Approx (0.5f).margin (0.01f));
}

TEST_CASE ("Non-numeric settings are clamped and do not poison the gain", "[processing][limiter][robustness]")
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    LookaheadLimiter limiter;
    limiter.prepare (48000.0, 512, 10.0);
    configureAsInChain (limiter, -1.0f, 0.5f, 1.0f);
    // The bad values come after a valid configuration, so nothing set later covers them up. Only
    // the ceiling keeps its number, which leaves a meaningful limit to test against.
    limiter.setLink (nan);
    limiter.setAdaptiveAmount (nan);
    limiter.setRelease (nan);
    limiter.setLookahead (nan);
    limiter.setCeilingOffset (nan);
    limiter.setKnee (nan, nan);
    limiter.setTruePeakScale (nan);
    // Called after the bad settings, so preparing the stage has to cope with them too.
    limiter.prepareTruePeak (48000.0, 512, 1.0);

    Buffer buffer = makeNoise (2, 24000, 2.0f, 0.5f, 3);
    juce::dsp::AudioBlock<float> block (buffer);
    limiter.process (block);
    limiter.processTruePeak (block);

    // A NaN in the output fails here as well, because comparing it with the limit gives false.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            REQUIRE (std::abs (buffer.getSample (ch, i)) <= limiter.getOutputLimit());

    // Staying under the limit could also be achieved by silence; the second half has to keep a
    // peak above 0.5.
    CHECK (samplePeak (buffer, 12000) > 0.5);
    CHECK (limiter.getLookaheadSamples() == 0);
}

TEST_CASE ("Limiter stages do not allocate while processing or changing settings",
           "[processing][limiter][realtime]")
{
    LookaheadLimiter limiter;
    limiter.prepare (96000.0, 1024, 10.0);
    limiter.prepareTruePeak (48000.0, 512, 1.0);
    configureAsInChain (limiter, -1.0f, 0.5f, 1.0f);

    Buffer buffer = makeNoise (2, 1024, 4.0f, 0.2f, 11);
    juce::dsp::AudioBlock<float> block (buffer);

    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 50; ++i)
    {
        // Over the 50 rounds the ceiling goes from 0 to -4.9 dB and the adaptive amount from 0 to
        // 0.98, while the link alternates between 0 and 1.
        configureAsInChain (limiter, -0.1f * (float) i, 0.02f * (float) i, (float) (i % 2));
        // Replaces the 5 ms just set, stepping through 0 to 9 ms so that the window length changes
        // from block to block.
        limiter.setLookahead ((float) (i % 10));
        limiter.process (block);
        // Only the first half of the block, as the true-peak stage was prepared for 512 samples
        // and the main stage for 1024.
        limiter.processTruePeak (block.getSubBlock (0, 512));
    }

    limiter.reset (true);
    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("Limiter stages before prepare, or prepared for empty blocks, leave the audio alone",
           "[processing][limiter]")
{
    Buffer buffer = makeNoise (2, 256, 4.0f, 0.0f, 5);
    Buffer input (buffer);
    juce::dsp::AudioBlock<float> block (buffer);

    LookaheadLimiter unprepared;
    unprepared.process (block);
    unprepared.processTruePeak (block);

    // Without prepare there is no delay either: the samples stay in place, even though peaks of 4
    // are far over any ceiling used here.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            REQUIRE (buffer.getSample (ch, i) == input.getSample (ch, i));

    // A zero rate gives the shortest delays and no non-numbers.
    LookaheadLimiter noRate;
    noRate.prepare (0.0, 0, 10.0);
    noRate.prepareTruePeak (0.0, 0, 1.0);
    configureAsInChain (noRate, -1.0f, 0.5f, 1.0f);
    Buffer copy (input);
    noRate.process (juce::dsp::AudioBlock<float> (copy));
    noRate.processTruePeak (juce::dsp::AudioBlock<float> (copy));
    // 10 ms at a rate of 0 would be no samples, yet the main stage reports at least 1. The other
    // stage keeps only its fixed 6.
    CHECK (noRate.getLatencyInSamples() == 1);
    CHECK (noRate.getTruePeakLatency() == 6);

    for (int i = 0; i < copy.getNumSamples(); ++i)
        REQUIRE (std::abs (copy.getSample (0, i)) <= noRate.getOutputLimit());

    LookaheadLimiter limiter;
    limiter.prepare (48000.0, 0, 10.0);
    limiter.prepareTruePeak (48000.0, 0, 1.0);
    // Zero-length blocks have to be accepted after a normal prepare as well.
    limiter.process (block.getSubBlock (0, 0));
    limiter.processTruePeak (block.getSubBlock (0, 0));

    // A mono block is limited on its own; a third channel is not touched.
    Buffer three (3, 1000);
    three.clear();
    three.setSample (0, 10, 4.0f);
    three.setSample (2, 10, 4.0f);
    juce::dsp::AudioBlock<float> all (three);
    limiter.process (all.getSingleChannelBlock (0));

    for (int i = 0; i < three.getNumSamples(); ++i)
        REQUIRE (std::abs (three.getSample (0, i)) <= limiter.getOutputLimit());

    limiter.process (all);
    // The third channel is neither limited nor delayed: its 4.0 is still at index 10, while the
    // first two channels are delayed.
    CHECK (three.getSample (2, 10) == 4.0f);
}

namespace
{
/** Both channels of a test programme for the comparison with the previous evaluation: silence,
    noise below the knee, noise sweeping from -40 dB to +12 dB, a lone click, a loud burst on one
    channel only, and at the end bad samples. */
Buffer makeLimiterComparisonProgramme()
{
    constexpr int segment = 3000;
    Buffer buffer (2, 6 * segment);

    for (int ch = 0; ch < 2; ++ch)
    {
        juce::Random random (31 + ch);
        auto* x = buffer.getWritePointer (ch);
        const auto noise = [&] { return random.nextFloat() * 2.0f - 1.0f; };

        for (int i = 0; i < segment; ++i)
        {
            x[i] = 0.0f;
            x[segment + i] = 0.3f * noise();
            // Rises evenly in dB: -40 at the start, -14 at i = 1500 and almost +12 at the end, so
            // the level passes through the knees and beyond.
            x[2 * segment + i] = noise() * std::pow (10.0f, (-40.0f + 52.0f * (float) i / segment) / 20.0f);
            x[3 * segment + i] = i == 1000 ? 1.0f : 0.0f;
            x[4 * segment + i] = noise() * (ch == 0 ? 3.0f : 0.1f);
            x[5 * segment + i] = 1.5f * noise();
        }

        // The NaN falls on sample 200 on the left and 201 on the right, so the channels go bad one
        // after the other. The remaining bad samples hit both at once.
        x[5 * segment + 200 + ch] = std::numeric_limits<float>::quiet_NaN();
        x[5 * segment + 900] = std::numeric_limits<float>::infinity();
        x[5 * segment + 1700] = -std::numeric_limits<float>::infinity();
        x[5 * segment + 2500] = 1.0e-40f;
    }

    return buffer;
}
} // namespace

TEST_CASE ("The limiter and its true-peak stage give the previous evaluation's output to the bit",
           "[processing][limiter]")
{
    struct Setup
    {
        const char* name;
        double rate;
        float ceilingDb, offsetDb, kneeDb, truePeakKneeDb, releaseMs, link;
        bool adaptive;
        float adaptiveAmount;
        bool truePeak;
        float truePeakScaleDb, truePeakLookaheadMs;
    };

    const auto setup = GENERATE (
        Setup { "chain at Good", 96000.0, -1.0f, 0.0f, 5.0f, 0.0f, 50.0f, 1.0f, true, 0.5f, true, 0.0f, 1.0f },
        Setup { "unlinked, Draft", 48000.0, -1.0f, 0.0f, 5.0f, 0.0f, 50.0f, 0.0f, true, 0.0f, true, 0.0f, 2.5f },
        Setup { "half link, full adaptive", 96000.0, -0.1f, 0.5f, 12.0f, 3.0f, 50.0f, 0.5f, true, 1.0f, true, 1.0f, 1.0f },
        Setup { "fixed fastest release", 48000.0, -3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, false, 0.0f, false, 0.0f, 0.0f },
        Setup { "fixed slow release", 192000.0, 0.0f, 1.0f, 2.0f, 6.0f, 1000.0f, 0.0f, false, 0.0f, true, 0.0f, 2.5f },
        Setup { "silent ceiling", 48000.0, -120.0f, 0.0f, 5.0f, 0.0f, 50.0f, 1.0f, true, 0.5f, true, 0.0f, 1.0f });

    CAPTURE (setup.name);

    // A generic lambda, so both classes receive the same calls in the same order. Configuring them
    // separately could let a difference in set-up pass for one in processing.
    const auto configure = [&] (auto& limiter)
    {
        limiter.prepare (setup.rate, 512, 10.0);
        limiter.prepareTruePeak (setup.rate, 512, setup.truePeakLookaheadMs);
        limiter.enableAdaptiveRelease (setup.adaptive);
        limiter.setCeilingOffset (setup.offsetDb);
        limiter.setLookahead (5.0f);
        limiter.setCeiling (setup.ceilingDb);
        limiter.setRelease (setup.releaseMs);
        limiter.setKnee (setup.kneeDb, setup.truePeakKneeDb);
        limiter.enableTruePeakDetection (setup.truePeak);
        limiter.setTruePeakScale (setup.truePeakScaleDb);
        limiter.setAdaptiveAmount (setup.adaptiveAmount);
        limiter.setLink (setup.link);
    };

    LookaheadLimiter current;
    PreviousLookaheadLimiter previous;
    configure (current);
    configure (previous);

    const auto input = makeLimiterComparisonProgramme();
    Buffer outputs[] = { input, input };

    // Block lengths that leave every remainder of four; look-ahead changes that shorten and
    // lengthen the window in the middle of its segments; a stretch of single-channel blocks, one
    // block without channels and a reset of the main-rate stage.
    const int lengths[] = { 1, 3, 64, 255, 512, 700, 6, 2 };
    const float lookaheads[] = { 5.0f, 2.0f, 2.0f, 9.5f, 0.0f, 10.0f, 0.01f, 3.3f };
    int start = 0;

    for (int k = 0; start < input.getNumSamples(); ++k)
    {
        const auto length = std::min (lengths[k % 8], input.getNumSamples() - start);
        // Only a block's start decides. With these lengths the mono stretch covers samples 4621 to
        // 5463.
        const auto mono = start >= 4000 && start < 5200;
        // Moves to the next look-ahead after five blocks, a count that does not line up with the
        // eight lengths, so windows and lengths meet in changing pairs.
        const auto lookahead = lookaheads[(k / 5) % 8];

        current.setLookahead (lookahead);
        previous.setLookahead (lookahead);

        // Block 40 starts at sample 7715, in the middle of the rising noise, so the reset hits a
        // stage with signal in its delay line.
        if (k == 40)
        {
            current.reset (false);
            previous.reset (false);
        }

        // A block without channels still moves the stages on.
        if (k == 25)
        {
            // Has 37 samples but no channels, hence no pointers to read. Both limiters must
            // receive it, or their positions would drift apart.
            const juce::dsp::AudioBlock<float> none (static_cast<float* const*> (nullptr), 0, 37);
            current.process (none);
            current.processTruePeak (none);
            previous.process (none);
            previous.processTruePeak (none);
        }

        for (auto& out : outputs)
        {
            auto block = juce::dsp::AudioBlock<float> (out).getSubBlock ((size_t) start, (size_t) length);

            if (mono)
                block = block.getSingleChannelBlock (0);

            // The address tells which copy is being processed. Each limiter sees only its own
            // buffer, and both buffers began as the same input.
            if (&out == &outputs[0])
            {
                current.process (block);
                current.processTruePeak (block);
            }
            else
            {
                previous.process (block);
                previous.processTruePeak (block);
            }
        }

        start += length;
    }

    // Compares bit patterns, since == would call two equal NaNs different and would let 0 pass for
    // -0.
    CHECK (zendro::test::countBitDifferences (outputs[0], outputs[1]) == 0);
}
