#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/** A one-channel gain whose glide follows an exponential progress curve.

    The progress of a glide rises from 10^-4 to 1 over the ramp, linearly in decibels, so after
    half the ramp the value has covered 1 % of the way and the last samples cover most of it. The
    glide lands exactly on the target with its last sample.

    Call order: reset (sets the ramp length), then setTargetValue and getNextValue or applyGain
    from the audio thread. Threading: one thread at a time, no locks, nothing allocates after
    construction.
*/
class CurvedSmoothedGain
{
public:
    CurvedSmoothedGain();

    /** Sets the ramp to floor (sampleRate x rampSeconds) samples and snaps to the target. */
    void reset (double sampleRate, double rampSeconds) noexcept;

    /** Starts a glide from the current value when the target differs; with a ramp of 0 samples
        the value is taken at once. */
    void setTargetValue (float newTarget) noexcept;

    /** Advances the ramp by one sample and returns its value. */
    float getNextValue (int channel = 0) noexcept;

    /** Multiplies every channel of the block in place by the same gain sequence. */
    void applyGain (const juce::dsp::AudioBlock<float>& block) noexcept;

    float getTargetValue (int channel = 0) const noexcept      { return targets[(size_t) channel]; }
    float getCurrentValue (int channel = 0) const noexcept     { return currentValues[(size_t) channel]; }
    bool isSmoothing (int channel = 0) const noexcept          { return countdowns[(size_t) channel] > 0; }
    int getRampLengthInSamples() const noexcept                { return rampLength; }

private:
    std::vector<float> currentValues, progressValues, targets, startValues;
    std::vector<int> countdowns;
    int rampLength = 0;
    float startProgress = 1.0e-4f;
    float progressMultiplier = 0.0f, progressAddend = 0.0f;
    float ratio;
};
} // namespace juce::tavo
