#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/** A per-channel peak envelope follower with attack, hold and release.

    A level at or above the envelope pulls it up with the attack coefficient and restarts the
    hold; below the envelope, the envelope stays for the hold length and then falls with the
    release coefficient. A coefficient is exp (-2 pi x 1000 / (sample rate x ms)).

    Call order: the setters at any time on the processing thread, prepare (allocates when the
    channel count changes), reset, then processSample per sample. Until prepared it runs one
    channel at 44100 Hz. Threading: one thread at a
    time, no locks; nothing but prepare allocates.
*/
class EnvelopeFollower
{
public:
    EnvelopeFollower();

    /** Attack in ms, clamped to [0.001, 10000]. */
    void setAttack (float newAttackMs);
    /** Hold in ms, clamped to [0, 10000]. */
    void setHold (float newHoldMs);
    /** Release in ms, clamped to [10, 500000]. */
    void setRelease (float newReleaseMs);

    float getAttack() const noexcept       { return attackMs; }
    float getHold() const noexcept         { return holdMs; }
    float getRelease() const noexcept      { return releaseMs; }

    float getAttackCoefficient() const noexcept    { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept   { return releaseCoefficient; }
    int getHoldLengthInSamples() const noexcept    { return holdLength; }

    /** Recomputes the coefficients and hold length from the times and the sample rate. */
    void updateCoefficients() noexcept;

    /** Stores the rate (a rate that is not positive keeps the previous one), sizes the channels,
        updates the coefficients and resets every envelope to 0. */
    void prepare (double newSampleRate, int numChannels);

    /** Sets every channel's envelope to the value and clears its hold. */
    void reset (float value = 0.0f) noexcept;

    /** Feeds one non-negative level into the channel's envelope and returns the envelope. A
        level that is not finite counts as 0, so one bad sample cannot poison the envelope; a
        channel that was not prepared reads 0. */
    float processSample (int channel, float level) noexcept;

    float getEnvelope (int channel = 0) const noexcept     { return envelopes[(size_t) channel]; }
    int getNumChannels() const noexcept                    { return (int) envelopes.size(); }

private:
    double sampleRate = 44100.0;
    float attackMs = 1.0f, holdMs = 0.0f, releaseMs = 100.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    int holdLength = 0;
    std::vector<float> envelopes;
    std::vector<int> holdCounters;
};
} // namespace juce::tavo
