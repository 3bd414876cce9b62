/*
 * Checks DynamicsProcessor against values worked out by hand, against its own per-sample path and
 * against PreviousDynamicsProcessor. The hand-worked cases switch off everything but the part
 * under test, for example by making attack and release instant so that a settled constant input
 * reveals the static curve. Further cases feed it NaN, infinities, odd block sizes and missing
 * preparation, and count heap allocations while it runs. Processing is in place and the processor
 * keeps state between calls, so the comparisons copy the input first and feed both sides the same
 * samples in the same order.
 */
#include "processing/DynamicsProcessor.h"
#include "processing/PreviousDynamicsProcessor.h"

#include "support/AllocationCounter.h"
#include "support/ChainTestSignals.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
using Buffer = juce::AudioBuffer<float>;

constexpr double rate = 48000.0;

juce::dsp::ProcessSpec makeSpec (int blockSize, int channels = 2)
{
    return { rate, (juce::uint32) blockSize, (juce::uint32) channels };
}

float decibels (float gain)
{
    return 20.0f * std::log10 (gain);
}

/** Peak detection with attack and release far shorter than a sample: the static curve alone. */
void makeInstant (DynamicsProcessor& dynamics)
{
    // At 48 kHz 0.001 ms is 0.048 of a sample, so the gain reaches its target practically at once
    // and nothing from an earlier call lingers.
    dynamics.setAttack (0.001f);
    dynamics.setRelease (0.001f);
    dynamics.setDetector (false, 0.0f);
}

/** Gain in dB that a settled constant input of `inputDb` receives. */
float settledGainDb (DynamicsProcessor& dynamics, float inputDb)
{
    // The level becomes a linear constant, for example -20 dB gives 0.1, and the last of 4800
    // samples (100 ms) is divided by it. The result includes any makeup gain. The processor must
    // already be prepared, and its time constants must be short against 100 ms, or the value read
    // is not yet settled.
    const auto x = std::pow (10.0f, inputDb / 20.0f);
    Buffer buffer (2, 4800);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), x, buffer.getNumSamples());

    dynamics.process (juce::dsp::AudioBlock<float> (buffer));
    return decibels (buffer.getSample (0, buffer.getNumSamples() - 1) / x);
}

// Thresholds are in dB and times in milliseconds. The fields ending in A go to the first stage and
// those ending in B to the second, which receives the first one's output.
struct PushSettings
{
    float thresholdA, ratioA, attackA, releaseA;
    float thresholdB, ratioB, attackB, releaseB;
};

// The two dynamics stages at Push 0 and Push 1, as the chain configures them.
constexpr PushSettings restingPush { -8.0f, 2.0f, 50.0f, 50.0f, -4.2f, 2.0f, 5.0f, 30.0f };
constexpr PushSettings fullPush { -16.8f, 45.1f, 2000.0f, 1810.0f, -17.8f, 100.0f, 2000.0f, 1407.0f };

// The loop sets what the stages share, and the comparison with &a picks out what differs: stage a
// alone gets a smoothed detector and a filter on its gain. That is why the output smoothing time
// is set for a and not for b. The setters are called again on live processors by the tests below,
// so this must stay free of allocation.
void configureAsInChain (DynamicsProcessor& a, DynamicsProcessor& b, const PushSettings& push, float link)
{
    for (auto* d : { &a, &b })
    {
        d->setLink (link);
        d->setOutputClamp (false);
        d->setDetector (d == &a, 50.0f);
        d->setOutputFilterEnabled (d == &a);
        d->setGainSmoothing (0);
        d->setMode (0);
        d->setKnee (6.0f);
        d->setAutoMakeup (false);
    }

    a.setThreshold (push.thresholdA);
    a.setRatio (push.ratioA);
    a.setAttack (push.attackA);
    a.setRelease (push.releaseA);
    a.setOutputSmoothingTime (10.0f);
    b.setThreshold (push.thresholdB);
    b.setRatio (push.ratioB);
    b.setAttack (push.attackB);
    b.setRelease (push.releaseB);
}

Buffer makeNoise (int numSamples, float amplitude, juce::int64 seed)
{
    Buffer buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        // Each channel has its own seed, so left and right differ while the same arguments give
        // the same buffer again. Samples run from -amplitude up to just below +amplitude.
        juce::Random random (seed + ch);

        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    }

    return buffer;
}
} // namespace

