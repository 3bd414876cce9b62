/*
 * Feeds levels one sample at a time and checks how the envelope rises, waits out its hold and then
 * decays. processSample advances one channel by one sample, so the number and order of calls are
 * the clock in these cases. The expected smoothing factors come from coefficient, and
 * MeterFollower gives each case that uses it a new instance, so no envelope carries over.
 */
#include "dsp/dynamics/EnvelopeFollower.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>

using juce::tavo::EnvelopeFollower;

namespace
{
// Fraction of the remaining distance kept per sample. 1 ms at 48000 Hz gives exp (-2 pi / 48) =
// 0.877, so after the stated time only exp (-2 pi), about 0.2 %, is left.
float coefficient (double sampleRate, double ms)
{
    return (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / (sampleRate * ms));
}

// The processor's input meter: attack 1 ms, hold 2000 ms, release 4000 ms.
struct MeterFollower
{
    MeterFollower()
    {
        follower.setAttack (1.0f);
        follower.setHold (2000.0f);
        follower.setRelease (4000.0f);
        follower.prepare (48000.0, 1);
    }

    EnvelopeFollower follower;
};
} // namespace

TEST_CASE_METHOD (MeterFollower, "EnvelopeFollower rises with the attack, holds 2 s, then releases", "[dsp][follower]")
{
    const auto attack = coefficient (48000.0, 1.0);
    const auto release = coefficient (48000.0, 4000.0);
    REQUIRE (follower.getAttackCoefficient() == Approx (attack).epsilon (1.0e-5));
    // This factor is just 3.3e-5 below 1, so the tolerance must be tight: an error of 1e-7 already
    // changes the release time by 0.3 %.
    REQUIRE (follower.getReleaseCoefficient() == Approx (release).epsilon (1.0e-7));
    REQUIRE (follower.getHoldLengthInSamples() == 96000);

    // A step to 1: the distance to 1 shrinks by the attack coefficient per sample.
    for (int n = 1; n <= 480; ++n)
        REQUIRE (follower.processSample (0, 1.0f) == Approx (1.0 - std::pow ((double) attack, n)).margin (1.0e-5));

    const auto peak = follower.getEnvelope();

    // These calls use up the whole hold, so the next call, the first of the loop below, must
    // already release.
    for (int n = 0; n < 96000; ++n)
        if (follower.processSample (0, 0.0f) != peak)
            FAIL ("the envelope moved during the hold, at sample " << n);

    auto expected = peak;

    for (int n = 0; n < 48000; ++n)
    {
        expected *= follower.getReleaseCoefficient();
        REQUIRE (follower.processSample (0, 0.0f) == Approx (expected).epsilon (1.0e-6));
    }

    // One second of release at 4000 ms falls by exp (-pi / 2), about 13.6 dB.
    REQUIRE (expected / peak == Approx (std::exp (-juce::MathConstants<double>::pi / 2.0)).epsilon (1.0e-4));
}

TEST_CASE_METHOD (MeterFollower, "EnvelopeFollower restarts the hold on every level at or above the envelope", "[dsp][follower]")
{
    follower.reset (0.5f);
    follower.processSample (0, 0.5f);

    // This spends 50000 of the 96000 hold samples. Without the restart by the equal level below,
    // 46000 would remain and the following loop would see the envelope fall.
    for (int n = 0; n < 50000; ++n)
        follower.processSample (0, 0.1f);

    follower.processSample (0, 0.5f);

    for (int n = 0; n < 96000; ++n)
        REQUIRE (follower.processSample (0, 0.1f) == 0.5f);

    REQUIRE (follower.processSample (0, 0.1f) < 0.5f);
}

