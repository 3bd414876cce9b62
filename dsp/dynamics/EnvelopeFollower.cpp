/*
 * Smooths a stream of levels into one envelope per channel. The setters and prepare turn times and
 * sample rate into coefficients and a hold length, which processSample then applies without
 * further exponentials. Each channel owns an envelope and a hold counter, kept in two vectors of
 * equal size, while times and coefficients are shared by the channels.
 */
#include "dsp/dynamics/EnvelopeFollower.h"

#include <cmath>

namespace juce::tavo
{
// One channel from the start, so a host that processes before preparing reads a level of 0
// instead of indexing an empty vector.
EnvelopeFollower::EnvelopeFollower()
    : envelopes (1, 0.0f), holdCounters (1, 0)
{
    updateCoefficients();
}

void EnvelopeFollower::setAttack (float newAttackMs)
{
    attackMs = juce::jlimit (0.001f, 10000.0f, newAttackMs);
    updateCoefficients();
}

void EnvelopeFollower::setHold (float newHoldMs)
{
    holdMs = juce::jlimit (0.0f, 10000.0f, newHoldMs);
    updateCoefficients();
}

void EnvelopeFollower::setRelease (float newReleaseMs)
{
    releaseMs = juce::jlimit (10.0f, 500000.0f, newReleaseMs);
    updateCoefficients();
}

void EnvelopeFollower::updateCoefficients() noexcept
{
    // At 44100 Hz w is about -0.1425, so an attack of 1 ms gives a coefficient of 0.867 and a
    // release of 100 ms gives 0.9986. A hold of 10 ms gives 441 samples.
    const auto w = -2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) (1.0 / sampleRate);
    attackCoefficient = attackMs > 0.0f ? std::exp (w / attackMs) : 0.0f;
    releaseCoefficient = std::exp (w / releaseMs);
    holdLength = juce::jmax (0, (int) std::lround ((double) holdMs * sampleRate * 0.001));
}

void EnvelopeFollower::prepare (double newSampleRate, int numChannels)
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;

    numChannels = juce::jmax (0, numChannels);

    if ((size_t) numChannels != envelopes.size())
    {
        envelopes.resize ((size_t) numChannels);
        holdCounters.resize ((size_t) numChannels);
    }

    updateCoefficients();
    reset (0.0f);
}

void EnvelopeFollower::reset (float value) noexcept
{
    std::fill (envelopes.begin(), envelopes.end(), value);
    std::fill (holdCounters.begin(), holdCounters.end(), 0);
}

float EnvelopeFollower::processSample (int channel, float level) noexcept
{
    if (! juce::isPositiveAndBelow (channel, getNumChannels()))
    {
        jassertfalse;
        return 0.0f;
    }

    // A NaN stored in the envelope would make every later result NaN until a reset.
    if (! std::isfinite (level))
        level = 0.0f;

    auto& envelope = envelopes[(size_t) channel];
    auto& holdCounter = holdCounters[(size_t) channel];

    // Applies a hold shortened by setHold at once: a counter at 300 drops to 100 if that is the
    // new length.
    holdCounter = juce::jmin (holdLength, holdCounter);

    if (level >= envelope)
    {
        envelope = (envelope - level) * attackCoefficient + level;
        holdCounter = holdLength;
    }
    else if (holdCounter < 1)
    {
        // With a hold length of 3, three lower levels leave the envelope still and the fourth
        // starts the fall.
        envelope = (envelope - level) * releaseCoefficient + level;
    }
    else
    {
        --holdCounter;
    }

    return envelope;
}
} // namespace juce::tavo