TEST_CASE ("Dynamics static curves give the gain change of each mode", "[processing][dynamics]")
{
    struct Case
    {
        int mode;
        float thresholdDb, ratio, kneeDb, inputDb, expectedChangeDb;
    };

    // Modes 1 to 3 in numbers: with threshold -30 and ratio 2, mode 1 halves the 20 dB that -50
    // lies below the threshold, giving -40 and a change of +10. Mode 2 doubles the 10 dB below, so
    // -40 becomes -50. At ratio 4 an input of -80 would need a change of -150, which the range
    // stops at -120. Mode 3 doubles the 10 dB above -20, so -10 becomes 0. The knee reaches its
    // full width on both sides of the threshold: 6 dB around -10 means -16 to -4.
    const auto c = GENERATE (Case { 0, -10.0f, 4.0f, 0.001f, 0.0f, -7.5f },     // -10 + 10 / 4
                             Case { 0, -10.0f, 4.0f, 0.001f, -20.0f, 0.0f },    // below threshold
                             Case { 0, -10.0f, 4.0f, 6.0f, -16.0f, 0.0f },      // lower knee edge
                             Case { 0, -10.0f, 4.0f, 6.0f, -10.0f, -1.125f },   // knee centre: a (c - e)^2
                             Case { 0, -10.0f, 4.0f, 6.0f, -4.0f, -4.5f },      // upper knee edge, full slope
                             Case { 0, -10.0f, 20000.0f, 0.001f, 0.0f, -10.0f }, // ratios above 10000 are infinite
                             Case { 4, -6.0f, 2.0f, 0.001f, 0.0f, -6.0f },      // limiter: slope 0 whatever the ratio
                             Case { 1, -30.0f, 2.0f, 0.001f, -50.0f, 10.0f },   // upward compressor lifts
                             Case { 1, -30.0f, 2.0f, 0.001f, -20.0f, 0.0f },
                             Case { 2, -30.0f, 2.0f, 0.001f, -40.0f, -10.0f },  // expander
                             Case { 2, -30.0f, 4.0f, 0.001f, -80.0f, -120.0f }, // held to the range
                             Case { 3, -20.0f, 2.0f, 0.001f, -10.0f, 10.0f },   // upward expander
                             Case { 3, -20.0f, 2.0f, 0.001f, -30.0f, 0.0f });

    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (512));
    makeInstant (dynamics);
    dynamics.setMode (c.mode);
    dynamics.setThreshold (c.thresholdDb);
    dynamics.setRatio (c.ratio);
    dynamics.setKnee (c.kneeDb);

    INFO ("mode " << c.mode << ", threshold " << c.thresholdDb << ", ratio " << c.ratio << ", knee " << c.kneeDb
                  << ", input " << c.inputDb);
    CHECK (settledGainDb (dynamics, c.inputDb) == Approx (c.expectedChangeDb).margin (2.0e-3));
}

TEST_CASE ("The soft knee joins both straight parts with matching slopes", "[processing][dynamics]")
{
    const auto mode = GENERATE (0, 1, 2, 3);

    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (512));
    makeInstant (dynamics);
    dynamics.setMode (mode);
    dynamics.setThreshold (-20.0f);
    dynamics.setRatio (3.0f);
    dynamics.setKnee (6.0f);

    const auto outputDb = [&] (float inputDb) { return inputDb + settledGainDb (dynamics, inputDb); };

    // A threshold of -20 with a knee of 6 puts the edges at -26 and -14.
    for (const auto edge : { -26.0f, -14.0f })
    {
        INFO ("mode " << mode << ", edge " << edge);
        // Each slope is taken from two points on one side of the edge, 0.02 and 0.06 dB away, so
        // neither estimate straddles it. In mode 0 the slope falls from 1 to 1/3 across the 12 dB
        // knee, about 0.002 over the 0.04 dB at its rim, well inside the 0.02 margin. A kink at
        // the edge would exceed it.
        const auto h = 0.02f;
        const auto below = (outputDb (edge - h) - outputDb (edge - 3 * h)) / (2 * h);
        const auto above = (outputDb (edge + 3 * h) - outputDb (edge + h)) / (2 * h);
        CHECK (below == Approx (above).margin (0.02));
    }
}

TEST_CASE ("A ratio of exactly 1 leaves only the makeup gain", "[processing][dynamics]")
{
    const auto autoMakeup = GENERATE (false, true);
    const auto mode = GENERATE (0, 2, 4);

    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (256));
    dynamics.setMode (mode);
    dynamics.setThreshold (-30.0f);
    dynamics.setRatio (1.0f);
    dynamics.setKnee (6.0f);
    dynamics.setAutoMakeup (autoMakeup);

    // Noise of amplitude 4 peaks near +12 dB, far above the -30 dB threshold, so any gain
    // reduction left over at ratio 1 would show. This holds for mode 4 as well, although its slope
    // ignores other ratios.
    auto buffer = makeNoise (4096, 4.0f, 9);
    Buffer input (buffer);
    dynamics.process (juce::dsp::AudioBlock<float> (buffer));

    // In mode 4 the slope is 0 whatever the ratio, so its makeup is the full reduction at 0 dB.
    const auto makeup = dynamics.getMakeupGain();
    CHECK (makeup == Approx (autoMakeup && mode == 4 ? std::pow (10.0f, 30.0f / 20.0f) : 1.0f));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            REQUIRE (buffer.getSample (ch, i) == Approx (input.getSample (ch, i) * makeup));
}

TEST_CASE ("Automatic makeup restores half the reduction at 0 dB for the compressor, all of it for the limiter",
           "[processing][dynamics]")
{
    // Makeup follows from the settings alone, so no prepare is needed. At 0 dB in, ratio 4 leaves
    // 5 of the 20 dB above the threshold: 15 dB are removed and half of that, 7.5 dB, is given
    // back. The limiter removes and restores all 20, and mode 2 must report exactly 1.
    DynamicsProcessor dynamics;
    dynamics.setThreshold (-20.0f);
    dynamics.setRatio (4.0f);
    dynamics.setAutoMakeup (true);
    CHECK (decibels (dynamics.getMakeupGain()) == Approx (7.5f));
    dynamics.setMode (4);
    CHECK (decibels (dynamics.getMakeupGain()) == Approx (20.0f));
    dynamics.setMode (2);
    CHECK (dynamics.getMakeupGain() == 1.0f);
}