TEST_CASE ("EnvelopeFollower clamps its times", "[dsp][follower]")
{
    struct Case { float attack, hold, release, expectedAttack, expectedHold, expectedRelease; };
    // Values below, above and inside the ranges. The lower limit of 0.001 ms keeps the attack from
    // being a zero divisor in the exponent, while a hold of 0 is allowed because it just means no
    // samples to wait.
    const auto c = GENERATE (Case { 0.0f, -5.0f, 5.0f, 0.001f, 0.0f, 10.0f },
                             Case { 20000.0f, 20000.0f, 1.0e6f, 10000.0f, 10000.0f, 500000.0f },
                             Case { 3.0f, 12.5f, 250.0f, 3.0f, 12.5f, 250.0f });

    EnvelopeFollower follower;
    follower.setAttack (c.attack);
    follower.setHold (c.hold);
    follower.setRelease (c.release);
    REQUIRE (follower.getAttack() == c.expectedAttack);
    REQUIRE (follower.getHold() == c.expectedHold);
    REQUIRE (follower.getRelease() == c.expectedRelease);
}

TEST_CASE ("EnvelopeFollower rounds the hold to whole samples and follows the sample rate", "[dsp][follower]")
{
    EnvelopeFollower follower;
    follower.setHold (1.0f);
    follower.prepare (44100.0, 2);
    // 44.1 samples become 44. The hold time is kept in milliseconds, so the second prepare gives
    // 96 without another setHold.
    REQUIRE (follower.getHoldLengthInSamples() == 44);
    // No release was set, so this is the default of 100 ms.
    REQUIRE (follower.getReleaseCoefficient() == Approx (coefficient (44100.0, 100.0)).epsilon (1.0e-6));

    follower.prepare (96000.0, 2);
    REQUIRE (follower.getHoldLengthInSamples() == 96);

    // A rate that is not positive keeps the previous one instead of giving infinite coefficients.
    follower.prepare (0.0, 1);
    REQUIRE (follower.getHoldLengthInSamples() == 96);
    REQUIRE (std::isfinite (follower.getAttackCoefficient()));
}

TEST_CASE ("EnvelopeFollower channels are independent and reset to a value", "[dsp][follower]")
{
    EnvelopeFollower follower;
    follower.prepare (48000.0, 2);
    follower.processSample (0, 1.0f);
    REQUIRE (follower.getEnvelope (0) > 0.0f);
    REQUIRE (follower.getEnvelope (1) == 0.0f);

    follower.reset (0.25f);
    REQUIRE (follower.getEnvelope (0) == 0.25f);
    REQUIRE (follower.getEnvelope (1) == 0.25f);

    follower.prepare (48000.0, 0);
    REQUIRE (follower.getNumChannels() == 0);
}

TEST_CASE ("EnvelopeFollower works before it is prepared", "[dsp][follower]")
{
    // Some hosts process before they prepare; the follower then runs one channel at 44100 Hz.
    EnvelopeFollower follower;
    REQUIRE (follower.getNumChannels() == 1);
    REQUIRE (follower.getReleaseCoefficient() == Approx (coefficient (44100.0, 100.0)).epsilon (1.0e-6));
    REQUIRE (follower.processSample (0, 1.0f) > 0.0f);
}

TEST_CASE_METHOD (MeterFollower, "EnvelopeFollower ignores levels that are not finite", "[dsp][follower]")
{
    follower.processSample (0, 0.5f);
    const auto before = follower.getEnvelope();

    // Infinity lies above the envelope and would drive it to infinity through the attack; NaN
    // would spread through the arithmetic. Both must leave the held value as it was.
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        const auto result = follower.processSample (0, bad);
        REQUIRE (std::isfinite (result));
        REQUIRE (result == before);
    }

    REQUIRE (follower.processSample (0, 1.0f) > before);
}

TEST_CASE_METHOD (MeterFollower, "EnvelopeFollower processes without allocating", "[dsp][follower][realtime]")
{
    zendro::test::ScopedAllocationCounter counter;
    // The sum uses every result, so the loop cannot be optimised away.
    auto sum = 0.0f;

    for (int n = 0; n < 10000; ++n)
        sum += follower.processSample (0, (float) (n % 100) * 0.01f);

    REQUIRE (counter.getCount() == 0);
    REQUIRE (sum > 0.0f);
}