TEST_CASE ("Attack and release follow their time constants", "[processing][dynamics]")
{
    // Gain smoothing in dB on a peak detector makes the gain path a plain one-pole in dB.
    const auto attackMs = GENERATE (1.0f, 10.0f);
    const auto releaseMs = GENERATE (5.0f, 50.0f);

    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (64));
    dynamics.setMode (4);
    dynamics.setRatio (2.0f); // any ratio but 1: the limiter's slope is 0
    dynamics.setThreshold (-20.0f);
    dynamics.setKnee (0.001f);
    dynamics.setGainSmoothing (1);
    dynamics.setAttack (attackMs);
    dynamics.setRelease (releaseMs);

    // The time setting is divided by 2 pi to get the one-pole's time constant: 1 ms is 48 samples,
    // so the constant is 7.64 samples, rounded to 8 here because the loops need whole steps.
    const auto timeConstant = [] (float ms) { return (int) std::lround (rate * ms * 0.001 / juce::MathConstants<double>::twoPi); };
    const auto attackSamples = timeConstant (attackMs);
    const auto releaseSamples = timeConstant (releaseMs);

    // 0 dB in, -20 dB target: after one time constant 63 % of the way.
    float gainDb = 0.0f;

    for (int i = 0; i < attackSamples; ++i)
        gainDb = decibels (dynamics.computeGain (0, 1.0f));

    // The expected values use the unrounded constant with the rounded count of steps, otherwise
    // rounding alone would break the 1e-3 tolerance. For 1 ms that is 1 - exp (-8 / 7.64), or
    // about 0.649, giving roughly -12.98 dB.
    const auto tau = [] (float ms) { return rate * ms * 0.001 / juce::MathConstants<double>::twoPi; };
    CHECK (gainDb == Approx (-20.0 * (1.0 - std::exp (-attackSamples / tau (attackMs)))).epsilon (1e-3));

    // Another 20 time constants bring the gain to its target, so the release below starts from -20
    // dB and its formula needs no correction.
    for (int i = 0; i < 20 * attackSamples; ++i)
        gainDb = decibels (dynamics.computeGain (0, 1.0f));

    CHECK (gainDb == Approx (-20.0f).margin (0.01));

    // A silent input moves the target back to 0 dB, and the remaining reduction decays with the
    // release constant.
    for (int i = 0; i < releaseSamples; ++i)
        gainDb = decibels (dynamics.computeGain (0, 0.0f));

    CHECK (gainDb == Approx (-20.0 * std::exp (-releaseSamples / tau (releaseMs))).epsilon (1e-3));
}

TEST_CASE ("Linked detection follows the mid signal, unlinked each channel", "[processing][dynamics]")
{
    const auto link = GENERATE (0.0f, 1.0f);

    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (512));
    makeInstant (dynamics);
    dynamics.setThreshold (-20.0f);
    dynamics.setRatio (4.0f);
    dynamics.setKnee (0.001f);
    dynamics.setLink (link);

    // Opposite polarity in both channels: the mean is 0, so a linked detector sees silence.
    Buffer buffer (2, 4800);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, 0.5f);
        buffer.setSample (1, i, -0.5f);
    }

    dynamics.process (juce::dsp::AudioBlock<float> (buffer));

    const auto last = buffer.getNumSamples() - 1;

    if (link > 0.0f)
    {
        // Exact comparison is intended: a silent detector must give a gain of exactly 1, and
        // multiplying by 1 does not round.
        CHECK (buffer.getSample (0, last) == 0.5f);
        CHECK (buffer.getSample (1, last) == -0.5f);
    }
    else
    {
        // -6 dB in, threshold -20, ratio 4: three quarters of the 14 dB above threshold removed.
        CHECK (decibels (buffer.getSample (0, last) / 0.5f) == Approx (-0.75f * (decibels (0.5f) + 20.0f)).margin (1e-3));
        CHECK (buffer.getSample (1, last) == Approx (-buffer.getSample (0, last)));
    }
}

TEST_CASE ("Silence gets no gain change from the compressor", "[processing][dynamics]")
{
    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (512));
    dynamics.setThreshold (-40.0f);
    dynamics.setRatio (8.0f);
    dynamics.setKnee (6.0f);

    // Zero has no finite level in dB, so it must be caught or floored on the way to the gain. The
    // exact comparison also fails on NaN, which equals nothing.
    for (int i = 0; i < 1000; ++i)
        REQUIRE (dynamics.computeGain (0, 0.0f) == 1.0f);
}

TEST_CASE ("The gain filter starts from 0 after a reset and settles on the target", "[processing][dynamics]")
{
    DynamicsProcessor dynamics;
    // The time is set before the sample rate is known, so the coefficient checked below must take
    // the rate from the later prepare.
    dynamics.setOutputSmoothingTime (10.0f);
    dynamics.prepare (makeSpec (512));
    dynamics.setOutputFilterEnabled (true);
    dynamics.setRatio (2.0f);
    dynamics.setThreshold (-10.0f);

    // The cut-off is the inverse of the time: 10 ms gives 100 Hz. At 48 kHz the tangent is about
    // 0.00655 and the coefficient g / (1 + g) about 0.0065.
    const auto expected = std::tan (juce::MathConstants<double>::pi * 100.0 / rate);
    CHECK (dynamics.getOutputFilterCoefficient() == Approx (expected / (1.0 + expected)));

    // An input of 0.01 is -40 dB, well below the -10 dB threshold, so the static gain is 1 and any
    // departure from the input comes from the filter alone.
    Buffer buffer (2, 9600);
    buffer.clear();

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.01f, buffer.getNumSamples());

    dynamics.process (juce::dsp::AudioBlock<float> (buffer));
    // With the filter's state at 0, the first output is the coefficient times the target gain of
    // 1, so the signal fades in rather than starting at full level.
    CHECK (buffer.getSample (0, 0) == Approx (0.01f * dynamics.getOutputFilterCoefficient()));
    CHECK (buffer.getSample (0, 9599) == Approx (0.01f).epsilon (1e-4));

    // Cut-offs stop just below the Nyquist frequency for very short times.
    dynamics.setOutputSmoothingTime (0.001f);
    // A time of 0.001 ms asks for 1 MHz, far above the 24 kHz Nyquist frequency. Without a limit
    // the tangent would be taken beyond pi / 2, where it jumps from infinity to negative values
    // and the filter loses its meaning.
    CHECK (std::isfinite (dynamics.getOutputFilterCoefficient()));
    CHECK (dynamics.getOutputFilterCoefficient() < 1.0f);
}

TEST_CASE ("The amount scales each gain's distance from unity", "[processing][dynamics]")
{
    struct Case
    {
        float amount, expectedGain;
    };

    // The static gain here is 0.5 (6 dB of limiting).
    const auto c = GENERATE (Case { 1.0f, 0.5f }, Case { 0.5f, 0.75f }, Case { 0.0f, 1.0f }, Case { 2.0f, 0.25f });

    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (512));
    makeInstant (dynamics);
    dynamics.setMode (4);
    dynamics.setRatio (2.0f);
    // This threshold is -6.02 dB, so a limiter fed with 1.0 settles at a gain of 0.5.
    dynamics.setThreshold (-20.0f * std::log10 (2.0f));
    dynamics.setKnee (0.001f);

    Buffer buffer (2, 2000);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());

    juce::dsp::AudioBlock<float> block (buffer);
    // The same block serves as audio and as detector. Between 0 and 1 the gain is 1 + amount *
    // (0.5 - 1), so an amount of 0.5 gives 0.75. An amount of 2 is expected to give 0.25, not the
    // 0 that this line would reach, so do not extend the formula to larger amounts unchecked.
    dynamics.process (block, block, c.amount);
    CHECK (buffer.getSample (1, 1999) == Approx (c.expectedGain).epsilon (1e-4));
}

TEST_CASE ("The output clamp bounds the block by mode", "[processing][dynamics]")
{
    struct Case
    {
        int mode;
        bool softClip;
        float input, expected;
    };

    // Mode 0 is bounded at 2 in either direction, modes 3 and 4 at 1. The soft clip rows follow
    // the hyperbolic tangent: 0.5 gives 0.4621, and 8 comes so close to 1 that the comparison
    // accepts it.
    const auto c = GENERATE (Case { 0, false, 3.0f, 2.0f }, Case { 0, false, -5.0f, -2.0f }, Case { 3, false, 1.5f, 1.0f },
                             Case { 4, false, -1.5f, -1.0f }, Case { 4, true, 0.5f, 0.46211716f },
                             Case { 4, true, 8.0f, 1.0f });

    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (16));
    dynamics.setMode (c.mode);
    // A ratio of 1 keeps the gain at 1, so the clamp is the one thing that can change the samples.
    dynamics.setRatio (1.0f);
    dynamics.setOutputClamp (true);
    dynamics.setSoftClip (c.softClip);

    Buffer buffer (1, 8);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), c.input, 8);
    dynamics.process (juce::dsp::AudioBlock<float> (buffer));
    CHECK (buffer.getSample (0, 7) == Approx (c.expected));
}

TEST_CASE ("Dynamics stages as the chain sets them stay finite on silence, DC, noise and bad samples",
           "[processing][dynamics][robustness]")
{
    enum class Signal { silence, dc, fullScaleNoise, loudNoise, nanBurst, infinities };
    const auto signal = GENERATE (Signal::silence, Signal::dc, Signal::fullScaleNoise, Signal::loudNoise,
                                  Signal::nanBurst, Signal::infinities);
    const auto push = GENERATE (restingPush, fullPush);
    const auto link = GENERATE (0.0f, 1.0f);

    DynamicsProcessor a, b;
    // Settings are applied before prepare and again after it, so the stages see both orders of
    // calls, the first without a sample rate.
    configureAsInChain (a, b, push, link);
    a.prepare ({ 96000.0, 1024, 2 });
    b.prepare ({ 96000.0, 1024, 2 });
    configureAsInChain (a, b, push, link);

    const int numSamples = 96000;
    auto buffer = makeNoise (numSamples, signal == Signal::loudNoise ? 4.0f : 1.0f, 17);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            auto& x = buffer.getWritePointer (ch)[i];

            switch (signal)
            {
                case Signal::silence: x = 0.0f; break;
                case Signal::dc: x = ch == 0 ? 1.0f : -0.25f; break;
                case Signal::fullScaleNoise:
                case Signal::loudNoise: break;
                // The burst covers samples 5001 to 5099 in both channels, a long enough run to
                // reach every smoothing state. The checks begin at 6000, which leaves the stages
                // 900 samples to recover.
                case Signal::nanBurst: if (i > 5000 && i < 5100) x = std::numeric_limits<float>::quiet_NaN(); break;
                case Signal::infinities: if (i % 7000 == 0) x = std::numeric_limits<float>::infinity(); break;
            }
        }

    juce::dsp::AudioBlock<float> whole (buffer);

    // One second at 96 kHz is worked in 100 blocks of 960, each within the prepared maximum of
    // 1024. State left by a bad sample therefore carries over into later blocks.
    for (int start = 0; start < numSamples; start += 960)
    {
        auto block = whole.getSubBlock ((size_t) start, 960);
        a.process (block, block, 1.0f);
        b.process (block, block, 1.0f);
    }

    // The bad samples themselves pass as they are; everything after them must be sound.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 6000; i < numSamples; ++i)
        {
            const auto y = buffer.getSample (ch, i);

            if (signal == Signal::infinities && i % 7000 == 0)
                continue;

            REQUIRE (std::isfinite (y));
            // The loudest finite input has amplitude 4, and a compressor with makeup off has no
            // reason to raise it, so a larger value points to a broken gain.
            REQUIRE (std::abs (y) <= 4.0f);
        }

    // Gains recover after a burst of NaN: the compressor still passes audio.
    if (signal == Signal::nanBurst || signal == Signal::fullScaleNoise)
    {
        // Finite output is not enough, since a gain stuck at 0 would pass the checks above. An
        // energy above 1 over the last 4800 samples means an RMS level above roughly -37 dB, which
        // silence cannot reach.
        double energy = 0.0;

        for (int i = numSamples - 4800; i < numSamples; ++i)
            energy += buffer.getSample (0, i) * buffer.getSample (0, i);

        CHECK (energy > 1.0);
    }
}

TEST_CASE ("Non-numeric settings leave the dynamics processor working", "[processing][dynamics][robustness]")
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    DynamicsProcessor dynamics;
    dynamics.prepare (makeSpec (512));
    dynamics.setThreshold (-20.0f);
    dynamics.setRatio (4.0f);
    dynamics.setThreshold (nan);
    dynamics.setRatio (nan);
    dynamics.setKnee (nan);
    dynamics.setAttack (nan);
    dynamics.setRelease (nan);
    dynamics.setDetector (true, nan);
    dynamics.setOutputSmoothingTime (nan);
    dynamics.setRange (nan);

    // NaN is handled differently by setting: the ratio keeps its last valid value of 4, while the
    // knee falls to 0.001, the value used elsewhere here for a hard knee. A plain clamp is easy to
    // get wrong, because comparisons with NaN are false.
    CHECK (dynamics.getKnee() == 0.001f);
    CHECK (dynamics.getRatio() == 4.0f);

    auto buffer = makeNoise (4800, 1.0f, 1);
    juce::dsp::AudioBlock<float> block (buffer);
    // The amount is an argument of the call and not a stored setting, so it needs its own
    // protection against NaN.
    dynamics.process (block, block, nan);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            REQUIRE (std::isfinite (buffer.getSample (ch, i)));
}

TEST_CASE ("Dynamics processing does not allocate, whatever the block length", "[processing][dynamics][realtime]")
{
    DynamicsProcessor a, b;
    a.prepare ({ 96000.0, 1024, 2 });
    b.prepare ({ 96000.0, 1024, 2 });

    auto buffer = makeNoise (4096, 2.0f, 23);
    juce::dsp::AudioBlock<float> block (buffer);

    // Preparation and the noise buffer lie before this point and may allocate. The setters inside
    // the loop are counted too, as is the final reset.
    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        configureAsInChain (a, b, i % 2 == 0 ? restingPush : fullPush, (float) (i % 2));
        // Longer than the prepared maximum on purpose: worked in pieces.
        a.process (block, block, 1.0f);
        b.process (block.getSubBlock (0, 100));
    }

    a.reset();
    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("Dynamics processor prepared for empty blocks or fewer channels does not misbehave",
           "[processing][dynamics]")
{
    DynamicsProcessor dynamics;
    // The declared maximum block is empty, yet 300 samples follow and then none at all. These
    // calls have no value to check; they must simply return.
    dynamics.prepare (makeSpec (0, 2));
    dynamics.setRatio (4.0f);
    dynamics.setThreshold (-20.0f);

    auto buffer = makeNoise (300, 1.0f, 2);
    juce::dsp::AudioBlock<float> block (buffer);
    dynamics.process (block);
    dynamics.process (block.getSubBlock (0, 0));

    // A mono block through a stereo-prepared instance; a third channel would be left untouched.
    Buffer three (3, 64);
    three.clear();
    juce::FloatVectorOperations::fill (three.getWritePointer (2), 0.9f, 64);
    juce::FloatVectorOperations::fill (three.getWritePointer (0), 0.9f, 64);
    dynamics.process (juce::dsp::AudioBlock<float> (three).getSingleChannelBlock (0));
    // A constant 0.9 is about -0.9 dB, far above the -20 dB threshold, so after 64 samples the
    // gain must have started to fall.
    CHECK (three.getSample (0, 63) < 0.9f);
    dynamics.process (juce::dsp::AudioBlock<float> (three));
    CHECK (three.getSample (2, 63) == 0.9f);

    // A zero rate (a host that has not told us yet) must not produce non-numbers either.
    DynamicsProcessor noRate;
    noRate.setOutputFilterEnabled (true);
    noRate.setOutputSmoothingTime (10.0f);
    noRate.prepare ({ 0.0, 64, 2 });
    noRate.setRatio (4.0f);
    noRate.setThreshold (-20.0f);
    noRate.setDetector (true, 50.0f);
    auto noise = makeNoise (64, 1.0f, 4);
    noRate.process (juce::dsp::AudioBlock<float> (noise));

    for (int i = 0; i < 64; ++i)
        REQUIRE (std::isfinite (noise.getSample (0, i)));

    DynamicsProcessor unprepared;
    unprepared.process (block);
    // Without preparation there is no state for the channel, and channel 5 lies outside the two
    // prepared ones. Both must give a gain of exactly 1 instead of reading past the state.
    CHECK (unprepared.computeGain (0, 1.0f) == 1.0f);
    CHECK (dynamics.computeGain (5, 1.0f) == 1.0f);
}

TEST_CASE ("Fast level and gain conversions stay within a few float steps of the library functions",
           "[processing][dynamics]")
{
    // Worst relative error over the range the gain computer sees; the limits are a few units in
    // the last place of a float (1.2e-7).
    double worstLevel = 0.0, worstGain = 0.0;

    for (int i = 0; i <= 200000; ++i)
    {
        const auto magnitude = (float) std::pow (10.0, -15.0 + 18.0 * i / 200000.0); // -300 .. +60 dB
        const auto reference = 20.0f * std::log10 (magnitude);
        const auto fast = DynamicsProcessor::decibelsOf (magnitude);
        // Dividing by at least 1 turns the relative error into an absolute one within 1 dB of
        // zero, where the reference approaches 0 and a relative error would grow without bound.
        worstLevel = std::max (worstLevel, std::abs ((double) fast - (double) reference) / std::max (1.0, std::abs ((double) reference)));

        const auto decibels = -120.0f + 240.0f * (float) i / 200000.0f;
        const auto referenceGain = std::pow (10.0f, decibels * 0.05f);
        const auto fastGain = DynamicsProcessor::gainOfDecibels (decibels);
        worstGain = std::max (worstGain, std::abs ((double) fastGain / (double) referenceGain - 1.0));
    }

    CHECK (worstLevel < 4.0e-7);
    CHECK (worstGain < 2.0e-6); // 1.7e-5 dB
    // These two must be exact: the tests above demand a gain of exactly 1 when no change is due,
    // and an error in the last place would break them.
    CHECK (DynamicsProcessor::gainOfDecibels (0.0f) == 1.0f);
    CHECK (DynamicsProcessor::decibelsOf (1.0f) == 0.0f);
}

TEST_CASE ("Block processing gives exactly the per-sample gains", "[processing][dynamics]")
{
    struct Setup { bool smoothing; int gainSmoothing; bool filter; float link; };
    const auto setup = GENERATE (Setup { true, 0, true, 1.0f },   // the chain's first stage
                                 Setup { false, 0, false, 0.0f }, // the chain's second stage
                                 Setup { true, 1, false, 0.0f },
                                 Setup { false, 2, true, 0.5f });

    // Some setters run before prepare and some after, and both processors get them in the same
    // order, so any difference comes from the processing path.
    const auto configure = [&] (DynamicsProcessor& d)
    {
        d.setDetector (setup.smoothing, 20.0f);
        d.setOutputFilterEnabled (setup.filter);
        d.setGainSmoothing (setup.gainSmoothing);
        d.setLink (setup.link);
        d.setMode (0);
        d.setKnee (6.0f);
        d.prepare (makeSpec (256));
        d.setThreshold (-12.0f);
        d.setRatio (3.0f);
        d.setAttack (2.0f);
        d.setRelease (40.0f);
        d.setOutputSmoothingTime (10.0f);
    };

    DynamicsProcessor blockWise, sampleWise;
    configure (blockWise);
    configure (sampleWise);

    // The first 500 samples reach 0.9 and the rest at most 0.05, which is -26 dB and below the
    // knee's lower edge at -18. The run thus covers an attack phase and then a release.
    juce::Random random (12);
    Buffer input (2, 1000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            input.setSample (ch, i, (float) ((random.nextDouble() * 2.0 - 1.0) * (i < 500 ? 0.9 : 0.05)));

    input.setSample (0, 321, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 700, 0.0f);

    Buffer output (input);
    juce::dsp::AudioBlock<float> block (output);

    // The lengths 1, 255, 256 and 488 add up to the 1000 samples. The uneven cuts show that state
    // passes from one block to the next, and 488 exceeds the prepared 256, so that block has to be
    // split inside.
    for (const auto& [start, length] : { std::pair<int, int> { 0, 1 }, { 1, 255 }, { 256, 256 }, { 512, 488 } })
    {
        auto sub = block.getSubBlock ((size_t) start, (size_t) length);
        blockWise.process (sub);
    }

    size_t mismatches = 0;

    for (int i = 0; i < 1000; ++i)
    {
        // The detector inputs as the block path forms them from the raw samples.
        const float left = input.getSample (0, i), right = input.getSample (1, i);
        const auto mean = (left + right) / 2.0f;
        // At link 0.5 each detector lies halfway between its own sample and the mean. Keep the
        // order of operations: an algebraically equal form can round differently, and the
        // comparison below is bit for bit.
        const float linked[] = { (mean - left) * setup.link + left, (mean - right) * setup.link + right };

        for (int ch = 0; ch < 2; ++ch)
        {
            // Link 0 needs its own path, since 0 times NaN is still NaN: the formula would carry
            // the NaN at sample 321 from the left channel into the right one's detector.
            const auto detector = setup.link > 0.0f ? linked[ch] : input.getSample (ch, i);
            // Each call advances that channel's state by one sample, so it must be made exactly
            // once per channel and sample, in time order.
            const auto expected = input.getSample (ch, i) * sampleWise.computeGain (ch, detector);
            const auto actual = output.getSample (ch, i);

            // Comparing bytes lets a NaN match an identical NaN, which == would reject, and tells
            // 0 from -0, which == would accept.
            if (std::memcmp (&expected, &actual, sizeof (float)) != 0)
                ++mismatches;
        }
    }

    CHECK (mismatches == 0);
}

namespace
{
/** Both channels of a test programme in segments: silence, noise, a slow sweep of the level over
    126 dB, DC, lone clicks, a run of levels within a few hundred float steps either side of
    `edgeGain` (where the static curve leaves the identity), and last the bad samples (NaN,
    infinity, a value whose square overflows) that may spoil a detector's state for good. */
Buffer makeComparisonProgramme (float edgeGain)
{
    // Eight segments of 2000 make 16000 samples. The bad samples must stay in the last one, or a
    // spoiled state would hide differences in the segments after them.
    constexpr int segment = 2000;
    Buffer buffer (2, 8 * segment);

    for (int ch = 0; ch < 2; ++ch)
    {
        juce::Random random (77 + ch);
        auto* x = buffer.getWritePointer (ch);
        const auto sign = [&] { return random.nextBool() ? 1.0f : -1.0f; };

        for (int i = 0; i < segment; ++i)
        {
            x[i] = 0.0f;
            x[segment + i] = random.nextFloat() * 2.0f - 1.0f;
            // The exponent runs from -6 to just under 0.3, so the peak level climbs from -120 dB
            // to about +6 dB.
            x[2 * segment + i] = (random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, -6.0f + 6.3f * (float) i / segment);
            x[3 * segment + i] = ch == 0 ? 0.5f : -0.25f;
            x[4 * segment + i] = i % 500 == 0 ? 1.0f : 0.0f;
            // The offset runs from -1000 to 999 steps of 6e-8, at most 6e-5 of the edge level or
            // about 0.0005 dB. A shortcut that skips the curve slightly too early or too late is
            // caught here.
            x[5 * segment + i] = sign() * edgeGain * (1.0f + (float) (i - segment / 2) * 6.0e-8f);
            x[6 * segment + i] = (random.nextFloat() * 2.0f - 1.0f) * (ch == 0 ? 2.0f : 0.01f);
            x[7 * segment + i] = random.nextFloat() - 0.5f;
        }

        // The NaN and the 1e20 fall one sample later in the right channel, so each channel also
        // meets them while the other is still normal. The square of 1e20 is 1e40, above the
        // largest float of about 3.4e38, and becomes infinity although the sample is finite.
        x[7 * segment + 100 + ch] = std::numeric_limits<float>::quiet_NaN();
        x[7 * segment + 700] = std::numeric_limits<float>::infinity();
        x[7 * segment + 1500 + ch] = 1.0e20f;
    }

    return buffer;
}
} // namespace

TEST_CASE ("The dynamics processor gives the previous evaluation's output to the bit", "[processing][dynamics]")
{
    struct Setup
    {
        const char* name;
        int mode;
        float thresholdDb, ratio, kneeDb, attackMs, releaseMs;
        bool detectorSmoothing;
        int gainSmoothing;
        bool filter;
        juce::tavo::OnePoleFilter::Type filterType;
        float link, amount;
        bool autoMakeup, clamp, softClip;
    };

    using Type = juce::tavo::OnePoleFilter::Type;
    const auto setup = GENERATE (
        Setup { "chain A", 0, -8.0f, 2.0f, 6.0f, 50.0f, 50.0f, true, 0, true, Type::lowPass, 1.0f, 1.0f, false, false, false },
        Setup { "chain B", 0, -4.2f, 2.0f, 6.0f, 5.0f, 30.0f, false, 0, false, Type::lowPass, 0.0f, 1.0f, false, false, false },
        Setup { "full push A", 0, -16.8f, 45.1f, 6.0f, 2000.0f, 1810.0f, true, 0, true, Type::lowPass, 0.0f, 1.0f, false, false, false },
        Setup { "instant", 0, -14.0f, 4.0f, 0.001f, 0.001f, 0.001f, false, 0, false, Type::lowPass, 0.0f, 1.0f, false, false, false },
        Setup { "slowest", 0, -20.0f, 8.0f, 3.0f, 5000.0f, 5000.0f, true, 0, true, Type::lowPass, 0.5f, 1.0f, true, false, false },
        Setup { "upward compressor", 1, -30.0f, 2.0f, 3.0f, 1.0f, 20.0f, true, 1, false, Type::lowPass, 0.0f, 1.0f, false, false, false },
        Setup { "expander", 2, -40.0f, 4.0f, 6.0f, 0.1f, 100.0f, false, 2, true, Type::highPass, 0.5f, 1.0f, false, false, false },
        Setup { "upward expander", 3, -20.0f, 2.0f, 2.0f, 3.0f, 3.0f, false, 0, true, Type::allPass, 1.0f, 0.7f, false, true, false },
        Setup { "limiter", 4, -6.0f, 2.0f, 1.0f, 0.5f, 50.0f, true, 1, true, Type::lowPass, 0.0f, 0.5f, true, true, true },
        Setup { "ratio 1", 0, -10.0f, 1.0f, 6.0f, 1.0f, 10.0f, false, 0, true, Type::lowPass, 1.0f, 1.5f, false, false, false },
        Setup { "edge at silence", 0, -299.0f, 20000.0f, 0.001f, 0.001f, 0.001f, false, 0, false, Type::lowPass, 0.0f, 2.0f, false, false, false },
        Setup { "hard knee at 0 dB", 0, 0.0f, 3.0f, 0.001f, 0.001f, 0.001f, false, 2, false, Type::lowPass, 0.0f, 1.0f, true, true, false });

    CAPTURE (setup.name);

    // A generic lambda is used because the two processors are separate types. Both therefore need
    // the same setters, and a setter called here must exist in each.
    const auto configure = [&] (auto& d)
    {
        d.setMode (setup.mode);
        d.setThreshold (setup.thresholdDb);
        d.setRatio (setup.ratio);
        d.setKnee (setup.kneeDb);
        d.setAttack (setup.attackMs);
        d.setRelease (setup.releaseMs);
        d.setDetector (setup.detectorSmoothing, 50.0f);
        d.setGainSmoothing (setup.gainSmoothing);
        d.setOutputFilterEnabled (setup.filter);
        d.setOutputFilterType (setup.filterType);
        d.setLink (setup.link);
        d.setAutoMakeup (setup.autoMakeup);
        d.setOutputClamp (setup.clamp);
        d.setSoftClip (setup.softClip);
        d.prepare (makeSpec (512));
        d.setOutputSmoothingTime (10.0f);
    };

    DynamicsProcessor current;
    PreviousDynamicsProcessor previous;
    configure (current);
    configure (previous);

    // The instant setups follow the level sample by sample: their edge run sits on the curve's
    // lower edge (upper for the upward modes).
    const auto edgeDb = setup.thresholdDb + (setup.mode == 1 || setup.mode == 2 ? setup.kneeDb : -setup.kneeDb);
    const auto input = makeComparisonProgramme (std::pow (10.0f, edgeDb / 20.0f));
    Buffer outputs[] = { input, input };

    // Block lengths that leave every remainder of four, and one longer than prepared. The last
    // stretch runs the left channel alone, with the right one as its detector.
    const int lengths[] = { 1, 3, 64, 255, 512, 1000, 6, 2 };
    int start = 0;

    for (int k = 0; start < input.getNumSamples(); ++k)
    {
        const auto length = std::min (lengths[k % 8], input.getNumSamples() - start);
        // The test is on the start of a block, so the switch waits for a block boundary. The eight
        // lengths add up to 1843, which puts a block of 1000 at 13736 and the first mono block at
        // 14736. The NaN and infinity samples are thus run in stereo and the 1e20 ones in mono, so
        // changing the lengths changes what is covered.
        const auto mono = start >= 14000;

        for (auto& out : outputs)
        {
            juce::dsp::AudioBlock<float> block (out);
            auto sub = block.getSubBlock ((size_t) start, (size_t) length);
            auto target = mono ? sub.getSingleChannelBlock (0) : sub;
            auto detector = mono ? sub.getSingleChannelBlock (1) : sub;

            // Each processor keeps to its own copy of the input for the whole run, so its state
            // matches the audio it has already changed in place.
            if (&out == &outputs[0])
                current.process (target, detector, setup.amount);
            else
                previous.process (target, detector, setup.amount);
        }

        start += length;
    }

    CHECK (zendro::test::countBitDifferences (outputs[0], outputs[1]) == 0);
}
